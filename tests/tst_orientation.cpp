#include "canvasWidget.h"
#include "vepra.h"
#include "vepratest.h"

#include <QAction>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The stored picture: landscape, one colour, with a red block in its top-left corner and a
// blue one in its top-right corner. Where the two blocks land tells every one of the eight
// orientations apart; blocks on 16-pixel boundaries keep JPEG's colour blocks from bleeding.
const QSize storedSize(96, 64);
const int markSide = 16;
const QColor background(60, 160, 60);
const QColor red(220, 30, 30);
const QColor blue(30, 30, 220);

QImage storedPicture()
{
    QImage image = VepraTest::makePicture(storedSize, background);
    for (int y = 0; y < markSide; ++y) {
        for (int x = 0; x < markSide; ++x) {
            image.setPixelColor(x, y, red);
            image.setPixelColor(storedSize.width() - markSide + x, y, blue);
        }
    }
    return image;
}

QByteArray encodedStored(const char *format)
{
    const QByteArray bytes = VepraTest::encoded(storedPicture(), format, 95);
    if (bytes.isEmpty())
        qFatal("cannot encode %s", format);
    return bytes;
}

QByteArray tagged(int orientation, QDataStream::ByteOrder order = QDataStream::LittleEndian)
{
    return VepraTest::jpegWithOrientation(storedPicture(), orientation, order);
}

QPoint markCentre(Qt::Corner corner, const QSize &size)
{
    const int left = markSide / 2;
    const int right = size.width() - markSide / 2;
    const int top = markSide / 2;
    const int bottom = size.height() - markSide / 2;
    switch (corner) {
    case Qt::TopLeftCorner:
        return QPoint(left, top);
    case Qt::TopRightCorner:
        return QPoint(right, top);
    case Qt::BottomLeftCorner:
        return QPoint(left, bottom);
    case Qt::BottomRightCorner:
        return QPoint(right, bottom);
    }
    return QPoint();
}

bool similar(const QColor &actual, const QColor &expected)
{
    const int tolerance = 40;
    return qAbs(actual.red() - expected.red()) <= tolerance
            && qAbs(actual.green() - expected.green()) <= tolerance
            && qAbs(actual.blue() - expected.blue()) <= tolerance;
}

struct Fixture
{
    QString fileName;
    QByteArray bytes;
    QSize uprightSize;
    Qt::Corner redCorner;
    Qt::Corner blueCorner;
};

// Orientation N says how the stored pixels are turned for display: 2 mirrors left to right,
// 3 turns half round, 4 mirrors top to bottom, 5 mirrors along the main diagonal, 6 turns a
// quarter clockwise, 7 mirrors along the other diagonal, 8 turns a quarter anticlockwise.
QList<Fixture> fixtures()
{
    const QSize landscape = storedSize;
    const QSize portrait = storedSize.transposed();
    const auto withTag = [](int orientation) { return QString("orientation %1").arg(orientation); };
    return {
            {"plain.jpg", encodedStored("JPEG"), landscape, Qt::TopLeftCorner, Qt::TopRightCorner},
            {"plain.png", encodedStored("PNG"), landscape, Qt::TopLeftCorner, Qt::TopRightCorner},
            {withTag(1), tagged(1), landscape, Qt::TopLeftCorner, Qt::TopRightCorner},
            {withTag(2), tagged(2), landscape, Qt::TopRightCorner, Qt::TopLeftCorner},
            {withTag(3), tagged(3), landscape, Qt::BottomRightCorner, Qt::BottomLeftCorner},
            {withTag(4), tagged(4), landscape, Qt::BottomLeftCorner, Qt::BottomRightCorner},
            {withTag(5), tagged(5), portrait, Qt::TopLeftCorner, Qt::BottomLeftCorner},
            {withTag(6), tagged(6), portrait, Qt::TopRightCorner, Qt::BottomRightCorner},
            {withTag(7), tagged(7), portrait, Qt::BottomRightCorner, Qt::TopRightCorner},
            {withTag(8), tagged(8), portrait, Qt::BottomLeftCorner, Qt::TopLeftCorner},
            // Phones of one large maker write their metadata big-endian.
            {"orientation 6, big-endian", tagged(6, QDataStream::BigEndian), portrait,
             Qt::TopRightCorner, Qt::BottomRightCorner},
            {"orientation 8, big-endian", tagged(8, QDataStream::BigEndian), portrait,
             Qt::BottomLeftCorner, Qt::TopLeftCorner},
    };
}

} // namespace

Q_DECLARE_METATYPE(Fixture)

using namespace VepraTest;

class tst_Orientation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void upright_data();
    void upright();

