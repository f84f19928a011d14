#include "heifdecoder.h"
#include "picturereader.h"
#include "vepratest.h"

#include <QColorSpace>
#include <QDir>
#include <QtEndian>
#include <QtTest>

#include <libheif/heif.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

using namespace VepraTest;

namespace {

const QSize patternSize(128, 96);

QImage pattern()
{
    return makePicture(patternSize, Pattern::Varied, 2);
}

// The picture fading out from left to right, smoothly enough for lossy coding to keep it.
QImage translucent(const QImage &picture)
{
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]),
                            255 - x * 200 / image.width());
    }
    return image;
}

QByteArray patternFile(HeifCodec codec)
{
    return heifEncoded(pattern(), codec);
}

// The picture cut into tiles of the size, in rows, each a HEIC of its own.
QList<QByteArray> heicTiles(const QImage &picture, const QSize &tile)
{
    QList<QByteArray> tiles;
    for (int y = 0; y < picture.height(); y += tile.height()) {
        for (int x = 0; x < picture.width(); x += tile.width())
            tiles.append(heifEncoded(picture.copy(QRect(QPoint(x, y), tile)), HeifCodec::Hevc));
    }
    return tiles;
}

// The rotation a file's irot property records, in quarter turns anticlockwise; -1 without one.
int recordedRotation(const QByteArray &heif)
{
    // The property's size and type, then the angle in its low two bits.
    const qsizetype at = heif.indexOf("irot");
    return at < 4 || at + 4 >= heif.size() ? -1 : heif.at(at + 4) & 3;
}

// The pattern as the image of a HEIC derived from it through so many identities, each the next
// one's; the last names itself if the count is negative.
QByteArray identityChain(int steps)
{
    const HeifItem image = heicItem(patternFile(HeifCodec::Hevc));
    QList<HeifItem> items;
    for (int i = 0; i < qAbs(steps); ++i) {
        HeifItem identity;
        identity.type = "iden";
        identity.properties = {heifSizeProperty(patternSize)};
        identity.references = {{"dimg", {quint32(steps < 0 && i == -steps - 1 ? i + 1 : i + 2)}}};
        // libheif reads the data of every image, whether it needs any or not.
        identity.data = QByteArray(1, '\0');
        items.append(identity);
    }
    return heifFile(items + QList<HeifItem>{image});
}

// The pattern's HEIC beside thumbnails enough to make so many items, and with so many
// references to it from the last of them, which describes its content.
QByteArray withItems(int count, int references = 0)
{
    const HeifItem image = heicItem(patternFile(HeifCodec::Hevc));
    QList<HeifItem> items{image};
    HeifItem thumbnail
            = heicItem(heifEncoded(makePicture(QSize(64, 64), Qt::red), HeifCodec::Hevc));
    thumbnail.references = {{"thmb", {1}}};
    while (items.size() < count)
        items.append(thumbnail);
    for (int i = 0; i < references; ++i)
        items.last().references.append({"cdsc", {1}});
    return heifFile(items);
}

// Whether libheif itself reads a file of so many items and references: from 1.19 on it keeps
// to limits of its own, which may lie below the reader's.
bool libraryTakes(int items, int references)
{
#if LIBHEIF_HAVE_VERSION(1, 19, 0)
    const heif_security_limits *limits = heif_get_global_security_limits();
    const auto within
            = [](uint32_t limit, int count) { return limit == 0 || uint32_t(count) <= limit; };
    return within(limits->max_items, items)
            && within(limits->max_children_per_box, std::max(items, references));
#else
    Q_UNUSED(items);
    Q_UNUSED(references);
    return true;
#endif
}

// The pattern's HEIC with its image's data placed by the change to its item.
QByteArray locatedAs(const std::function<void(HeifItem *)> &change)
{
    HeifItem image = heicItem(patternFile(HeifCodec::Hevc));
    change(&image);
    return heifFile({image});
}

// A file type box with the major brand and the compatible ones.
QByteArray fileType(const QByteArray &major, const QList<QByteArray> &compatible)
{
    QByteArray box = major + QByteArray(4, '\0');
    for (const QByteArray &brand : compatible)
        box += brand;
    box.prepend("ftyp");
    QByteArray size(4, '\0');
    qToBigEndian(quint32(box.size() + 4), size.data());
    return size + box + QByteArray("\0\0\0\x08free", 8);
}

