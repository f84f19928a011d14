/*
 * Checks how stepping through a picture list moves the current position and what the canvas and
 * window then show. The tests fill a window's canvas, fire its menu entries or call the canvas
 * directly, and compare the emitted size and status requests, the status label and grabbed pixels
 * with known values. Each picture has its own size and plain colour, so either one identifies the
 * picture on show. The picture set is written once in initTestCase() and shared; windows and spies
 * belong to a single test run.
 */
#include "canvasWidget.h"
#include "vepra.h"
#include "vepratest.h"

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace VepraTest;

namespace {

bool showsBackgroundOnly(CanvasWidget *canvas)
{
    return grabbed(*canvas) == blank(*canvas);
}

// Without a request this returns the invalid size -1x-1, which differs from the 0x0 that
// nullPictures() expects, so a missing request cannot pass for a null picture's.
QSize sizeOf(const QSignalSpy &resizes)
{
    return resizes.isEmpty() ? QSize() : requestedSize(resizes.last());
}

// Serves as the callback that answering() gets in emptyList(). A failed check returns from this
// function alone, before the click, so the box is then not dismissed here.
void answerWarning(QWidget *modal)
{
    auto *box = qobject_cast<QMessageBox *>(modal);
    QVERIFY(box);
    QCOMPARE(box->parentWidget(), nullptr);
    QCOMPARE(box->text(), QString("No images inserted"));
    QCOMPARE(box->icon(), QMessageBox::Warning);
    QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    // standardButtons() reports standard buttons only; the count also rules out an extra custom
    // one.
    QCOMPARE(box->buttons().size(), 1);
    box->button(QMessageBox::Ok)->click();
}

} // namespace

// Each test slot builds its own Vepra window, so position and list start afresh for every data
// row. The picture files and the lists describing them are filled before the first test and only
// read afterwards.
class tst_Navigation : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void emptyList_data();
    void emptyList();
    void steps_data();
    void steps();
    void growthWhileLastIsCurrent();
    void nullPictures_data();
    void nullPictures();
    void emissionOrder_data();
    void emissionOrder();

private:
    // Appends the first count pictures straight to the canvas, without a dialog. The count must
    // not exceed the six that initTestCase() writes, since at() does not tolerate an index past
    // the end.
    void addPictures(const Vepra &window, int count);

    // Owns the files behind m_paths and removes them when the test object is destroyed, so the
    // paths hold for every test.
    QTemporaryDir m_pictures;
    // This list and the next two run in parallel: index i describes one picture, which the status
    // text calls i + 1 if the pictures were added in order.
    QStringList m_paths;
    QList<QSize> m_sizes;
    QList<QColor> m_colors;
};

void tst_Navigation::initTestCase()
{
    QVERIFY(m_pictures.isValid());
    for (int i = 0; i < 6; ++i) {
        // Width and height stay multiples of 8, such as 264x248 for i = 3, and steps() relies on
        // the size request matching the picture exactly.
        const QSize size(240 + 8 * i, 200 + 16 * i);
        // The trip through rgb() turns the HSV colour into an RGB one. QColor's comparison takes
        // the colour model into account, so an HSV value would not equal a colour read from an
        // image.
        const QColor color(QColor::fromHsv(60 * i, 200, 220).rgb());
        const QString path = m_pictures.filePath(QString("%1.png").arg(i + 1));
        QVERIFY(writePicture(path, size, color));
        m_paths.append(path);
        m_sizes.append(size);
        m_colors.append(color);
    }
}

void tst_Navigation::addPictures(const Vepra &window, int count)
{
    for (int i = 0; i < count; ++i)
        canvasOf(window)->addImage(m_paths.at(i));
}

