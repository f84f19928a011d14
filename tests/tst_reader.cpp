// The picture reader that the game and vepra-prepare share, on its own: ordinary pictures of
// every format load as they always did; files made to hang it, swell its memory or crash it
// give no picture, at once, and say why.

#include "jpegstructure.h"
#include "picturedecoder.h"
#include "picturereader.h"
#include "vepratest.h"

#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace VepraTest;

namespace {

// Room for the test process's own allocations beside what a read holds.
constexpr qint64 slack = 24 << 20;

// What the toolkit allocates at most for one decoded picture.
qint64 allocationLimit()
{
    return qint64(QImageReader::allocationLimit()) << 20;
}

// What the address sanitizer adds to the peak of a read that fails: freeing a block writes its
// shadow, an eighth of its size, whole. The toolkit allocates the picture a header declares, up
// to its allocation limit, before it reads the body, so a text picture that ends after its first
// pixel leaves the shadow of a picture of which one row was touched; without the sanitizer the
// untouched pages never become resident.
qint64 sanitizerShadow()
{
#if defined(__SANITIZE_ADDRESS__)
    return allocationLimit() / 8;
#else
    return 0;
#endif
}

// The largest square picture the reader takes.
QSize largestPicture()
{
    const int side = int(std::sqrt(double(allocationLimit() / 4)));
    return QSize(side, side);
}

// What the toolkit's readers give of a picture cut short: nothing, the part there is, or either,
// by where the cut falls.
enum class Shown { Nothing, InPart, Either };

// A decoder that stands in for a library that fails in its own way.
class ThrowingDecoder : public PictureDecoder
{
public:
    explicit ThrowingDecoder(std::function<void()> fail)
        : m_fail(std::move(fail))
    {
    }

    QByteArray formatOf(const QByteArray &bytes) const override
    {
        return bytes.startsWith("THROW") ? QByteArray("throw") : QByteArray();
    }
    PictureReader::Cost cost(const QByteArray &, const QByteArray &,
                             const PictureReader &) const override
    {
        return {};
    }
    PictureReader::Result decode(const QByteArray &, const QByteArray &,
                                 const PictureReader &) const override
    {
        m_fail();
        return {};
    }

private:
    std::function<void()> m_fail;
};

// An admission that lets go of the file the first so many times it is asked to decode.
class LettingGo : public PictureReader::Admission
{
public:
    explicit LettingGo(int times)
        : m_times(times)
    {
    }

    QString admitFile(qint64) override
    {
        ++files;
        return {};
    }
    Decision admitDecoding(const PictureReader::Cost &) override
    {
        ++decodings;
        return {QString(), decodings <= m_times};
    }

    int files = 0;
    int decodings = 0;

private:
    const int m_times;
};

// Reads the file so many times while another thread changes it, until the reads are done.
QList<PictureReader::Result>
readsWhileChanged(const QString &file, int times,
                  const std::function<void(const std::atomic<bool> &done)> &change)
{
    std::atomic<bool> done(false);
    std::thread writer([&] { change(done); });
    QList<PictureReader::Result> reads;
    for (int i = 0; i < times; ++i)
        reads.append(PictureReader().read(file));
    done = true;
    writer.join();
    return reads;
}

// A decoder that records the bytes it is given and changes the file meanwhile.
// Lets go of what this process holds on the file, as the system does when the process stops
// for longer than it waits for a lease to be let go.
void letGo(const QString &path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QDir descriptors("/proc/self/fd");
    for (const QString &name : descriptors.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(descriptors.filePath(name)).symLinkTarget() == canonical)
            ::fcntl(name.toInt(), F_SETLEASE, F_UNLCK);
    }
}

// How a file changes while its bytes are decoded.
enum class Change { Grow, Cut, Rewrite, CutOnceLetGo };

class ChangingDecoder : public PictureDecoder
{
public:
    ChangingDecoder(QString path, Change change)
        : m_path(std::move(path)),
          m_change(change)
    {
    }

    QByteArray formatOf(const QByteArray &bytes) const override
    {
        return bytes.startsWith("CHANGE") ? QByteArray("change") : QByteArray();
    }
    PictureReader::Cost cost(const QByteArray &, const QByteArray &,
                             const PictureReader &) const override
    {
        return {};
    }
    PictureReader::Result decode(const QByteArray &bytes, const QByteArray &,
                                 const PictureReader &) const override
    {
        QFile file(m_path);
        if (m_change == Change::CutOnceLetGo) {
            letGo(m_path);
            file.resize(0);
        } else if (m_change == Change::Cut) {
            file.resize(0);
        } else if (file.open(m_change == Change::Grow ? QIODevice::Append : QIODevice::WriteOnly)) {
            file.write(QByteArray(m_change == Change::Grow ? 4096 : bytes.size(), 'x'));
        }
        // The bytes are the reader's own, and gone once this returns.
        given = QByteArray(bytes.constData(), bytes.size());
        return {makePicture(QSize(2, 2)), QString(), {}};
    }

    mutable QByteArray given;

private:
    QString m_path;
    Change m_change;
};

} // namespace

Q_DECLARE_METATYPE(Shown)
Q_DECLARE_METATYPE(Change)