// Takes up, untouched, what the heap has free in blocks of a megabyte or more, for as long as it
// lives. A worker of the companion keeps only small blocks in its heap, mapping larger ones of
// their own and giving them back when freed; this process's heap keeps what the fixtures'
// encoders freed, which a decoder would take and, once it freed it, keep resident.
class HeapHoles
{
public:
    HeapHoles();
    ~HeapHoles();
    Q_DISABLE_COPY(HeapHoles)

private:
    QList<void *> m_holes;
};

HeapHoles::HeapHoles()
{
    const size_t block = size_t(1) << 20;
    for (struct mallinfo2 before = mallinfo2(); before.fordblks >= block;) {
        void *hole = std::malloc(block);
        const struct mallinfo2 after = mallinfo2();
        // Mapped of its own, or taken by an allocator other than the C library's: none is left.
        if (!hole || after.hblkhd != before.hblkhd || after.fordblks >= before.fordblks) {
            std::free(hole);
            return;
        }
        m_holes.append(hole);
        before = after;
    }
}

HeapHoles::~HeapHoles()
{
    for (void *hole : std::as_const(m_holes))
        std::free(hole);
}

} // namespace

// HEIF files that libheif's own encoders write, read through the reader as the companion
// reads them.
class tst_Heif : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void recognised_data();
    void recognised();
    void pattern_data();
    void pattern();
    void upright_data();
    void upright();
    void rotationAsRecorded_data();
    void rotationAsRecorded();
    void primaryBesideThumbnail();
    void colourGiven_data();
    void colourGiven();
    void codedAsStored_data();
    void codedAsStored();
    void atTheBounds_data();
    void atTheBounds();
    void refused_data();
    void refused();
    void cost_data();
    void cost();
    void locationInOtherItem();

private:
    // The file in a folder of its own, read with the HEIF decoder beside the toolkit's.
    PictureReader::Result read(const QString &name, const QByteArray &bytes,
                               const PictureReader::SizeChooser &chooser = {});

    ScratchFolders folders;
    HeifDecoder decoder;
};

void tst_Heif::initTestCase()
{
    QVERIFY(folders.isValid());
    // As the companion's memory budget has the C library allocate, which decoding's cost is
    // reckoned for: blocks of a megabyte or more mapped of their own, and the heap grown by
    // sixteen megabytes at a time.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
}

void tst_Heif::init()
{
    failOnOtherWarnings();
}

PictureReader::Result tst_Heif::read(const QString &name, const QByteArray &bytes,
                                     const PictureReader::SizeChooser &chooser)
{
    const QString path = QDir(folders.fresh("heif")).filePath(name);
    if (!writeFile(path, bytes))
        return PictureReader::failure("cannot write " + path);
    PictureReader reader;
    reader.setScaledSize(chooser);
    // As the companion reads: refusing more than a round can use, and pictures in part.
    reader.setMaximumPixels(qint64(1) << 27);
    reader.setCompleteOnly(true);
    reader.setKeepsColorSpace(true);
    reader.addDecoder(&decoder);
    return reader.read(path);
}

void tst_Heif::recognised_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("expected");

    QTest::newRow("HEIC") << patternFile(HeifCodec::Hevc) << true;
    QTest::newRow("AVIF") << patternFile(HeifCodec::Av1) << true;
    QTest::newRow("images of any codec") << fileType("mif1", {"mif1", "miaf"}) << true;
    QTest::newRow("HEIC among the compatible brands") << fileType("xxxx", {"iso8", "heic"}) << true;
    QTest::newRow("10-bit HEVC") << fileType("heix", {"mif1", "heix"}) << true;
    QTest::newRow("an MP4 video") << fileType("isom", {"isom", "iso2", "mp41"}) << false;
    QTest::newRow("a QuickTime movie") << fileType("qt  ", {"qt  "}) << false;
    QTest::newRow("brand beyond the box") << fileType("isom", {}) + QByteArray("heic") << false;
    QTest::newRow("JPEG") << encoded(::pattern(), "jpeg") << false;
    QTest::newRow("PNG") << encoded(::pattern(), "png") << false;
    QTest::newRow("noise") << noise(4096, 22) << false;
    QTest::newRow("a file type box cut short") << fileType("heic", {"mif1"}).left(10) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_Heif::recognised()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, expected);

    QCOMPARE(decoder.formatOf(bytes), expected ? QByteArray("heif") : QByteArray());
}

