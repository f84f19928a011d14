/*
 * Checks how the window fixes its size to a picture: the canvas is cut to the largest multiple of
 * the chosen grid, and the window's minimum and maximum size both become that plus the space
 * around the canvas. init() measures this space as room before a picture is shown, and the tests
 * expect sizes built from room + canvasSize. Limits are compared straight after a command, whereas
 * real sizes are waited for, since the layout follows through later events.
 */
#include "canvasWidget.h"
#include "vepra.h"
#include "vepratest.h"

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

using namespace VepraTest;

class tst_Fit : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fit_data();
    void fit();
    void fitRequestOutOfRange_data();
    void fitRequestOutOfRange();
    void nullPictureThenRealOne();
    void gridEntries_data();
    void gridEntries();
    void gridChangeWaitsForNextPicture();
    void resizableUntilFirstFit();
    void navigationsInARow_data();
    void navigationsInARow();
    void fitBeforeShown_data();
    void fitBeforeShown();

private:
    QString picture(const QSize &size);
    void chooseGrid(int size);
    void addPicture(const QSize &size);

    QTemporaryDir dir;
    // Height the window needs beyond the canvas; the width is zero because the canvas spans the
    // window.
    QSize room;
};

// An empty size stands for a file that does not exist, which loads as a null picture.
QString tst_Fit::picture(const QSize &size)
{
    // A default QSize() is -1 by -1 and so counts as empty, which lets a table of sizes include a
    // null picture.
    if (size.isEmpty())
        return dir.filePath("missing.png");
    const QString path = dir.filePath(QString("%1x%2.png").arg(size.width()).arg(size.height()));
    return pictureFile(path, makePicture(size));
}

void tst_Fit::chooseGrid(int size)
{
    entryOf(*window, QString("%1x%1").arg(size))->trigger();
}

void tst_Fit::addPicture(const QSize &size)
{
    canvas->addImage(picture(size));
}

void tst_Fit::initTestCase()
{
    QVERIFY(dir.isValid());
}

void tst_Fit::init()
{
    failOnOtherWarnings();
    QVERIFY(showWindow());
    // Pending layout events have to run before the heights are read, and the reading has to come
    // before a test fits the window.
    QCoreApplication::processEvents();
    room = QSize(0, window->height() - canvas->height());
    QVERIFY(room.height() > 0);
}

void tst_Fit::cleanup()
{
    closeWindow();
}

void tst_Fit::fit_data()
{
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<int>("grid");
    QTest::addColumn<QSize>("canvasSize");

    QTest::newRow("803x597, 8") << QSize(803, 597) << 8 << QSize(800, 592);
    QTest::newRow("803x597, 6") << QSize(803, 597) << 6 << QSize(798, 594);
    QTest::newRow("803x597, 4") << QSize(803, 597) << 4 << QSize(800, 596);
    QTest::newRow("multiples of 8") << QSize(640, 480) << 8 << QSize(640, 480);
    QTest::newRow("multiples of 6") << QSize(600, 360) << 6 << QSize(600, 360);
    QTest::newRow("multiples of 4") << QSize(404, 300) << 4 << QSize(404, 300);
    QTest::newRow("larger than the start") << QSize(1203, 901) << 8 << QSize(1200, 896);
    QTest::newRow("one above a multiple") << QSize(97, 49) << 6 << QSize(96, 48);
    // 47 / 8 is 5, so the height becomes 40; the cut goes down even when the next multiple is one
    // pixel away.
    QTest::newRow("one below a multiple") << QSize(95, 47) << 8 << QSize(88, 40);
    // 5 / 6 is 0: no full row fits, and the canvas height is expected to be 0.
    QTest::newRow("lower than the grid") << QSize(300, 5) << 6 << QSize(300, 0);
    QTest::newRow("as high as the grid") << QSize(300, 4) << 4 << QSize(300, 4);
}

void tst_Fit::fit()
{
    QFETCH(QSize, pictureSize);
    QFETCH(int, grid);
    QFETCH(QSize, canvasSize);

    chooseGrid(grid);
    addPicture(pictureSize);
    entryOf(*window, "Start")->trigger();

    QCOMPARE(window->minimumSize(), room + canvasSize);
    QCOMPARE(window->maximumSize(), room + canvasSize);
    QTRY_COMPARE(window->size(), room + canvasSize);
    if (canvasSize.height() > 0)
        QTRY_COMPARE(canvas->size(), canvasSize);
}

