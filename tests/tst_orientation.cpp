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

using namespace VepraTest;

class tst_Orientation : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void upright_data();
    void upright();

private:
    void checkShown(const QSignalSpy &resizeRequests, const OrientedPhoto &photo);

    ScratchSettings settings;
    QTemporaryDir dir;
};

// Checks that the picture just made current was fitted and, once cleared, painted upright.
void tst_Orientation::checkShown(const QSignalSpy &resizeRequests, const OrientedPhoto &photo)
{
    QCOMPARE(resizeRequests.size(), 1);
    QCOMPARE(requestedSize(resizeRequests.first()), photo.uprightSize);
    QTRY_COMPARE(canvas->size(), photo.uprightSize);

    entryOf(*window, "Clear")->trigger();
    const QImage shown = canvas->grab().toImage();
    QCOMPARE(shown.size(), photo.uprightSize);
    const QString mismatch = uprightMismatch(shown, photo);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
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
    QVERIFY(showWindow());
}

void tst_Orientation::cleanup()
{
    closeWindow();
}

void tst_Orientation::upright_data()
{
    QTest::addColumn<QList<OrientedPhoto>>("photos");
    // Whether the photos come in through the directory dialog, as from a camera's folder, or
    // are added one by one.
    QTest::addColumn<bool>("folder");

    const QList<OrientedPhoto> all = orientedPhotos();
    for (const OrientedPhoto &fixture : all)
        QTest::newRow(qPrintable(fixture.name)) << QList<OrientedPhoto>{fixture} << false;
    QTest::newRow("folder of photos") << all << true;
}

void tst_Orientation::upright()
{
    QFETCH(QList<OrientedPhoto>, photos);
    QFETCH(bool, folder);

    if (folder) {
        QDir photoDir(dir.path());
        QVERIFY(photoDir.mkpath("photos"));
        QVERIFY(photoDir.cd("photos"));
        // Numbered names keep the directory listing in the order of the table.
        for (int i = 0; i < photos.size(); ++i) {
            const QString suffix = photos.at(i).name.endsWith(".png") ? "png" : "jpg";
            const QString name = QString("%1.%2").arg(i, 2, 10, QChar('0')).arg(suffix);
            QVERIFY(writeFile(photoDir.filePath(name), photos.at(i).bytes));
        }

        // The answerer never leaves a dialog open; the watchdog ends a run that hangs anyway.
        HangWatchdog watchdog(60, {}, "the directory dialog");
        const QStringList dialogs
                = answering([&](QWidget *modal) { typePathAndAccept(modal, photoDir.path()); },
                            [&] { entryOf(*window, "Add directory")->trigger(); });
        QCOMPARE(dialogs, QStringList("Open directory"));
    } else {
        // The tagged files have no suffix, so the reader has to go by their contents.
        for (const OrientedPhoto &photo : std::as_const(photos)) {
            const QString path = dir.filePath(QString(photo.name).replace(' ', '-'));
            QVERIFY(writeFile(path, photo.bytes));
            canvas->addImage(path);
        }
    }

    for (int i = 0; i < photos.size(); ++i) {
        const OrientedPhoto &photo = photos.at(i);
        QSignalSpy resizeRequests(canvas, &CanvasWidget::resizeRequest);
        entryOf(*window, i == 0 ? "Start" : "Next")->trigger();
        checkShown(resizeRequests, photo);
        if (QTest::currentTestFailed()) {
            qInfo("while showing %s", qPrintable(photo.name));
            return;
        }
    }
}

QTEST_MAIN(tst_Orientation)
#include "tst_orientation.moc"