void tst_Heif::pattern_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<HeifCodec>("codec");
    QTest::addColumn<QSize>("scaledSize");
    QTest::addColumn<bool>("translucent");

    QTest::newRow("HEIC") << "IMG_0001.HEIC" << HeifCodec::Hevc << patternSize << false;
    QTest::newRow("AVIF") << "photo.avif" << HeifCodec::Av1 << patternSize << false;
    QTest::newRow("HEIC, scaled down")
            << "IMG_0002.heic" << HeifCodec::Hevc << QSize(64, 48) << false;
    QTest::newRow("AVIF, scaled down") << "photo.avif" << HeifCodec::Av1 << QSize(96, 72) << false;
    QTest::newRow("HEIC with transparency")
            << "IMG_0004.HEIC" << HeifCodec::Hevc << patternSize << true;
    QTest::newRow("AVIF with transparency, scaled down")
            << "sticker.avif" << HeifCodec::Av1 << QSize(64, 48) << true;
    // Told by its contents, whatever its name says.
    QTest::newRow("HEIC named as a JPEG")
            << "IMG_0003.jpg" << HeifCodec::Hevc << patternSize << false;
}

void tst_Heif::pattern()
{
    QFETCH(QString, name);
    QFETCH(HeifCodec, codec);
    QFETCH(QSize, scaledSize);
    QFETCH(bool, translucent);

    const QImage picture = translucent ? ::translucent(::pattern()) : ::pattern();
    const QByteArray bytes = heifEncoded(picture, codec);
    QVERIFY(!bytes.isEmpty());
    QSize asked;
    const PictureReader::Result result = read(name, bytes, [&](const QSize &upright) {
        asked = upright;
        return scaledSize;
    });
    QVERIFY2(!result.image.isNull(), qPrintable(result.error));
    QCOMPARE(asked, patternSize);
    QCOMPARE(result.image.hasAlphaChannel(), translucent);
    const QImage expected = scaledSize == patternSize
            ? picture
            : picture.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QString mismatch = likenessMismatch(result.image, expected);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_Heif::upright_data()
{
    addPhotoRows(orientedHeifPhotos());
}

// The size is known upright before decoding, so that a portrait photo is scaled as one.
void tst_Heif::upright()
{
    QFETCH(OrientedPhoto, photo);

    QSize asked;
    const PictureReader::Result result = read("photo.heic", photo.bytes, [&](const QSize &upright) {
        asked = upright;
        return upright;
    });
    QVERIFY2(!result.image.isNull(), qPrintable(result.error));
    QCOMPARE(asked, photo.uprightSize);
    QCOMPARE(result.image.size(), photo.uprightSize);
    const QString mismatch = uprightMismatch(result.image, photo);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_Heif::rotationAsRecorded_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("quarterTurns");

    QTest::newRow("upright") << 1 << -1;
    QTest::newRow("half round") << 3 << 2;
    QTest::newRow("a quarter clockwise") << 6 << 3;
    QTest::newRow("a quarter anticlockwise") << 8 << 1;
}

// The turned fixtures record their rotation as the format defines it, anticlockwise, so that
// they stand for a phone's files rather than for whatever libheif reads back.
void tst_Heif::rotationAsRecorded()
{
    QFETCH(int, orientation);
    QFETCH(int, quarterTurns);

    const QByteArray bytes = heifEncoded(::pattern(), HeifCodec::Hevc, orientation);
    QVERIFY(!bytes.isEmpty());
    QCOMPARE(recordedRotation(bytes), quarterTurns);
}

void tst_Heif::primaryBesideThumbnail()
{
    const QByteArray bytes
            = heifEncoded(::pattern(), HeifCodec::Hevc, 1, makePicture(QSize(64, 48), Qt::red));
    QVERIFY(bytes.contains("thmb"));
    const PictureReader::Result result = read("IMG_0004.HEIC", bytes);
    QVERIFY2(!result.image.isNull(), qPrintable(result.error));
    const QString mismatch = likenessMismatch(result.image, ::pattern());
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_Heif::colourGiven_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QColorSpace>("expected");

    const QImage chart = makePicture(patternSize, Pattern::Colours);
    QImage p3 = chart;
    p3.setColorSpace(QColorSpace::DisplayP3);
    QTest::newRow("ICC profile") << heifEncoded(p3, HeifCodec::Hevc)
                                 << QColorSpace(QColorSpace::DisplayP3);
    // Coding parameters, numbered as in H.273: primaries, then transfer characteristics.
    QTest::newRow("Display P3") << heicWithNclx(chart, 12, 13)
                                << QColorSpace(QColorSpace::DisplayP3);
    QTest::newRow("BT.709") << heicWithNclx(chart, 1, 1) << QColorSpace(QColorSpace::SRgb);
    QTest::newRow("BT.601") << heicWithNclx(chart, 1, 6) << QColorSpace(QColorSpace::SRgb);
    QTest::newRow("unspecified") << heicWithNclx(chart, 2, 2) << QColorSpace(QColorSpace::SRgb);
    QTest::newRow("linear") << heicWithNclx(chart, 1, 8) << QColorSpace(QColorSpace::SRgbLinear);
    QTest::newRow("gamma 2.2") << heicWithNclx(chart, 1, 4)
                               << QColorSpace(QColorSpace::Primaries::SRgb,
                                              QColorSpace::TransferFunction::Gamma, 2.2f);
    const QPointF d65(0.3127, 0.3290);
    const QPointF red(0.708, 0.292), green(0.170, 0.797), blue(0.131, 0.046);
    QTest::newRow("BT.2020, linear")
            << heicWithNclx(chart, 9, 8)
            << QColorSpace(d65, red, green, blue, QColorSpace::TransferFunction::Linear);
    QTest::newRow("BT.2020, HDR") << heicWithNclx(chart, 9, 16)
                                  << QColorSpace(d65, red, green, blue,
                                                 QColorSpace::TransferFunction::SRgb);
}

// The picture comes with the colour the file gives it, for the companion to convert.
void tst_Heif::colourGiven()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QColorSpace, expected);

    QVERIFY(!bytes.isEmpty());
    const PictureReader::Result result = read("IMG_0001.HEIC", bytes);
    QVERIFY2(!result.image.isNull(), qPrintable(result.error));
    QCOMPARE(result.image.colorSpace(), expected);
}