class tst_Reader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void ordinary_data();
    void ordinary();
    void orientation_data();
    void orientation();
    void orientationAsToolkit_data();
    void orientationAsToolkit();
    void adobeRgbMark_data();
    void adobeRgbMark();
    void fillBytesChangeNothing();
    void scanBudget_data();
    void scanBudget();
    void hostile_data();
    void hostile();
    void specialFiles_data();
    void specialFiles();
    void fifoWithWriter();
    void growingFile();
    void readOnceThenDecode_data();
    void readOnceThenDecode();
    void cutOnceLetGo();
    void cutAndRewrittenWhileRead();
    void readAgain_data();
    void readAgain();
    void moreFilesThanDescriptors();
    void nothingEscapes_data();
    void nothingEscapes();
    void truncatedJpeg();
    void cutShort_data();
    void cutShort();
    void damagedFiles_data();
    void damagedFiles();
    void notEnoughMemory();
    void warningsStayWithTheirRead();
    void scaledBeforeDecoding();
    void mostPixels();

private:
    QString path(const QString &name) const { return root.filePath(name); }
    QString fixture(const QString &name, const QByteArray &bytes) const;

    QTemporaryDir root;
};

void tst_Reader::initTestCase()
{
    QVERIFY(root.isValid());
}

void tst_Reader::init()
{
    // Nothing a decoder says reaches the terminal: the read keeps it.
    failOnOtherWarnings();
}

QString tst_Reader::fixture(const QString &name, const QByteArray &bytes) const
{
    const QString file = path(name);
    if (!writeFile(file, bytes))
        qFatal("cannot write %s", qPrintable(file));
    return file;
}

void tst_Reader::ordinary_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("size");

    const QImage picture = makePicture(QSize(120, 90), Pattern::Varied, 3);
    const QImage photo = makePicture(QSize(600, 400), Pattern::PhotoLike, 2);
    const QSize size(120, 90);
    for (const char *format :
         {"png", "jpeg", "bmp", "ppm", "pgm", "pbm", "xpm", "xbm", "tiff", "webp"}) {
        if (!QImageWriter::supportedImageFormats().contains(format))
            continue;
        QTest::newRow(format) << encoded(picture, format) << size;
    }
    QTest::newRow("gif") << tinyGif() << QSize(1, 1);
    // Raw, not text: larger than a text picture may be.
    QTest::newRow("PPM of 3500x3500")
            << encoded(makePicture(QSize(3500, 3500), Qt::darkGreen), "ppm") << QSize(3500, 3500);
    QTest::newRow("progressive JPEG photo") << progressiveJpeg(photo) << photo.size();
    QTest::newRow("JPEG photo") << encoded(photo, "jpeg", 92) << photo.size();
    // At two characters a pixel and no more, it takes all the room its header allows.
    QTest::newRow("plain PBM of 600x600")
            << plainPbm(makePicture(QSize(600, 600), Pattern::Varied)) << QSize(600, 600);
    // Scan markers in a comment are the comment's text, not scans.
    QTest::newRow("JPEG with a large comment of scan markers")
            << jpegWithComment(progressiveJpeg(picture), QByteArray("\xff\xda").repeated(100000))
            << size;
    QTest::newRow("JPEG with a large comment of text")
            << jpegWithComment(encoded(picture, "jpeg"), QByteArray(20000000, 'c')) << size;
    QTest::newRow("JPEG with fill bytes before its markers")
            << jpegWithFillBytes(progressiveJpeg(picture), 20) << size;
    // Metadata blocks past the first EXIF block, which the decoder would all hold at once.
    const QByteArray padding(65000, '\0');
    QTest::newRow("JPEG with a thousand EXIF blocks") << jpegWithSegments(
            encoded(picture, "jpeg"), 0xe1, QByteArray("Exif\0\0", 6) + padding, 1000)
                                                      << size;
    QTest::newRow("JPEG with a thousand XMP blocks")
            << jpegWithSegments(encoded(picture, "jpeg"), 0xe1,
                                QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + padding, 1000)
            << size;
    QImage commented = picture;
    commented.setText("Comment", "A short comment");
    QTest::newRow("PNG with a comment") << encoded(commented, "png") << size;
    QTest::newRow("PNG with large text")
            << pngWithText(encoded(makePicture(QSize(8, 8)), "png"), 8, 7000000) << QSize(8, 8);
    QTest::newRow("PNG with large international text")
            << pngWithText(encoded(makePicture(QSize(8, 8)), "png"), 8, 7000000, true)
            << QSize(8, 8);
}

// Every ordinary picture loads as the toolkit decodes it, and only its pixels are kept.
void tst_Reader::ordinary()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, size);

    HangWatchdog watchdog(30);
    const QString file = fixture(QTest::currentDataTag(), bytes);
    const PeakMemory memory;
    const PictureReader::Result read = PictureReader().read(file);
    const qint64 rise = memory.rise();
    QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
    QCOMPARE(read.image.size(), size);
    const QStringList keys = read.image.textKeys();
    for (const QString &key : keys)
        QVERIFY2(read.image.text(key).isEmpty(), qPrintable(key));
    QVERIFY(!read.image.colorSpace().isValid());
    // The file, its decoded pixels and a copy of each, and nothing inflated beside them.
    const qint64 most = 2 * (bytes.size() + read.image.sizeInBytes()) + slack;
    QVERIFY2(rise < most, qPrintable(QString("%1 MB at the peak").arg(rise >> 20)));

    QBuffer buffer(&bytes);
    QImageReader plain(&buffer);
    plain.setAutoTransform(true);
    QCOMPARE(read.image.convertToFormat(QImage::Format_ARGB32),
             plain.read().convertToFormat(QImage::Format_ARGB32));
}