// No picture is this large, but the slot is public.
void tst_Fit::fitRequestOutOfRange_data()
{
    QTest::addColumn<QSize>("request");
    QTest::addColumn<int>("grid");
    QTest::addColumn<QSize>("canvasSize");

    // The toolkit reads QWIDGETSIZE_MAX as no limit, so a window is fixed to one pixel less.
    const int largest = QWIDGETSIZE_MAX - 1;
    // The request is limited first and then cut to the grid: largest is 16777214, and largest / 8
    // * 8 is 16777208.
    QTest::newRow("INT_MAX high") << QSize(800, INT_MAX) << 8 << QSize(800, largest / 8 * 8);
    QTest::newRow("INT_MAX wide") << QSize(INT_MAX, 600) << 6 << QSize(largest / 6 * 6, 600);
    QTest::newRow("INT_MAX both") << QSize(INT_MAX, INT_MAX) << 4
                                  << QSize(largest / 4 * 4, largest / 4 * 4);
    QTest::newRow("largest widget")
            << QSize(largest, largest) << 8 << QSize(largest / 8 * 8, largest / 8 * 8);
    // Negative requests count as zero, leaving a window of just room.
    QTest::newRow("INT_MIN") << QSize(INT_MIN, INT_MIN) << 8 << QSize(0, 0);
}

void tst_Fit::fitRequestOutOfRange()
{
    QFETCH(QSize, request);
    QFETCH(int, grid);
    QFETCH(QSize, canvasSize);

    // Shown, a window this large would want a backing store as large.
    window->hide();
    chooseGrid(grid);
    window->resizeCanvas(request.width(), request.height());
    // Adding room can pass the limit again, so the sum is capped a second time. When room is
    // taller than 6 pixels, 16777208 plus room ends at 16777214.
    const QSize expected
            = (room + canvasSize).boundedTo(QSize(QWIDGETSIZE_MAX - 1, QWIDGETSIZE_MAX - 1));
    QCOMPARE(window->minimumSize(), expected);
    QCOMPARE(window->maximumSize(), expected);
}

void tst_Fit::nullPictureThenRealOne()
{
    // The null picture comes first, so Start fixes the window with no canvas height and Next has
    // to grow it again from there.
    addPicture(QSize());
    addPicture(QSize(803, 597));
    entryOf(*window, "Start")->trigger();
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QTRY_COMPARE(window->height(), room.height());

    entryOf(*window, "Next")->trigger();
    // No grid was chosen, so this size also depends on 8x8 being the starting grid; 6x6 would give
    // 798x594.
    QTRY_COMPARE(window->size(), room + QSize(800, 592));
    QTRY_COMPARE(canvas->size(), QSize(800, 592));
}

void tst_Fit::gridEntries_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("chosen");

    for (const char *how : {"trigger", "key", "invoke"}) {
        // Choosing the grid already in use is included: its entry must stay checked and the canvas
        // must still repaint.
        for (int before : {4, 6, 8}) {
            for (int chosen : {4, 6, 8}) {
                QTest::addRow("%s %d after %d", how, chosen, before)
                        << QString(how) << before << chosen;
            }
        }
    }
}

void tst_Fit::gridEntries()
{
    QFETCH(QString, how);
    QFETCH(int, before);
    QFETCH(int, chosen);

    addPicture(QSize(480, 480));
    entryOf(*window, "Start")->trigger();
    QTRY_COMPARE(canvas->size(), QSize(480, 480));
    chooseGrid(before);
    const QSize windowSize = window->size();
    const QString status = statusLabelOf(*window)->text();
    PaintCounter paints(canvas);

    if (how == "trigger") {
        chooseGrid(chosen);
    } else if (how == "key") {
        // A shortcut reaches its entry only in the active window, so the key is sent after
        // activation.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key(Qt::Key_0 + chosen));
    } else {
        // Builds the slot names set4, set6 and set8; invokeMethod() returns false when no such
        // slot can be called.
        QVERIFY(QMetaObject::invokeMethod(window.get(), qPrintable(QString("set%1").arg(chosen))));
    }

    QCOMPARE(entryOf(*window, "4x4")->isChecked(), chosen == 4);
    QCOMPARE(entryOf(*window, "6x6")->isChecked(), chosen == 6);
    QCOMPARE(entryOf(*window, "8x8")->isChecked(), chosen == 8);
    QVERIFY(paints.count() > 0);
    // Runs pending events first, so that a resize posted by the grid change would show in the
    // comparison.
    QCoreApplication::processEvents();
    QCOMPARE(window->size(), windowSize);
    QCOMPARE(statusLabelOf(*window)->text(), status);
}

