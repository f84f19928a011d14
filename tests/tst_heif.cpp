#include "heifdecoder.h"
#include "vepratest.h"

#include <QtTest>

using namespace VepraTest;

namespace {

const QSize patternSize(128, 96);

QImage pattern()
{
    return makePicture(patternSize, Pattern::Varied, 2);
}

QByteArray patternFile(HeifCodec codec)
{
    return heifEncoded(pattern(), codec);
}

// The rotation a file's irot property records, in quarter turns anticlockwise; -1 without one.
int recordedRotation(const QByteArray &heif)
{
    // The property's size and type, then the angle in its low two bits.
    const qsizetype at = heif.indexOf("irot");
    return at < 4 || at + 4 >= heif.size() ? -1 : heif.at(at + 4) & 3;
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

} // namespace

// The HEIF decoder alone, on files that libheif's own encoders write.
class tst_Heif : public QObject
{
    Q_OBJECT

private slots:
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
    void refused_data();
    void refused();
};

void tst_Heif::init()
{
    failOnOtherWarnings();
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
    QTest::newRow("a file type box cut short") << QByteArray("\0\0\0\x18"
                                                             "ftyphe",
                                                             10)
                                               << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void tst_Heif::recognised()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, expected);

    QCOMPARE(HeifDecoder::canDecode(bytes), expected);
}

void tst_Heif::pattern_data()
{
    QTest::addColumn<HeifCodec>("codec");
    QTest::addColumn<QSize>("scaledSize");

    QTest::newRow("HEIC") << HeifCodec::Hevc << QSize();
    QTest::newRow("AVIF") << HeifCodec::Av1 << QSize();
    QTest::newRow("HEIC, at its own size") << HeifCodec::Hevc << patternSize;
    QTest::newRow("HEIC, scaled down") << HeifCodec::Hevc << QSize(64, 48);
    QTest::newRow("AVIF, scaled down") << HeifCodec::Av1 << QSize(96, 72);
}

void tst_Heif::pattern()
{
    QFETCH(HeifCodec, codec);
    QFETCH(QSize, scaledSize);

    const QByteArray bytes = patternFile(codec);
    QVERIFY(!bytes.isEmpty());
    HeifDecoder decoder(bytes);
    QCOMPARE(decoder.size(), patternSize);
    const QImage decoded = decoder.read(scaledSize);
    QVERIFY2(!decoded.isNull(), qPrintable(decoder.errorString()));
    QVERIFY(!decoded.hasAlphaChannel());
    const QImage expected = scaledSize.isValid()
            ? ::pattern().scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            : ::pattern();
    const QString mismatch = likenessMismatch(decoded, expected);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_Heif::upright_data()
{
    QTest::addColumn<OrientedPhoto>("photo");

    const QList<OrientedPhoto> photos = orientedHeifPhotos();
    for (const OrientedPhoto &photo : photos)
        QTest::newRow(qPrintable(photo.name)) << photo;
}

// The size is known upright before decoding, so that a caller scales a portrait photo as one.
void tst_Heif::upright()
{
    QFETCH(OrientedPhoto, photo);

    HeifDecoder decoder(photo.bytes);
    QCOMPARE(decoder.size(), photo.uprightSize);
    const QImage decoded = decoder.read();
    QVERIFY2(!decoded.isNull(), qPrintable(decoder.errorString()));
    QCOMPARE(decoded.size(), photo.uprightSize);
    const QString mismatch = uprightMismatch(decoded, photo);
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
    HeifDecoder decoder(bytes);
    QCOMPARE(decoder.size(), patternSize);
    const QImage decoded = decoder.read();
    QVERIFY2(!decoded.isNull(), qPrintable(decoder.errorString()));
    const QString mismatch = likenessMismatch(decoded, ::pattern());
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void tst_Heif::refused_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // The size known before decoding; invalid when the file is refused before that.
    QTest::addColumn<QSize>("declared");

    const QByteArray heic = patternFile(HeifCodec::Hevc);
    const QByteArray avif = patternFile(HeifCodec::Av1);
    QTest::newRow("HEIC cut short") << heic.left(heic.size() * 2 / 3) << QSize();
    QTest::newRow("AVIF cut short") << avif.left(avif.size() - 40) << QSize();
    QTest::newRow("HEIC cut within its boxes") << heic.left(200) << QSize();
    QTest::newRow("HEIC declaring an enormous size")
            << withDeclaredSize(heic, QSize(30000, 30000)) << QSize(30000, 30000);
    QTest::newRow("HEIC declaring a side beyond every limit")
            << withDeclaredSize(heic, QSize(1000000, 64)) << QSize();
    QTest::newRow("HEIC declaring no size") << withDeclaredSize(heic, QSize(0, 0)) << QSize();
    QTest::newRow("a file type box alone") << fileType("heic", {"mif1", "heic"}) << QSize();
    QTest::newRow("noise after a file type box")
            << fileType("heic", {"mif1", "heic"}) + noise(2000, 5) << QSize();
    QTest::newRow("empty") << QByteArray() << QSize();
}

void tst_Heif::refused()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, declared);

    HeifDecoder decoder(bytes);
    QCOMPARE(decoder.size(), declared);
    QVERIFY(decoder.read().isNull());
    QVERIFY(!decoder.errorString().isEmpty());
}

QTEST_MAIN(tst_Heif)
#include "tst_heif.moc"