void tst_Reader::orientation_data()
{
    const QList<OrientedPhoto> plain = orientedPhotos();
    QList<OrientedPhoto> photos = plain;
    // The toolkit reads the metadata blocks as one: a block of XMP before the EXIF block
    // would hide its orientation.
    for (OrientedPhoto photo : plain) {
        if (photo.name != "orientation 6")
            continue;
        photo.name += ", after an XMP block";
        photo.bytes = jpegWithSegments(photo.bytes, 0xe1,
                                       QByteArray("http://ns.adobe.com/xap/1.0/\0", 29)
                                               + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
        photos.append(photo);
    }
    addPhotoRows(photos);
}

void tst_Reader::orientation()
{
    QFETCH(OrientedPhoto, photo);

    const PictureReader::Result read = PictureReader().read(fixture("oriented", photo.bytes));
    QCOMPARE(read.image.size(), photo.uprightSize);
    const QString mismatch = uprightMismatch(read.image, photo);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_Reader::orientationAsToolkit_data()
{
    QTest::addColumn<QByteArray>("tiff");

    const quint16 orientation = 0x0112;
    const quint16 shortType = 3;
    for (const auto order : {QDataStream::LittleEndian, QDataStream::BigEndian}) {
        const QString endian = order == QDataStream::LittleEndian ? "little" : "big";
        for (quint16 value = 0; value <= 9; ++value) {
            QTest::addRow("%s-endian %d", qPrintable(endian), value)
                    << exifTiff({{{orientation, shortType, 1, value}}}, order);
        }
    }
    const ExifEntry width{0x0100, shortType, 1, 640};
    const ExifEntry six{orientation, shortType, 1, 6};
    QTest::newRow("after another entry") << exifTiff({{width, six}});
    QTest::newRow("twice") << exifTiff({{six, {orientation, shortType, 1, 8}}});
    QTest::newRow("in the second directory") << exifTiff({{width}, {six}});
    QTest::newRow("in the eleventh directory")
            << exifTiff(QList<QList<ExifEntry>>(10, {width}) + QList<QList<ExifEntry>>{{six}});
    QTest::newRow("a long") << exifTiff({{{orientation, 4, 1, 6}}});
    QTest::newRow("two values") << exifTiff({{{orientation, shortType, 2, 6}}});
    QTest::newRow("no directory") << QByteArray("II*\0\x08\0\0\0", 8);
    QTest::newRow("another byte order") << exifTiff({{six}}).replace(0, 2, "IM");
    QTest::newRow("not 42") << exifTiff({{six}}).replace(2, 1, "+");
    // The first directory points past the second, which points back to it.
    QByteArray backwards = exifTiff({{six}, {width}});
    const qsizetype second = 8 + 2 + 12 + 4;
    qToLittleEndian<quint32>(second, backwards.data() + 4);
    qToLittleEndian<quint32>(8, backwards.data() + second + 2 + 12);
    QTest::newRow("a directory behind") << backwards;
    QByteArray outside = exifTiff({{six}});
    outside[4] = char(200);
    QTest::newRow("a directory past the end") << outside;
    const QByteArray whole = exifTiff({{width, six}});
    for (qsizetype length = 0; length < whole.size(); ++length)
        QTest::addRow("cut to %lld bytes", qlonglong(length)) << whole.left(length);
    for (quint32 seed = 0; seed < 500; ++seed)
        QTest::addRow("damaged %u", seed) << damaged(whole, seed);
}

// The companion turns a photo by its EXIF block without the toolkit's decoder, exactly as that
// decoder, and so the game, would turn it.
void tst_Reader::orientationAsToolkit()
{
    QFETCH(QByteArray, tiff);

    static const QByteArray plain = encoded(makePicture(QSize(16, 8)), "jpeg");
    const QByteArray jpeg = jpegWithSegments(plain, 0xe1, QByteArray("Exif\0\0", 6) + tiff);
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader toolkit(&buffer, "jpeg");
    QCOMPARE(JpegStructure(jpeg).transformation(), toolkit.transformation());
}

void tst_Reader::adobeRgbMark_data()
{
    QTest::addColumn<QByteArray>("tiff");
    // 1 marked, 0 not, -1 either, for damage that may leave the mark whole.
    QTest::addColumn<int>("marked");

    const QByteArray marked = adobeRgbMarkedTiff();
    QTest::newRow("marked") << marked << 1;
    QTest::newRow("marked, big-endian")
            << adobeRgbMarkedTiff(0xffff, "R03", QDataStream::BigEndian) << 1;
    QTest::newRow("in sRGB") << adobeRgbMarkedTiff(1) << 0;
    QTest::newRow("of the sRGB index") << adobeRgbMarkedTiff(0xffff, "R98") << 0;
    QTest::newRow("of an index too short") << adobeRgbMarkedTiff(0xffff, "R0") << 0;
    QTest::newRow("without an EXIF directory") << exifTiff({{{0x0112, 3, 1, 1}}}) << 0;
    QByteArray outside = marked;
    qToLittleEndian<quint32>(quint32(marked.size()), outside.data() + 8 + 2 + 8);
    QTest::newRow("an EXIF directory past the end") << outside << 0;
    // Up to the last entry's end, before the last directory's link to none.
    for (qsizetype length = 0; length < marked.size(); ++length) {
        QTest::addRow("cut to %lld bytes", qlonglong(length))
                << marked.left(length) << int(length >= marked.size() - 4);
    }
    for (quint32 seed = 0; seed < 300; ++seed)
        QTest::addRow("damaged %u", seed) << damaged(marked, seed) << -1;
}

// A camera's Adobe RGB photo without a profile is told by its EXIF block, and a block that
// is cut short or damaged reads no further than it holds.
void tst_Reader::adobeRgbMark()
{
    QFETCH(QByteArray, tiff);
    QFETCH(int, marked);

    static const QByteArray plain = encoded(makePicture(QSize(16, 8)), "jpeg");
    const QByteArray jpeg = jpegWithSegments(plain, 0xe1, QByteArray("Exif\0\0", 6) + tiff);
    const bool found = JpegStructure(jpeg).marksAdobeRgb();
    if (marked >= 0)
        QCOMPARE(found, marked == 1);
}

// Fill bytes may stand before any marker; they change nothing of the picture, and scans behind
// them count all the same.
void tst_Reader::fillBytesChangeNothing()
{
    HangWatchdog watchdog(30);
    const QImage picture = makePicture(QSize(256, 256), Pattern::Varied, 5);
    const QByteArray jpeg = progressiveJpeg(picture);
    const PictureReader reader;
    const QImage plain = reader.read(fixture("plain.jpg", jpeg)).image;
    QVERIFY(!plain.isNull());
    QCOMPARE(reader.read(fixture("filled.jpg", jpegWithFillBytes(jpeg, 7))).image, plain);

    const QImage small = makePicture(QSize(1024, 1024), Qt::darkRed);
    const PictureReader::Result hidden
            = reader.read(fixture("hidden scans.jpg", jpegWithRepeatedScans(small, 60, 3)));
    QVERIFY(hidden.image.isNull());
    QVERIFY2(hidden.error.contains("scans"), qPrintable(hidden.error));
}

void tst_Reader::scanBudget_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<bool>("loads");
    // Whether a restart marker stands in the first scan's data.
    QTest::addColumn<bool>("restart");

    // Ten scans of its own, and the repeats of its last. Small pictures may have many more
    // scans than a photo's, as they cost next to nothing; a picture of a megapixel or more a
    // few dozen.
    QTest::newRow("64x64, 200 scans") << QSize(64, 64) << 190 << true << false;
    // 32 passes, and 16 megapixel-passes more over its 4096 pixels.
    QTest::newRow("64x64, 4128 scans, the most") << QSize(64, 64) << 4118 << true << false;
    QTest::newRow("64x64, 4129 scans, one over") << QSize(64, 64) << 4119 << false << false;
    QTest::newRow("64x64, 5000 scans") << QSize(64, 64) << 4990 << false << false;
    // The bytes after a restart marker are the scan's, not a segment's length.
    QTest::newRow("64x64, 4129 scans, a restart marker in the first")
            << QSize(64, 64) << 4119 << false << true;
    QTest::newRow("1024x1024, 40 scans") << QSize(1024, 1024) << 30 << true << false;
    QTest::newRow("1024x1024, 60 scans") << QSize(1024, 1024) << 50 << false << false;
    QTest::newRow("2048x2048, 8000 scans") << QSize(2048, 2048) << 7990 << false << false;
    QTest::newRow("the largest size, 100 scans") << largestPicture() << 90 << false << false;
}

void tst_Reader::scanBudget()
{
    QFETCH(QSize, size);
    QFETCH(int, repeats);
    QFETCH(bool, loads);
    QFETCH(bool, restart);

    HangWatchdog watchdog(30, {}, QTest::currentDataTag());
    QByteArray jpeg = jpegWithRepeatedScans(makePicture(size, QColor(90, 120, 40)), repeats);
    // Where the next table follows: a marker there, not a stuffed byte of the data.
    if (restart)
        jpeg.insert(jpeg.indexOf("\xff\xc4", jpeg.indexOf("\xff\xda")), "\xff\xd0");
    const QString file = fixture("scans.jpg", jpeg);
    const PictureReader::Result read = PictureReader().read(file);
    QCOMPARE(read.image.size(), loads ? size : QSize(0, 0));
    if (!loads)
        QVERIFY2(read.error.contains("scans"), qPrintable(read.error));
}

void tst_Reader::hostile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QSize>("shown");
    QTest::addColumn<QString>("reason");
    // What the companion is told, if it is refused the picture.
    QTest::addColumn<bool>("refused");
    QTest::addColumn<QString>("refusal");

    for (const HostileFile &file : hostileFiles()) {
        QTest::newRow(qPrintable(file.description))
                << file.bytes << file.size << file.shown << file.reason << file.isRefused()
                << file.refusal();
    }
}