void tst_Fit::gridChangeWaitsForNextPicture()
{
    addPicture(QSize(803, 597));
    entryOf(*window, "Start")->trigger();
    QTRY_COMPARE(canvas->size(), QSize(800, 592));

    chooseGrid(6);
    QCoreApplication::processEvents();
    QCOMPARE(canvas->size(), QSize(800, 592));
    QCOMPARE(window->size(), room + QSize(800, 592));

    // With a single picture Next comes back to it, and this new fit uses 6: 6 * 133 by 6 * 99.
    entryOf(*window, "Next")->trigger();
    QTRY_COMPARE(canvas->size(), QSize(798, 594));
    QCOMPARE(window->size(), room + QSize(798, 594));
}

void tst_Fit::resizableUntilFirstFit()
{
    QVERIFY(window->minimumSize() != window->maximumSize());
    window->resize(700, 500);
    QTRY_COMPARE(window->size(), QSize(700, 500));

    addPicture(QSize(400, 320));
    entryOf(*window, "Start")->trigger();
    QTRY_COMPARE(window->size(), room + QSize(400, 320));
    QCOMPARE(window->minimumSize(), window->size());
    QCOMPARE(window->maximumSize(), window->size());
    // Equal minimum and maximum sizes hold the window, so the same request that worked before the
    // fit now has no effect.
    window->resize(700, 500);
    QCoreApplication::processEvents();
    QCOMPARE(window->size(), room + QSize(400, 320));
}

void tst_Fit::navigationsInARow_data()
{
    QTest::addColumn<QList<QSize>>("pictures");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QSize>("canvasSize");

    const QList<QSize> pictures = {QSize(803, 597), QSize(200, 120), QSize(1001, 333)};
    QTest::newRow("start, next") << pictures << QStringList{"Start", "Next"} << QSize(200, 120);
    // Previous from the first picture wraps to the last, and 1001x333 is cut to 125 * 8 by 41 * 8.
    QTest::newRow("start, previous")
            << pictures << QStringList{"Start", "Previous"} << QSize(1000, 328);
    QTest::newRow("start, next, next")
            << pictures << QStringList{"Start", "Next", "Next"} << QSize(1000, 328);
    QTest::newRow("start, next, previous")
            << pictures << QStringList{"Start", "Next", "Previous"} << QSize(800, 592);
    QTest::newRow("shrinking twice")
            << QList<QSize>{QSize(1000, 800), QSize(600, 400), QSize(96, 64)}
            << QStringList{"Start", "Next", "Next"} << QSize(96, 64);
    // A picture that failed to load leaves the canvas at its old size for the next fit.
    QTest::newRow("through a null picture")
            << QList<QSize>{QSize(803, 597), QSize(), QSize(200, 120)}
            << QStringList{"Start", "Next", "Next"} << QSize(200, 120);
    QTest::newRow("from a null picture") << QList<QSize>{QSize(), QSize(1001, 333)}
                                         << QStringList{"Start", "Next"} << QSize(1000, 328);
}

void tst_Fit::navigationsInARow()
{
    QFETCH(QList<QSize>, pictures);
    QFETCH(QStringList, steps);
    QFETCH(QSize, canvasSize);

    for (const QSize &size : pictures)
        addPicture(size);
    // No event loop is run here between the steps, so the canvas may still have an earlier size
    // while the next fit is worked out. The final limits must come from the last picture alone.
    for (const QString &step : steps)
        entryOf(*window, step)->trigger();

    QCOMPARE(window->minimumSize(), room + canvasSize);
    QCOMPARE(window->maximumSize(), room + canvasSize);
    QTRY_COMPARE(canvas->size(), canvasSize);
    QCOMPARE(window->size(), room + canvasSize);
}

void tst_Fit::fitBeforeShown_data()
{
    navigationsInARow_data();
}

// Before the window is first shown its layout has not placed the menu bar and status bar.
void tst_Fit::fitBeforeShown()
{
    QFETCH(QList<QSize>, pictures);
    QFETCH(QStringList, steps);
    QFETCH(QSize, canvasSize);

    // A second window beside the one init() showed; room, measured on the shown one, serves as the
    // expected value for this one.
    Vepra hidden;
    CanvasWidget *hiddenCanvas = canvasOf(hidden);
    QVERIFY(hiddenCanvas);
    // addPicture() would fill the fixture's canvas, so the pictures go to the hidden window's
    // canvas directly.
    for (const QSize &size : pictures)
        hiddenCanvas->addImage(picture(size));
    for (const QString &step : steps)
        entryOf(hidden, step)->trigger();
    hidden.show();
    QVERIFY(QTest::qWaitForWindowExposed(&hidden));

    QCOMPARE(hidden.minimumSize(), room + canvasSize);
    QCOMPARE(hidden.maximumSize(), room + canvasSize);
    QTRY_COMPARE(hiddenCanvas->size(), canvasSize);
    QCOMPARE(hidden.size(), room + canvasSize);
}

QTEST_MAIN(tst_Fit)
#include "tst_fit.moc"