void tst_Navigation::emptyList_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<int>("rounds");
    // Pictures added afterwards; Next then shows the second, as the position did not move.
    QTest::addColumn<int>("added");

    QTest::newRow("Start warns") << "Start" << QStringList("Warning") << 2 << 3;
    // Two added pictures make a moved position visible: had the entry shifted it by one either
    // way, the later next() would land on 1/2 instead of 2/2.
    QTest::newRow("Next") << "Next" << QStringList() << 1 << 2;
    QTest::newRow("Previous") << "Previous" << QStringList() << 1 << 2;
}

void tst_Navigation::emptyList()
{
    QFETCH(QString, entry);
    QFETCH(QStringList, dialogs);
    QFETCH(int, rounds);
    QFETCH(int, added);

    Vepra window;
    CanvasWidget *canvas = canvasOf(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy resizes(canvas, &CanvasWidget::resizeRequest);
    QSignalSpy statuses(canvas, &CanvasWidget::statusRequest);

    // An empty function goes with the rows that expect no dialog; the comparison below then
    // requires that none was seen.
    const std::function<void(QWidget *)> answer = dialogs.isEmpty() ? nullptr : answerWarning;
    // The second round for Start shows that the warning comes again and that dismissing it left no
    // state behind.
    for (int round = 0; round < rounds; ++round) {
        QCOMPARE(answering(answer, [&] { entryOf(window, entry)->trigger(); }), dialogs);
        QCOMPARE(resizes.size(), 0);
        QCOMPARE(statuses.size(), 0);
        QCOMPARE(statusLabelOf(window)->text(), QString("Ready."));
        QVERIFY(showsBackgroundOnly(canvas));
        // QWIDGETSIZE_MAX is Qt's default limit, so this shows that the window was not pinned to a
        // size while the list was empty.
        QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    }

    addPictures(window, added);
    canvas->next();
    QCOMPARE(statusLabelOf(window)->text(), QString("Image 2/%1").arg(added));
}

void tst_Navigation::steps_data()
{
    QTest::addColumn<int>("pictures");
    QTest::addColumn<QStringList>("entries");
    // Expected positions count from 1, one per entry, as in the status text. A fresh canvas stands
    // at 1 even before Start, so with three pictures a lone Next gives 2 and a lone Previous wraps
    // to 3.
    QTest::addColumn<QList<int>>("positions");

    const QString start = "Start";
    const QString next = "Next";
    const QString prev = "Previous";
    QTest::newRow("start") << 3 << QStringList({start}) << QList<int>({1});
    QTest::newRow("next wraps to the first")
            << 3 << QStringList({start, next, next, next}) << QList<int>({1, 2, 3, 1});
    QTest::newRow("previous wraps to the last")
            << 3 << QStringList({start, prev, prev, prev}) << QList<int>({1, 3, 2, 1});
    QTest::newRow("next before any start") << 3 << QStringList({next}) << QList<int>({2});
    QTest::newRow("previous before any start") << 3 << QStringList({prev}) << QList<int>({3});
    QTest::newRow("two pictures, next first")
            << 2 << QStringList({next, next}) << QList<int>({2, 1});
    QTest::newRow("one picture") << 1 << QStringList({start, next, prev, next, prev})
                                 << QList<int>({1, 1, 1, 1, 1});
    QTest::newRow("one picture, previous first")
            << 1 << QStringList({prev, next}) << QList<int>({1, 1});
    QTest::newRow("start goes back to the first")
            << 4 << QStringList({next, next, start}) << QList<int>({2, 3, 1});
    QTest::newRow("start while the first is current")
            << 3 << QStringList({start, start}) << QList<int>({1, 1});
    QTest::newRow("back and forth") << 6 << QStringList({prev, prev, next, next, next, prev})
                                    << QList<int>({6, 5, 6, 1, 2, 1});
}

void tst_Navigation::steps()
{
    QFETCH(int, pictures);
    QFETCH(QStringList, entries);
    QFETCH(QList<int>, positions);

    Vepra window;
    CanvasWidget *canvas = canvasOf(window);
    addPictures(window, pictures);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The spies come after loading and exposure, so their counts cover the steps alone.
    QSignalSpy resizes(canvas, &CanvasWidget::resizeRequest);
    QSignalSpy statuses(canvas, &CanvasWidget::statusRequest);

    for (int i = 0; i < entries.size(); ++i) {
        const int position = positions.at(i);
        const QString text = QString("Image %1/%2").arg(position).arg(pictures);
        // Uncovered tiles before each step show that the step covers them again.
        canvas->clearMatrices();
        QCOMPARE(answering({}, [&] { entryOf(window, entries.at(i))->trigger(); }), QStringList());
        // Exactly one request of each kind is due per step, even when the position stays the same,
        // as with a single picture.
        QCOMPARE(resizes.size(), i + 1);
        QCOMPARE(statuses.size(), i + 1);
        QCOMPARE(sizeOf(resizes), m_sizes.at(position - 1));
        QCOMPARE(statuses.last().at(0).toString(), text);
        QCOMPARE(statusLabelOf(window)->text(), text);
        QCOMPARE(firstTileColor(canvas), QColor(Qt::white));
        // White above proves the tiles were covered; clearing them now exposes the picture, whose
        // colour tells which one is current.
        canvas->clearMatrices();
        QCOMPARE(firstTileColor(canvas), m_colors.at(position - 1));
    }
}

void tst_Navigation::growthWhileLastIsCurrent()
{
    Vepra window;
    CanvasWidget *canvas = canvasOf(window);
    addPictures(window, 3);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    canvas->start();
    // Previous from the first of three wraps to the third, which makes the last picture current
    // before the list grows.
    canvas->prev();
    QCOMPARE(statusLabelOf(window)->text(), QString("Image 3/3"));

    QSignalSpy resizes(canvas, &CanvasWidget::resizeRequest);
    canvas->addImage(m_paths.at(3));
    canvas->addImage(m_paths.at(4));
    QCOMPARE(resizes.size(), 0);
    // Adding pictures emits no size request and leaves the label alone, so it keeps the old total
    // until the next step.
    QCOMPARE(statusLabelOf(window)->text(), QString("Image 3/3"));

    // The wrap must use the grown list: from 3 the step goes to 4 of 5, not back to 1.
    canvas->next();
    QCOMPARE(statusLabelOf(window)->text(), QString("Image 4/5"));
    QCOMPARE(sizeOf(resizes), m_sizes.at(3));
    canvas->next();
    QCOMPARE(statusLabelOf(window)->text(), QString("Image 5/5"));
    canvas->next();
    QCOMPARE(statusLabelOf(window)->text(), QString("Image 1/5"));
    canvas->prev();
    QCOMPARE(statusLabelOf(window)->text(), QString("Image 5/5"));
    canvas->start();
    QCOMPARE(statusLabelOf(window)->text(), QString("Image 1/5"));
    QCOMPARE(sizeOf(resizes), m_sizes.at(0));
}

void tst_Navigation::nullPictures_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("missing file") << "missing";
    QTest::newRow("text file") << "text";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("directory") << "directory";
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("device") << "device";
}