// Each gives no picture at once, holding little more than its file in memory, and says why, or
// the picture it holds; the companion, which asks for complete pictures only, is refused one it
// holds in part.
void tst_Reader::hostile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, size);
    QFETCH(QSize, shown);
    QFETCH(QString, reason);
    QFETCH(bool, refused);
    QFETCH(QString, refusal);

    HangWatchdog watchdog(30, {}, QTest::currentDataTag());
    const QString file = path(QTest::currentDataTag());
    QVERIFY(size == 0 ? writeFile(file, bytes) : writeSparseFile(file, bytes, size));
    const qint64 inMemory
            = size == 0 || size > PictureReader::maximumFileSize ? bytes.size() : size;
    // The file in memory, and the eighth more of it that the address sanitizer keeps.
    const qint64 held = inMemory + inMemory / 8;
    const PeakMemory memory;
    const PictureReader::Result read = PictureReader().read(file);
    const qint64 rise = memory.rise();
    PictureReader complete;
    complete.setCompleteOnly(true);
    const PictureReader::Result completeRead = complete.read(file);
    QFile::remove(file);
    QCOMPARE(read.image.size(), shown);
    if (shown.isEmpty())
        QVERIFY2(!read.error.isEmpty() && read.error.contains(reason), qPrintable(read.error));
    QVERIFY2(rise < held + sanitizerShadow() + slack,
             qPrintable(QString("%1 MB at the peak").arg(rise >> 20)));
    QCOMPARE(completeRead.image.size(), refused ? QSize(0, 0) : shown);
    if (refused) {
        QVERIFY2(!completeRead.error.isEmpty() && completeRead.error.contains(refusal),
                 qPrintable(completeRead.error));
    }
}