void tst_Heif::codedAsStored_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("uprightSize");

    const QImage odd = makePicture(QSize(201, 77), Pattern::Varied);
    const QImage wide = makePicture(QSize(400, 160), Pattern::Varied);
    // Coded in whole blocks, a little larger than the picture.
    QTest::newRow("HEIC of an odd size") << heifEncoded(odd, HeifCodec::Hevc) << odd.size();
    QTest::newRow("AVIF of an odd size") << heifEncoded(odd, HeifCodec::Av1) << odd.size();
    const QImage tiny = makePicture(QSize(40, 30), Pattern::Varied);
    QTest::newRow("HEIC smaller than a block") << heifEncoded(tiny, HeifCodec::Hevc) << tiny.size();
    QTest::newRow("AVIF smaller than a block") << heifEncoded(tiny, HeifCodec::Av1) << tiny.size();
    // Declared turned, as libheif writes it, and coded as stored.
    QTest::newRow("HEIC turned") << heifEncoded(wide, HeifCodec::Hevc, 6) << QSize(160, 400);
    QTest::newRow("AVIF turned") << heifEncoded(wide, HeifCodec::Av1, 8) << QSize(160, 400);
    // The last column and row of tiles reach past the picture's edges.
    const QImage tiled = makePicture(QSize(250, 180), Pattern::Varied);
    QTest::newRow("HEIC in tiles")
            << heifGrid(heicTiles(tiled, QSize(128, 96)), 2, tiled.size()) << tiled.size();
    QTest::newRow("HEIC with its parameter sets in its data")
            << withParameterSetsInData(patternFile(HeifCodec::Hevc)) << patternSize;
    const QImage square = makePicture(QSize(128, 128), Pattern::Varied);
    QTest::newRow("HEIC in tiles covering it exactly")
            << heifGrid(heicTiles(square, QSize(64, 64)), 2, square.size()) << square.size();
    QTest::newRow("HEIC derived through as many identities as a file may have")
            << identityChain(8) << patternSize;
    QTest::newRow("HEIC with its image's data in the meta box")
            << locatedAs([](HeifItem *image) { image->construction = 1; }) << patternSize;
}