void tst_Navigation::nullPictures()
{
    QFETCH(QString, kind);

    QTemporaryDir directory;
    QVERIFY(directory.isValid());
    // For the "missing" kind no branch below applies, so nothing exists at this path.
    QString path = directory.filePath("null.png");
    if (kind == "text" || kind == "empty") {
        // The file object goes out of scope with this block, which flushes and closes it before
        // the canvas is given the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == "text")
            file.write("no picture here\n");
    } else if (kind == "directory") {
        QVERIFY(QDir().mkdir(path));
    } else if (kind == "dangling") {
        // The link's target is never created, so the link exists but leads nowhere.
        QVERIFY(QFile::link(directory.filePath("gone.png"), path));
    } else if (kind == "device") {
        path = "/dev/null";
    }

    Vepra window;
    CanvasWidget *canvas = canvasOf(window);
    canvas->addImage(path);
    // A real picture between two null ones tests the change in both directions, and the /3 in the
    // label shows that null pictures keep their place in the list.
    canvas->addImage(m_paths.at(0));
    canvas->addImage(path);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy resizes(canvas, &CanvasWidget::resizeRequest);

    const QList<QSize> sizes = {QSize(0, 0), m_sizes.at(0), QSize(0, 0)};
    for (int position = 1; position <= 3; ++position) {
        if (position == 1)
            canvas->start();
        else
            canvas->next();
        QCOMPARE(statusLabelOf(window)->text(), QString("Image %1/3").arg(position));
        QCOMPARE(resizes.size(), position);
        QCOMPARE(sizeOf(resizes), sizes.at(position - 1));
        if (position == 2)
            QCOMPARE(firstTileColor(canvas), QColor(Qt::white));
        else
            QVERIFY(showsBackgroundOnly(canvas));
    }
    // Clear and Cover change nothing that a null picture shows.
    canvas->clearMatrices();
    QVERIFY(showsBackgroundOnly(canvas));
    canvas->coverMatrices();
    QVERIFY(showsBackgroundOnly(canvas));
}