void tst_Reader::specialFiles_data()
{
    QTest::addColumn<QString>("file");

    const QList<SpecialFile> special = makeSpecialFiles(QDir(root.path()));
    QVERIFY(!special.isEmpty());
    for (const SpecialFile &file : special)
        QTest::newRow(qPrintable(file.description)) << path(file.name);
    QString loop;
    for (int i = 0; i < 8 && loop.isEmpty(); ++i) {
        struct stat status;
        const QString device = QString("/dev/loop%1").arg(i);
        if (::stat(QFile::encodeName(device).constData(), &status) == 0 && S_ISBLK(status.st_mode))
            loop = device;
    }
    QTest::newRow("block device") << loop;
}

void tst_Reader::specialFiles()
{
    QFETCH(QString, file);

    if (file.isEmpty())
        VEPRA_SKIP("There is no loop device here to read");
    HangWatchdog watchdog(20, {path("pipe.png")}, file);
    const PictureReader::Result read = PictureReader().read(file);
    QVERIFY(read.image.isNull());
    QCOMPARE(read.error, QString("not a regular file"));
    QVERIFY(!watchdog.hasFired());
}

// A FIFO whose writer sends a whole picture and keeps it open: reading it would wait on the
// writer, and what it sends is refused whatever it holds.
void tst_Reader::fifoWithWriter()
{
    const QString fifo = path("written.png");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    HangWatchdog watchdog(20, {fifo}, "reading a FIFO");
    std::atomic<bool> done(false);
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_RDWR);
        const QByteArray png = encoded(makePicture(QSize(8, 8)), "png");
        if (fd >= 0 && ::write(fd, png.constData(), size_t(png.size())) == png.size()) {
            while (!done)
                std::this_thread::yield();
        }
        ::close(fd);
    });
    const PictureReader::Result read = PictureReader().read(fifo);
    done = true;
    writer.join();
    QVERIFY(read.image.isNull());
    QCOMPARE(read.error, QString("not a regular file"));
    QVERIFY(!watchdog.hasFired());
}

// A file that grows all the while it is read, such as one still being copied, is read to the
// end it had when it was opened.
void tst_Reader::growingFile()
{
    const QString file = path("growing.jpg");
    const QImage picture = makePicture(QSize(512, 512), QColor(200, 60, 60));
    const QByteArray jpeg = progressiveJpeg(picture).chopped(2);
    QVERIFY(writeFile(file, jpeg));
    HangWatchdog watchdog(60, {}, "reading a growing file");
    const QByteArray scans = jpegWithRepeatedScans(picture, 20).mid(jpeg.size());
    const QList<PictureReader::Result> reads
            = readsWhileChanged(file, 20, [&](const std::atomic<bool> &done) {
                  QFile out(file);
                  if (!out.open(QIODevice::Append))
                      return;
                  while (!done && out.size() <= PictureReader::maximumFileSize) {
                      out.write(scans);
                      out.flush();
                  }
              });
    QFile::remove(file);
    for (const PictureReader::Result &read : std::as_const(reads)) {
        QVERIFY(read.image.isNull() || read.image.size() == picture.size());
        QVERIFY(!read.image.isNull() || !read.error.isEmpty());
    }
    QVERIFY(!watchdog.hasFired());
}