void tst_Heif::codedAsStored()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, uprightSize);

    QVERIFY(!bytes.isEmpty());
    const PictureReader::Result result = read("photo.heic", bytes);
    QVERIFY2(!result.image.isNull(), qPrintable(result.error));
    QCOMPARE(result.image.size(), uprightSize);
}

void tst_Heif::atTheBounds_data()
{
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("references");

    QTest::newRow("HEIC of as many items as a file may have") << 2048 << 0;
    QTest::newRow("HEIC of as many references as a file may have") << 2 << 4095;
}

void tst_Heif::atTheBounds()
{
    QFETCH(int, items);
    QFETCH(int, references);

    const PictureReader::Result result = read("photo.heic", withItems(items, references));
    if (libraryTakes(items, references)) {
        QVERIFY2(!result.image.isNull(), qPrintable(result.error));
        QCOMPARE(result.image.size(), patternSize);
    } else {
        QVERIFY(result.image.isNull());
        QCOMPARE(result.error, QString("a HEIF file beyond the limits its decoder keeps to"));
    }
}

void tst_Heif::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");

    const QByteArray heic = patternFile(HeifCodec::Hevc);
    const QByteArray avif = patternFile(HeifCodec::Av1);
    QTest::newRow("HEIC cut short")
            << heic.left(heic.size() * 2 / 3) << "the file ends before the picture";
    QTest::newRow("AVIF cut short")
            << avif.left(avif.size() - 40) << "the file ends before the picture";
    QTest::newRow("HEIC cut within its boxes") << heic.left(200) << "'meta'";
    // Refused before decoding: decoded, the file would show that it holds less.
    QTest::newRow("HEIC declaring an enormous size")
            << withDeclaredSize(heic, QSize(30000, 30000)) << "30000x30000 pixels, more than";
    QTest::newRow("HEIC declaring a side beyond every limit")
            << withDeclaredSize(heic, QSize(1000000, 64)) << "1000000x64";
    // libheif from 1.19 on refuses it itself, without saying what it held.
    QTest::newRow("HEIC declaring less than it holds")
            << withDeclaredSize(heic, QSize(64, 48)) << "declaring 64x48 pixels that holds";
    // Refused before decoding too: libheif would have the decoder allocate the frame it codes.
    const QImage vast = makePicture(QSize(6000, 6000));
    const QByteArray vastHeic = heifEncoded(vast, HeifCodec::Hevc);
    QTest::newRow("HEIC declaring far less than it codes")
            << withDeclaredSize(vastHeic, QSize(64, 64))
            << "declaring 64x64 pixels that codes 6000x6000";
    QTest::newRow("HEIC declaring far less than its data codes")
            << withDeclaredSize(withParameterSetsInData(vastHeic), QSize(64, 64))
            << "declaring 64x64 pixels that codes 6000x6000";
    // Its data is read where libheif reads it, past the location of an item in another's.
    HeifItem inImage;
    inImage.type = "mime";
    inImage.data = "text";
    inImage.construction = 2;
    QTest::newRow("HEIC declaring far less than its data codes, after an item in another's data")
            << heifFile({inImage,
                         heicItem(withDeclaredSize(withParameterSetsInData(vastHeic),
                                                   QSize(64, 64)))},
                        2)
            << "declaring 64x64 pixels that codes 6000x6000";
    const QList<QByteArray> tiles = heicTiles(::pattern(), QSize(64, 96));
    QList<QByteArray> lyingTiles = tiles;
    lyingTiles.last() = withDeclaredSize(vastHeic, QSize(64, 48));
    QTest::newRow("HEIC with a tile declaring far less than it codes")
            << heifGrid(lyingTiles, 2, patternSize)
            << "declaring 64x48 pixels that codes 6000x6000";
    QList<QByteArray> longTiles = tiles;
    longTiles.last() = withDeclaredSize(tiles.last(), QSize(40000, 96));
    QTest::newRow("HEIC with a tile declaring a side beyond every limit")
            << heifGrid(longTiles, 2, patternSize) << "40000x96";
    const QByteArray grid = heifGrid(tiles, 2, patternSize);
    QTest::newRow("HEIC in tiles cut short")
            << grid.left(grid.size() - 40) << "the file ends before the picture";
    QTest::newRow("HEIC in tiles that together code far more than it declares")
            << heifGrid(QList<QByteArray>(4, vastHeic), 2, QSize(6001, 6001))
            << "12000x12000 pixels, more than";
    QTest::newRow("AVIF declaring far less than it codes")
            << withDeclaredSize(heifEncoded(vast, HeifCodec::Av1), QSize(64, 64))
            << "declaring 64x64 pixels that codes 6000x6000";
    QTest::newRow("HEIC derived through an identity more than a file may have")
            << identityChain(9) << "derived through more than 8 steps";
    QTest::newRow("HEIC derived through 2000 identities")
            << identityChain(2000) << "derived through more than 8 steps";
    QTest::newRow("HEIC derived through 20000 identities")
            << identityChain(20000) << "a HEIF file of 20001 items, more than 2048";
    QTest::newRow("HEIC derived from itself") << identityChain(-3) << "derived from itself";
    QTest::newRow("HEIC of an item more than a file may have")
            << withItems(2049) << "a HEIF file of 2049 items, more than 2048";
    QTest::newRow("HEIC of a reference more than a file may have")
            << withItems(2, 4096) << "4097 references between its items, more than 4096";
    QTest::newRow("HEIC whose image's location wraps round")
            << locatedAs([](HeifItem *image) { image->baseOffset = quint64(0) - 16; })
            << "the file ends before the picture";
    QTest::newRow("HEIC whose image's data runs past the meta box's")
            << locatedAs([](HeifItem *image) {
                   image->construction = 1;
                   image->excessLength = 1;
               })
            << "the file ends before the picture";
    const QByteArray tile
            = heifEncoded(makePicture(QSize(64, 64), Pattern::Varied), HeifCodec::Hevc);
    QTest::newRow("HEIC of a tile on a canvas it leaves empty")
            << heifGrid({tile}, 1, QSize(11000, 11000))
            << "a HEIF grid of 11000x11000 pixels laid out in 1x1 tiles of 64x64";
    const QList<QByteArray> quarters
            = heicTiles(makePicture(QSize(128, 128), Pattern::Varied), QSize(64, 64));
    QTest::newRow("HEIC in tiles a pixel short of its width")
            << heifGrid(quarters, 2, QSize(129, 128)) << "129x128 pixels laid out in 2x2 tiles";
    QTest::newRow("HEIC in tiles a pixel short of its height")
            << heifGrid(quarters, 2, QSize(128, 129)) << "128x129 pixels laid out in 2x2 tiles";
    QTest::newRow("HEIC in tiles a whole tile past its width")
            << heifGrid(quarters.first(3), 3, QSize(128, 64)) << "128x64 pixels laid out in 3x1";
    QTest::newRow("HEIC in tiles a whole tile past its height")
            << heifGrid(quarters + quarters.first(2), 2, QSize(128, 128))
            << "128x128 pixels laid out in 2x3";
    QTest::newRow("HEIC declaring no size")
            << withDeclaredSize(heic, QSize(0, 0)) << "without a size";
    QTest::newRow("HEIC naming no primary image")
            << QByteArray(heic).replace("pitm", "free") << "no primary image";
    QTest::newRow("a file type box alone") << fileType("heic", {"mif1", "heic"}) << "'meta'";
    QTest::newRow("noise after a file type box")
            << fileType("heic", {"mif1", "heic"}) + noise(2000, 5) << "'meta'";
}