void tst_Navigation::emissionOrder_data()
{
    QTest::addColumn<QString>("entry");

    QTest::newRow("Start") << "Start";
    QTest::newRow("Next") << "Next";
    QTest::newRow("Previous") << "Previous";
}

// Records the order of events during one step: size request, then painting, then status request.
// With two pictures and the second current, Start, Next by wrapping, and Previous all lead to the
// first, so one set of expectations serves every row.
void tst_Navigation::emissionOrder()
{
    QFETCH(QString, entry);

    Vepra window;
    CanvasWidget *canvas = canvasOf(window);
    addPictures(window, 2);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The second picture shows, uncovered; each entry now makes the first one current.
    canvas->next();
    canvas->clearMatrices();
    QCOMPARE(firstTileColor(canvas), m_colors.at(1));

    QStringList events;
    // Reading the corner makes the canvas paint as well; the flag keeps those paints out of the
    // event list.
    bool grabbing = false;
    QString textAtResize;
    QColor cornerAtResize;
    QColor cornerAtStatus;
    QString textAtStatus;
    const auto grabCorner = [&] {
        grabbing = true;
        const QColor corner = firstTileColor(canvas);
        grabbing = false;
        return corner;
    };
    connect(canvas, &CanvasWidget::resizeRequest, this, [&] {
        events.append("resize");
        textAtResize = statusLabelOf(window)->text();
        cornerAtResize = grabCorner();
    });
    connect(canvas, &CanvasWidget::statusRequest, this, [&] {
        events.append("status");
        textAtStatus = statusLabelOf(window)->text();
        cornerAtStatus = grabCorner();
    });
    const PaintCounter paints(canvas, [&] {
        if (!grabbing)
            events.append("paint");
    });

    entryOf(window, entry)->trigger();
    // The handlers refer to local variables, while their context object, the test, outlives this
    // function. The locals also die before the window, so the connections must not last until its
    // destruction.
    disconnect(canvas, nullptr, this, nullptr);

    QCOMPARE(events.count("resize"), 1);
    QCOMPARE(events.count("status"), 1);
    // With one request of each kind, first and last fix their places, so any recorded paint must
    // lie between them.
    QCOMPARE(events.first(), QString("resize"));
    QCOMPARE(events.last(), QString("status"));
    QVERIFY2(events.contains("paint"), qPrintable(events.join(' ')));

    // At the size request the new picture is already current but not yet covered, and the
    // label still reads the old position.
    QCOMPARE(textAtResize, QString("Image 2/2"));
    QCOMPARE(cornerAtResize, m_colors.at(0));
    // At the status request the tiles are covered and painted; the label has just taken the
    // new text through its own, earlier connection.
    QCOMPARE(cornerAtStatus, QColor(Qt::white));
    QCOMPARE(textAtStatus, QString("Image 1/2"));
}

QTEST_MAIN(tst_Navigation)
#include "tst_navigation.moc"