void tst_Reader::readOnceThenDecode_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<Change>("change");
    QTest::addColumn<qint64>("sizeAfter");

    // A small file is read, a photo's mapped.
    for (const int size : {1000, 3 << 20}) {
        const QByteArray name = QByteArray::number(size);
        QTest::newRow(name + " grown") << size << Change::Grow << qint64(size + 4096);
        QTest::newRow(name + " cut") << size << Change::Cut << qint64(0);
        QTest::newRow(name + " rewritten") << size << Change::Rewrite << qint64(size);
    }
}

// A photo's file cut once the system no longer holds it for the reader: the decoder reads
// zeros where the file's pages were, the process lives on, and the picture is refused rather
// than taken for the photo.
void tst_Reader::cutOnceLetGo()
{
    const QString file = path("let go");
    const QByteArray bytes = "CHANGE" + noise((3 << 20) - 6, 5);
    QVERIFY(writeFile(file, bytes));
    HangWatchdog watchdog(30, {}, "cutting a file let go of");
    const ChangingDecoder decoder(file, Change::CutOnceLetGo);
    PictureReader reader;
    reader.addDecoder(&decoder);
    const PictureReader::Result read = reader.read(file);
    QVERIFY(read.image.isNull());
    QVERIFY2(read.error.contains("could not be read"), qPrintable(read.error));
    QCOMPARE(decoder.given, QByteArray(bytes.size(), '\0'));
    QCOMPARE(QFileInfo(file).size(), 0);
    QVERIFY(!watchdog.hasFired());
}

// The decoder gets the file as it was when read, whatever happens to the file meanwhile, and
// whatever changes it goes on at once.
void tst_Reader::readOnceThenDecode()
{
    QFETCH(int, size);
    QFETCH(Change, change);
    QFETCH(qint64, sizeAfter);

    const QString file = path("changing");
    const QByteArray bytes = "CHANGE" + noise(size - 6, 4);
    QVERIFY(writeFile(file, bytes));
    HangWatchdog watchdog(30, {}, "changing a file being decoded");
    const ChangingDecoder decoder(file, change);
    PictureReader reader;
    reader.addDecoder(&decoder);
    QCOMPARE(reader.read(file).image.size(), QSize(2, 2));
    QCOMPARE(decoder.given, bytes);
    QCOMPARE(QFileInfo(file).size(), sizeAfter);
    QVERIFY(!watchdog.hasFired());
}

// A photo's file cut and written anew over and over while it is read and decoded, by
// another thread as by another program: each read gives the picture whole or says why not,
// and none faults on a page the file no longer has.
void tst_Reader::cutAndRewrittenWhileRead()
{
    const QString file = path("rewritten.jpg");
    const QImage picture = makePicture(QSize(2000, 1500), Pattern::PhotoLike);
    const QByteArray jpeg = encoded(picture, "jpeg", 100);
    QVERIFY(jpeg.size() > 1 << 20);
    QVERIFY(writeFile(file, jpeg));
    HangWatchdog watchdog(60, {}, "reading a file cut and rewritten");
    const QList<PictureReader::Result> reads
            = readsWhileChanged(file, 40, [&](const std::atomic<bool> &done) {
                  while (!done) {
                      QFile::resize(file, 0);
                      QFile out(file);
                      if (out.open(QIODevice::WriteOnly))
                          out.write(jpeg);
                  }
              });
    for (const PictureReader::Result &read : std::as_const(reads)) {
        QVERIFY(read.image.isNull() || read.image.size() == picture.size());
        QVERIFY(!read.image.isNull() || !read.error.isEmpty());
    }
    QVERIFY(!watchdog.hasFired());
}

void tst_Reader::readAgain_data()
{
    QTest::addColumn<int>("times");
    QTest::addColumn<QString>("error");

    QTest::newRow("once") << 1 << QString();
    // An admission that never lets the picture be decoded does not keep the read going.
    QTest::newRow("every time") << 1000 << "not enough memory to read it";
}

// An admission that has the reader let go of the file gets it read again from its size on.
void tst_Reader::readAgain()
{
    QFETCH(int, times);
    QFETCH(QString, error);

    const QImage picture = makePicture(QSize(30, 20), Pattern::Varied, 2);
    const QString file = fixture("again.png", encoded(picture, "png"));
    LettingGo admission(times);
    const PictureReader::Result result = PictureReader().read(QFile::encodeName(file), &admission);
    QCOMPARE(result.error, error);
    QCOMPARE(admission.files, 2);
    QCOMPARE(admission.decodings, 2);
    if (error.isEmpty())
        QCOMPARE(result.image.convertToFormat(picture.format()), picture);
}

// Every file is closed once read: a run of more pictures than the process may hold open loads
// them all.
void tst_Reader::moreFilesThanDescriptors()
{
    struct rlimit previous;
    QCOMPARE(::getrlimit(RLIMIT_NOFILE, &previous), 0);
    struct rlimit lowered = previous;
    lowered.rlim_cur = qMin<rlim_t>(previous.rlim_cur, 1024);
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const QString file = fixture("small.png", encoded(makePicture(QSize(4, 4)), "png"));
    const PictureReader reader;
    int loaded = 0;
    for (rlim_t i = 0; i < lowered.rlim_cur + 500; ++i)
        loaded += !reader.read(file).image.isNull();
    QCOMPARE(::setrlimit(RLIMIT_NOFILE, &previous), 0);
    QCOMPARE(loaded, int(lowered.rlim_cur + 500));
}