private:
    void checkShown(const QSignalSpy &resizeRequests, const QSize &uprightSize,
                    Qt::Corner redCorner, Qt::Corner blueCorner);

    ScratchSettings settings;
    QTemporaryDir dir;
    std::unique_ptr<Vepra> window;
    CanvasWidget *canvas = nullptr;
};

// Checks that the picture just made current was fitted and, once cleared, painted upright.
void tst_Orientation::checkShown(const QSignalSpy &resizeRequests, const QSize &uprightSize,
                                 Qt::Corner redCorner, Qt::Corner blueCorner)
{
    QCOMPARE(resizeRequests.size(), 1);
    const QList<QVariant> request = resizeRequests.first();
    QCOMPARE(QSize(request.at(0).toInt(), request.at(1).toInt()), uprightSize);
    QTRY_COMPARE(canvas->size(), uprightSize);

    entryOf(*window, "Clear")->trigger();
    const QImage shown = canvas->grab().toImage();
    QCOMPARE(shown.size(), uprightSize);

    for (Qt::Corner corner :
         {Qt::TopLeftCorner, Qt::TopRightCorner, Qt::BottomLeftCorner, Qt::BottomRightCorner}) {
        const QPoint point = markCentre(corner, uprightSize);
        QColor expected = background;
        if (corner == redCorner)
            expected = red;
        else if (corner == blueCorner)
            expected = blue;
        const QColor actual = shown.pixelColor(point);
        QVERIFY2(similar(actual, expected),
                 qPrintable(QString("at (%1, %2): %3, expected %4")
                                    .arg(point.x())
                                    .arg(point.y())
                                    .arg(actual.name(), expected.name())));
    }
    QVERIFY(similar(shown.pixelColor(uprightSize.width() / 2, uprightSize.height() / 2),
                    background));
}

void tst_Orientation::initTestCase()
{
    QVERIFY(settings.isValid());
    QVERIFY(dir.isValid());
    QVERIFY(QImageReader::supportedImageFormats().contains("jpeg"));
}

void tst_Orientation::init()
{
    failOnOtherWarnings();
    window = shownWindow();
    QVERIFY(window);
    canvas = canvasOf(*window);
    QVERIFY(canvas);
}

void tst_Orientation::cleanup()
{
    window.reset();
    canvas = nullptr;
}

void tst_Orientation::upright_data()
{
    QTest::addColumn<QList<Fixture>>("photos");
    // Whether the photos come in through the directory dialog, as from a camera's folder, or
    // are added one by one.
    QTest::addColumn<bool>("folder");

    const QList<Fixture> all = fixtures();
    for (const Fixture &fixture : all)
        QTest::newRow(qPrintable(fixture.fileName)) << QList<Fixture>{fixture} << false;
    QTest::newRow("folder of photos") << all << true;
}

void tst_Orientation::upright()
{
    QFETCH(QList<Fixture>, photos);
    QFETCH(bool, folder);

    if (folder) {
        QDir photoDir(dir.path());
        QVERIFY(photoDir.mkpath("photos"));
        QVERIFY(photoDir.cd("photos"));
        // Numbered names keep the directory listing in the order of the table.
        for (int i = 0; i < photos.size(); ++i) {
            const QString suffix = photos.at(i).fileName.endsWith(".png") ? "png" : "jpg";
            const QString name = QString("%1.%2").arg(i, 2, 10, QChar('0')).arg(suffix);
            QVERIFY(writeFile(photoDir.filePath(name), photos.at(i).bytes));
        }

        // The answerer never leaves a dialog open; the watchdog ends a run that hangs anyway.
        HangWatchdog watchdog(60);
        watchdog.setContext("the directory dialog");
        const QStringList dialogs
                = answering([&](QWidget *modal) { typePathAndAccept(modal, photoDir.path()); },
                            [&] { entryOf(*window, "Add directory")->trigger(); });
        QCOMPARE(dialogs, QStringList("Open directory"));
    } else {
        // The tagged files have no suffix, so the reader has to go by their contents.
        for (const Fixture &photo : std::as_const(photos)) {
            const QString path = dir.filePath(QString(photo.fileName).replace(' ', '-'));
            QVERIFY(writeFile(path, photo.bytes));
            canvas->addImage(path);
        }
    }

    for (int i = 0; i < photos.size(); ++i) {
        const Fixture &photo = photos.at(i);
        QSignalSpy resizeRequests(canvas, &CanvasWidget::resizeRequest);
        entryOf(*window, i == 0 ? "Start" : "Next")->trigger();
        checkShown(resizeRequests, photo.uprightSize, photo.redCorner, photo.blueCorner);
        if (QTest::currentTestFailed()) {
            qInfo("while showing %s", qPrintable(photo.fileName));
            return;
        }
    }
}

QTEST_MAIN(tst_Orientation)
#include "tst_orientation.moc"