void tst_Heif::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);

    HangWatchdog watchdog(60);
    const PeakMemory memory;
    const PictureReader::Result result = read("photo.heic", bytes);
    const qint64 rise = memory.rise();
    // The file and a small picture's frames at most, whatever the file says.
    QVERIFY2(rise < qint64(48) << 20, qPrintable(QString("%1 MB at the peak").arg(rise >> 20)));
    QVERIFY(result.image.isNull());
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
}

void tst_Heif::cost_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("scaledSize");

    // A phone's photo of 12 megapixels.
    const QImage photo = makePicture(QSize(4000, 3000), Pattern::Varied);
    const QByteArray heic = heifEncoded(photo, HeifCodec::Hevc);
    QTest::newRow("HEIC") << heic << photo.size();
    QTest::newRow("HEIC, scaled down") << heic << QSize(1600, 1200);
    // Each tile decoded in turn into the grid.
    const QByteArray grid = heifGrid(heicTiles(photo, QSize(512, 512)), 8, photo.size());
    QTest::newRow("HEIC in tiles") << grid << photo.size();
    QTest::newRow("HEIC in tiles, scaled down") << grid << QSize(1600, 1200);
    QTest::newRow("HEIC turned") << heifEncoded(photo, HeifCodec::Hevc, 6) << QSize(3000, 4000);
    QTest::newRow("HEIC with transparency, scaled down")
            << heifEncoded(translucent(photo), HeifCodec::Hevc) << QSize(1600, 1200);
    QTest::newRow("HEIC of ten bits, scaled down")
            << heifEncoded(photo.convertToFormat(QImage::Format_RGBX64), HeifCodec::Hevc)
            << QSize(1600, 1200);
    QTest::newRow("AVIF") << heifEncoded(photo, HeifCodec::Av1) << photo.size();
    // A camera's photo of 24 megapixels, detailed enough to take some 19 MB coded, as the
    // companion fits it to a screen.
    const QImage large = makePicture(QSize(6000, 4000), Pattern::PhotoLike, 1);
    const QByteArray largeHeic = heifEncoded(large, HeifCodec::Hevc);
    QTest::newRow("HEIC of 24 megapixels") << largeHeic << large.size();
    QTest::newRow("HEIC of 24 megapixels, scaled down") << largeHeic << QSize(1920, 1280);
}