void tst_Reader::nothingEscapes_data()
{
    QTest::addColumn<int>("kind");

    QTest::newRow("out of memory") << 0;
    QTest::newRow("a standard exception") << 1;
    QTest::newRow("anything thrown") << 2;
}

void tst_Reader::nothingEscapes()
{
    QFETCH(int, kind);

    const ThrowingDecoder decoder([kind] {
        if (kind == 0)
            throw std::bad_alloc();
        if (kind == 1)
            throw std::runtime_error("the library gave up");
        throw 42;
    });
    PictureReader reader;
    reader.addDecoder(&decoder);
    const PictureReader::Result read = reader.read(fixture("throws", "THROW"));
    QVERIFY(read.image.isNull());
    QVERIFY(!read.error.isEmpty());
    // The other formats still go to the toolkit's decoders.
    QCOMPARE(
            reader.read(fixture("good.png", encoded(makePicture(QSize(4, 4)), "png"))).image.size(),
            QSize(4, 4));
}

// A JPEG cut short loads as far as it goes, its decoder's warning kept with the read; asked
// for complete pictures only, it gives none and the warning is why.
void tst_Reader::truncatedJpeg()
{
    const QImage picture = makePicture(QSize(300, 200), Pattern::PhotoLike, 1);
    const QByteArray jpeg = encoded(picture, "jpeg");
    const QString file = fixture("cut.jpg", jpeg.left(jpeg.size() / 2));

    const PictureReader::Result partial = PictureReader().read(file);
    QCOMPARE(partial.image.size(), picture.size());
    QVERIFY(partial.error.isEmpty());
    QVERIFY2(partial.notes.join('\n').contains("Corrupt JPEG data"),
             qPrintable(partial.notes.join('\n')));

    PictureReader complete;
    complete.setCompleteOnly(true);
    const PictureReader::Result refused = complete.read(file);
    QVERIFY(refused.image.isNull());
    QVERIFY2(refused.error.startsWith("cut short"), qPrintable(refused.error));
    QCOMPARE(complete.read(fixture("whole.jpg", jpeg)).image.size(), picture.size());
}

void tst_Reader::cutShort_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kept");
    QTest::addColumn<Shown>("shown");

    const QImage picture = makePicture(QSize(120, 90), Pattern::PhotoLike, 5);
    // A name, the whole file, whether it is text, which ends with a line break that holds no
    // pixel, and what the toolkit gives of it cut short: libjpeg patches up some cuts and not
    // others.
    QList<std::tuple<QByteArray, QByteArray, bool, Shown>> files;
    for (const char *format : {"png", "ppm", "pgm", "pbm", "xpm", "tiff", "webp"}) {
        if (QImageWriter::supportedImageFormats().contains(format))
            files.append({format, encoded(picture, format), QByteArray(format) == "xpm",
                          Shown::Nothing});
    }
    files.append({"JPEG", encoded(picture, "jpeg"), false, Shown::Either});
    files.append({"progressive JPEG", progressiveJpeg(picture), false, Shown::Either});
    files.append({"BMP", encoded(picture, "bmp"), false, Shown::InPart});
    files.append({"BMP in runs", runLengthBmp(picture), false, Shown::InPart});
    files.append({"GIF", gif(picture), false, Shown::InPart});
    files.append({"XBM", encoded(picture, "xbm"), true, Shown::InPart});
    files.append({"TIFF, directory first", tiffDirectoryFirst(picture), false, Shown::Nothing});
    files.append({"plain PBM", plainPbm(picture), true, Shown::Nothing});
    files.append({"plain PPM", plainPpm(picture), true, Shown::Nothing});
    for (const auto &[name, bytes, text, shown] : files) {
        QVERIFY2(!bytes.isEmpty(), name.constData());
        for (int percent : {10, 50, 90}) {
            const int kept = int(bytes.size() * percent / 100);
            QTest::addRow("%s, %d%%", name.constData(), percent) << bytes << kept << shown;
        }
        if (!text)
            QTest::addRow("%s, a byte short", name.constData())
                    << bytes << int(bytes.size() - 1) << shown;
    }
}

// A picture cut short anywhere is refused as such when only complete ones are asked for; the
// game is shown what the toolkit decodes of it, or told why there is nothing, in plain words.
void tst_Reader::cutShort()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, kept);
    QFETCH(Shown, shown);

    PictureReader complete;
    complete.setCompleteOnly(true);
    const QSize size(120, 90);
    QCOMPARE(complete.read(fixture("whole", bytes)).image.size(), size);
    const QString file = fixture("cut", bytes.left(kept));
    const PictureReader::Result refused = complete.read(file);
    QVERIFY(refused.image.isNull());
    QVERIFY2(refused.error.startsWith("cut short"), qPrintable(refused.error));

    const PictureReader::Result game = PictureReader().read(file);
    if (shown != Shown::Either)
        QCOMPARE(game.image.isNull(), shown == Shown::Nothing);
    if (game.image.isNull()) {
        QVERIFY2(!game.error.isEmpty() && !game.error.contains("Unable"), qPrintable(game.error));
    } else {
        QCOMPARE(game.image.size(), size);
    }
}

void tst_Reader::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");

    for (const NamedFile &sample : formatSamples())
        QTest::newRow(qPrintable(sample.name)) << sample.bytes;
}

// Hundreds of damaged copies of a picture, read as the game and as the companion read: none
// crashes or hangs the reader, and each that gives no picture says why in words of its own,
// with nothing on the terminal.
void tst_Reader::damagedFiles()
{
    QFETCH(QByteArray, bytes);

    HangWatchdog watchdog(60, {}, QTest::currentDataTag());
    PictureReader game;
    PictureReader complete;
    complete.setCompleteOnly(true);
    QCOMPARE(complete.read(fixture("whole", bytes)).image.size(), QSize(72, 48));
    const QString file = path("damaged");
    for (quint32 seed = 0; seed < 200; ++seed) {
        QVERIFY(writeFile(file, damaged(bytes, seed)));
        for (const PictureReader *reader : {&game, &complete}) {
            const PictureReader::Result read = reader->read(file);
            if (!read.image.isNull())
                continue;
            QVERIFY2(!read.error.isEmpty() && !read.error.contains("Unable to read image data")
                             && !read.error.contains("its decoder failed"),
                     qPrintable(QString("seed %1: %2").arg(seed).arg(read.error)));
        }
    }
    QVERIFY(!watchdog.hasFired());
}

// A picture the process has no room for is refused for that, not as damaged data: the child
// that reads it may take little more address space than it holds. The address sanitizer
// reserves far more than any such limit leaves and ends a process whose allocation fails, so
// under it there is nothing to try.
void tst_Reader::notEnoughMemory()
{
#if !defined(__SANITIZE_ADDRESS__)
    const QString file = fixture("large.png", encoded(makePicture(QSize(5000, 5000)), "png"));
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        struct rlimit limit;
        ::getrlimit(RLIMIT_AS, &limit);
        QFile status("/proc/self/statm");
        status.open(QIODevice::ReadOnly);
        const qint64 pages = status.readAll().split(' ').value(0).toLongLong();
        limit.rlim_cur = rlim_t(pages * ::sysconf(_SC_PAGESIZE) + (qint64(24) << 20));
        ::setrlimit(RLIMIT_AS, &limit);
        const PictureReader::Result read = PictureReader().read(file);
        ::_exit(read.image.isNull() && read.error == "not enough memory to read it" ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
#endif
}

// Reads on many threads at once each keep their own decoder's messages.
void tst_Reader::warningsStayWithTheirRead()
{
    const QByteArray jpeg = encoded(makePicture(QSize(300, 200), Pattern::PhotoLike, 1), "jpeg");
    const QString cut = fixture("cut.jpg", jpeg.left(jpeg.size() / 2));
    const QString whole = fixture("whole.jpg", jpeg);
    QStringList paths;
    for (int i = 0; i < 64; ++i)
        paths.append(i % 2 ? cut : whole);
    PictureReader reader;
    reader.setCompleteOnly(true);
    const QList<PictureReader::Result> reads = QtConcurrent::blockingMapped(
            paths, [&reader](const QString &file) { return reader.read(file); });
    for (int i = 0; i < reads.size(); ++i) {
        QCOMPARE(reads.at(i).image.isNull(), paths.at(i) == cut);
        QCOMPARE(reads.at(i).error.isEmpty(), paths.at(i) == whole);
    }
}

// The size is chosen from the picture turned upright, and decoded at before it is turned.
void tst_Reader::scaledBeforeDecoding()
{
    const QList<OrientedPhoto> photos = orientedPhotos();
    const OrientedPhoto &turned = photos.at(7); // orientation 6, a quarter turn
    QCOMPARE(turned.uprightSize, QSize(64, 96));
    QList<QSize> asked;
    PictureReader reader;
    reader.setScaledSize([&asked](const QSize &upright) {
        asked.append(upright);
        return upright / 2;
    });
    const PictureReader::Result read = reader.read(fixture("turned.jpg", turned.bytes));
    QCOMPARE(asked, QList<QSize>{QSize(64, 96)});
    QCOMPARE(read.image.size(), QSize(32, 48));
    const QString mismatch = uprightMismatch(read.image, turned);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// More pixels than asked for are refused before anything is decoded, however small the
// picture is asked for.
void tst_Reader::mostPixels()
{
    HangWatchdog watchdog(30);
    const QByteArray jpeg = progressiveJpeg(makePicture(QSize(120, 90), Qt::darkBlue));
    const QString file = fixture("vast.jpg", jpegDeclaring(jpeg, QSize(46000, 46000)));
    PictureReader reader;
    reader.setScaledSize([](const QSize &) { return QSize(100, 100); });
    reader.setMaximumPixels(100000000);
    const PeakMemory memory;
    const PictureReader::Result read = reader.read(file);
    const qint64 rise = memory.rise();
    QVERIFY(read.image.isNull());
    QVERIFY2(read.error.contains("46000x46000"), qPrintable(read.error));
    QVERIFY2(rise < slack, qPrintable(QString("%1 MB at the peak").arg(rise >> 20)));
    QCOMPARE(reader.read(fixture("small.jpg", jpeg)).image.size(), QSize(100, 100));
}

QTEST_MAIN(tst_Reader)
#include "tst_reader.moc"