// What decoding is said to cost, before it is done, is what it takes at most, and not far
// more.
void tst_Heif::cost()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, scaledSize);

    QVERIFY(!bytes.isEmpty());
    PictureReader reader;
    reader.setScaledSize([&](const QSize &) { return scaledSize; });
    reader.setMaximumPixels(qint64(1) << 27);
    const PictureReader::Cost cost = decoder.cost(bytes, "heif", reader);
    QVERIFY2(cost.refusal.isEmpty(), qPrintable(cost.refusal));
    // Given back, what earlier rows freed cannot be taken again unseen.
    malloc_trim(0);
    const HeapHoles holes;
    const PeakMemory memory;
    const PictureReader::Result result = decoder.decode(bytes, "heif", reader);
    const qint64 rise = memory.rise();
    QVERIFY2(!result.image.isNull(), qPrintable(result.error));
    QCOMPARE(cost.size, scaledSize);
    QCOMPARE(result.image.size(), scaledSize);
    // The address sanitizer's allocator pads every block and keeps what is freed for a while:
    // its peak is not the decoder's.
#if defined(__SANITIZE_ADDRESS__)
    Q_UNUSED(rise);
#else
    const QString figures = QString("%1 MB stated, %2 MB at the peak")
                                    .arg(double(cost.bytes) / (1 << 20), 0, 'f', 1)
                                    .arg(double(rise) / (1 << 20), 0, 'f', 1);
    QVERIFY2(cost.bytes >= rise, qPrintable(figures));
    // Within half as much again of libheif 1.15's peaks; later versions convert in less,
    // two thirds of it for a picture scaled down by 1.19.
    QVERIFY2(cost.bytes < 2 * rise, qPrintable(figures));
#endif
}

// An item found in another's data, which neither this check nor libheif follows, comes first
// in the locations: the image's own, after it, is read as libheif reads it.
void tst_Heif::locationInOtherItem()
{
    HeifItem inImage;
    inImage.type = "mime";
    inImage.data = "text";
    inImage.construction = 2;
    const QByteArray bytes = heifFile({inImage, heicItem(patternFile(HeifCodec::Hevc))}, 2);
    const PictureReader::Cost cost = decoder.cost(bytes, "heif", PictureReader());
    QVERIFY2(cost.refusal.isEmpty(), qPrintable(cost.refusal));
    QCOMPARE(cost.size, patternSize);
    QVERIFY(cost.bytes > 0);
}

QTEST_MAIN(tst_Heif)
#include "tst_heif.moc"
