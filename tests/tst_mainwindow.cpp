/*
 * Checks the main window from outside: its state at startup, the menus and their shortcuts, the
 * meta-object layout of window and canvas, and the ways to leave the event loop. A test brings a
 * Vepra window into a known state, acts through a key, a menu entry or a slot, and reads the
 * result from the status text, the check marks of the grid entries and the painted pixels. The
 * three solid pictures written at the start are shared by the tests that need a list. Keys and
 * dialogs depend on order: the window must be active before a key is sent, and the object
 * answering dialogs must exist before one opens.
 */
#include "canvasWidget.h"
#include "vepra.h"
#include "vepratest.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace VepraTest;

namespace {

// The order is 4x4, 6x6, 8x8. All three are returned because the entries belong to no action
// group, so a comparison must also show that the other two are off.
QList<bool> gridChecks(const Vepra &window)
{
    return {entryOf(window, "4x4")->isChecked(), entryOf(window, "6x6")->isChecked(),
            entryOf(window, "8x8")->isChecked()};
}

// What the canvas shows inside its first tile, clear of the outline and the label: "none"
// for the bare background, "covered" for a white tile, "uncovered" for the picture.
QString tilesShown(CanvasWidget *canvas)
{
    // Telling the three cases apart from one pixel works because the test pictures are plain red,
    // green or blue, and so can't be taken for a white tile.
    const QColor corner = firstTileColor(canvas);
    if (corner == canvas->palette().color(QPalette::Window))
        return "none";
    return corner == Qt::white ? "covered" : "uncovered";
}

// The grid size whose first tile outline is painted, on a covered canvas 240 pixels wide.
int paintedGrid(CanvasWidget *canvas)
{
    const QImage image = canvas->grab().toImage();
    // The finest grid has to be tried first. The first inner line lies at x = 30 for 8, 40 for 6
    // and 60 for 4, but an 8x8 grid has a line at 60 too, so starting with 4 would report 8x8 as
    // 4x4. The result is 0 when none of the three columns is black.
    for (int grid : {8, 6, 4}) {
        if (image.pixelColor(240 / grid, 2) == Qt::black)
            return grid;
    }
    return 0;
}

} // namespace

// Rows come from the functions ending in _data, and each test function builds windows of its own,
// so no window state passes from one row to the next. What the tests do share is the picture files
// and the settings held in the members.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startupState();
    void menuBar();
    void menuEntries_data();
    void menuEntries();
    void shortcutKeys_data();
    void shortcutKeys();
    void metaObjectMethods_data();
    void metaObjectMethods();
    void metaObjectShape();
    void slotByIndex_data();
    void slotByIndex();
    void quitEndsEventLoop_data();
    void quitEndsEventLoop();

private:
    // Puts the shared pictures into a window's list without going through a dialog and without
    // starting, so the status stays as it was.
    void addPictures(const Vepra &window);

    ScratchSettings m_settings;
    QTemporaryDir m_pictures;
    // In the order of creation, which is also the order of the file names.
    QStringList m_picturePaths;
};

void tst_MainWindow::initTestCase()
{
    QVERIFY(m_settings.isValid());
    QVERIFY(m_pictures.isValid());
    // Three different colours, so that grabbed images also tell which picture is shown.
    const QList<QColor> colors = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < colors.size(); ++i) {
        const QString path = m_pictures.filePath(QString("picture%1.png").arg(i + 1));
        // A side of 240 divides evenly by 4, 6 and 8, giving tiles of 60, 40 and 30 pixels.
        // paintedGrid() relies on this width.
        QVERIFY(writePicture(path, QSize(240, 240), colors.at(i)));
        m_picturePaths.append(path);
    }
}

void tst_MainWindow::addPictures(const Vepra &window)
{
    for (const QString &path : std::as_const(m_picturePaths))
        canvasOf(window)->addImage(path);
}

void tst_MainWindow::startupState()
{
    Vepra window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QVERIFY(window.isWindow());
    QCOMPARE(window.parentWidget(), nullptr);
    QCOMPARE(window.windowTitle(), QString("Vepra"));
    QCOMPARE(window.size(), QSize(800, 600));
    QCOMPARE(window.centralWidget(), canvasOf(window));

    const auto labels = window.statusBar()->findChildren<QLabel *>();
    // Checked before first() is used, which needs a list that isn't empty.
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first()->text(), QString("Ready."));
    // 8x8 is the grid in force before any choice is made.
    QCOMPARE(gridChecks(window), QList<bool>({false, false, true}));

    // No picture is current yet: the canvas shows its plain background.
    CanvasWidget *canvas = canvasOf(window);
    QCOMPARE(grabbed(*canvas), blank(*canvas));

    // QWIDGETSIZE_MAX is the limit Qt gives a widget by default, so this states that no maximum
    // has been set.
    QCOMPARE(window.maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    // The minimum has to lie below 640 by 480 in both directions, or the window could not shrink
    // to that size in the next step.
    QVERIFY(window.minimumSize().width() < 640 && window.minimumSize().height() < 480);
    window.resize(640, 480);
    // The window system may apply a new size later, so the comparison is repeated until it holds
    // or times out.
    QTRY_COMPARE(window.size(), QSize(640, 480));
    window.resize(900, 700);
    QTRY_COMPARE(window.size(), QSize(900, 700));
}

// Separators are actions as well and count: File has 3 entries and 1 separator, Game has 5 and 2,
// Grid has 3 and none.
void tst_MainWindow::menuBar()
{
    Vepra window;
    QStringList titles;
    QList<int> sizes;
    const auto menus = window.menuBar()->actions();
    for (QAction *menuAction : menus) {
        QVERIFY(menuAction->menu());
        titles.append(menuAction->text());
        sizes.append(menuAction->menu()->actions().size());
    }
    QCOMPARE(titles, QStringList({"File", "Game", "Grid"}));
    QCOMPARE(sizes, QList<int>({4, 7, 3}));
}

// Positions count separators, so "Quit" stands at 3 in its menu. Together with the sizes checked
// in menuBar(), the rows cover each place in the three menus.
void tst_MainWindow::menuEntries_data()
{
    QTest::addColumn<int>("menu");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<bool>("checkable");
    QTest::addColumn<bool>("checked");

    // An empty text marks a row as a separator, and menuEntries() derives the expected kind of
    // entry from it.
    const QString separator;
    QTest::newRow("Add file") << 0 << 0 << "Add file" << QKeySequence(Qt::CTRL | Qt::Key_F) << false
                              << false;
    QTest::newRow("Add directory")
            << 0 << 1 << "Add directory" << QKeySequence(Qt::CTRL | Qt::Key_D) << false << false;
    QTest::newRow("File separator") << 0 << 2 << separator << QKeySequence() << false << false;
    QTest::newRow("Quit") << 0 << 3 << "Quit" << QKeySequence(Qt::CTRL | Qt::Key_Q) << false
                          << false;
    QTest::newRow("Start") << 1 << 0 << "Start" << QKeySequence(Qt::CTRL | Qt::Key_S) << false
                           << false;
    QTest::newRow("Game separator 1") << 1 << 1 << separator << QKeySequence() << false << false;
    QTest::newRow("Next") << 1 << 2 << "Next" << QKeySequence(Qt::Key_Right) << false << false;
    QTest::newRow("Previous") << 1 << 3 << "Previous" << QKeySequence(Qt::Key_Left) << false
                              << false;
    QTest::newRow("Game separator 2") << 1 << 4 << separator << QKeySequence() << false << false;
    QTest::newRow("Clear") << 1 << 5 << "Clear" << QKeySequence(Qt::Key_Return) << false << false;
    QTest::newRow("Cover") << 1 << 6 << "Cover" << QKeySequence(Qt::Key_Escape) << false << false;
    QTest::newRow("4x4") << 2 << 0 << "4x4" << QKeySequence(Qt::Key_4) << true << false;
    QTest::newRow("6x6") << 2 << 1 << "6x6" << QKeySequence(Qt::Key_6) << true << false;
    // The one row that expects a check mark.
    QTest::newRow("8x8") << 2 << 2 << "8x8" << QKeySequence(Qt::Key_8) << true << true;
}

void tst_MainWindow::menuEntries()
{
    QFETCH(int, menu);
    QFETCH(int, position);
    QFETCH(QString, text);
    QFETCH(QKeySequence, shortcut);
    QFETCH(bool, checkable);
    QFETCH(bool, checked);

    Vepra window;
    // value() gives null for an index out of range, so a missing menu or entry fails at the next
    // check instead of crashing.
    QAction *menuAction = window.menuBar()->actions().value(menu);
    QVERIFY(menuAction && menuAction->menu());
    // An ampersand in a title would define an Alt key for the menu; the titles are expected to
    // have none.
    QVERIFY(!menuAction->text().contains('&'));
    QAction *entry = menuAction->menu()->actions().value(position);
    QVERIFY(entry);

    QCOMPARE(entry->isSeparator(), text.isEmpty());
    QCOMPARE(entry->text(), text);
    // The full list is compared, so a second shortcut on an entry would fail too. An empty key
    // sequence in the row stands for an empty list.
    QCOMPARE(entry->shortcuts(), shortcut.isEmpty() ? QList<QKeySequence>() : QList({shortcut}));
    QCOMPARE(entry->isCheckable(), checkable);
    QCOMPARE(entry->isChecked(), checked);
    // Without a group, Qt doesn't keep the grid entries exclusive; shortcutKeys() checks that
    // choosing one clears the others.
    QCOMPARE(entry->actionGroup(), nullptr);
    QVERIFY(entry->isEnabled());
    QVERIFY(entry->isVisible());
    QVERIFY(entry->icon().isNull());
    // Without a tool tip of its own an entry shows its text.
    QCOMPARE(entry->toolTip(), text);
    QVERIFY(entry->statusTip().isEmpty());
    // Such a shortcut works only while its window is active, which is why the tests that press
    // keys wait for activation first.
    QCOMPARE(entry->shortcutContext(), Qt::WindowShortcut);
}

// Each row starts from a state in which the key makes a visible difference, except for the keypad
// row, which must change nothing. A grid of 0 means that the grid isn't checked.
void tst_MainWindow::shortcutKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("tiles");
    QTest::addColumn<int>("grid");

    const QStringList fresh;
    const QStringList started = {"start"};
    const QString noDialog;
    const QString ready = "Ready.";
    const QString first = "Image 1/3";
    const QString background = "none";
    const QString covered = "covered";
    const int bare = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    // The pictures are loaded but not started, so the status is still "Ready." and the canvas bare
    // once the dialog is gone.
    QTest::newRow("Ctrl+F") << int(Qt::Key_F) << ctrl << fresh << "Open file" << ready << background
                            << 8;
    QTest::newRow("Ctrl+D") << int(Qt::Key_D) << ctrl << fresh << "Open directory" << ready
                            << background << 8;
    QTest::newRow("Ctrl+S") << int(Qt::Key_S) << ctrl << fresh << noDialog << first << covered << 8;
    QTest::newRow("Right") << int(Qt::Key_Right) << bare << started << noDialog << "Image 2/3"
                           << covered << 8;
    // Going back from the first picture wraps round to the last one, hence 3 of 3.
    QTest::newRow("Left") << int(Qt::Key_Left) << bare << started << noDialog << "Image 3/3"
                          << covered << 8;
    QTest::newRow("Return") << int(Qt::Key_Return) << bare << started << noDialog << first
                            << "uncovered" << 0;
    // Start already covers the picture, so it is cleared first; otherwise covering it again would
    // show no change.
    QTest::newRow("Escape") << int(Qt::Key_Escape) << bare << QStringList({"start", "clear"})
                            << noDialog << first << covered << 8;
    QTest::newRow("4") << int(Qt::Key_4) << bare << started << noDialog << first << covered << 4;
    QTest::newRow("6") << int(Qt::Key_6) << bare << started << noDialog << first << covered << 6;
    // 8 is the default, so the grid is set to 4 beforehand to make the key's effect visible.
    QTest::newRow("8") << int(Qt::Key_8) << bare << QStringList({"start", "grid 4"}) << noDialog
                       << first << covered << 8;
    // The keypad's Enter is a key of its own, not Return.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << started
                                  << noDialog << first << covered << 8;
}

void tst_MainWindow::shortcutKeys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, before);
    QFETCH(QString, dialog);
    QFETCH(QString, status);
    QFETCH(QString, tiles);
    QFETCH(int, grid);

    Vepra window;
    CanvasWidget *canvas = canvasOf(window);
    addPictures(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The starting state is built by direct calls, which leaves the key press below as the only
    // input under test.
    for (const QString &step : std::as_const(before)) {
        if (step == "start")
            canvas->start();
        else if (step == "clear")
            canvas->clearMatrices();
        else if (step == "grid 4")
            window.set4();
    }

    // Must exist before the key press, because a modal dialog would hold up the click until
    // something answers it.
    const ModalAnswerer answerer;
    QTest::keyClick(&window, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    // Rows without a dialog expect an empty list, so an unexpected warning fails here as well.
    QCOMPARE(answerer.titles(), dialog.isEmpty() ? QStringList() : QStringList(dialog));
    QCOMPARE(statusLabelOf(window)->text(), status);
    QCOMPARE(tilesShown(canvas), tiles);
    if (grid) {
        QCOMPARE(gridChecks(window), QList<bool>({grid == 4, grid == 6, grid == 8}));
        // The check marks and the painted grid are compared separately, since one could change
        // without the other. The outline can be looked for only on a covered canvas, as
        // paintedGrid() needs white tiles.
        if (tiles == "covered")
            QCOMPARE(paintedGrid(canvas), grid);
    }
}

// Indexes count from the class's own first method. Moc places signals before slots, each in order
// of declaration, so the canvas slots begin at 2 behind its two signals, while the window's slots
// begin at 0. Reordering or inserting a declaration shifts these numbers.
void tst_MainWindow::metaObjectMethods_data()
{
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<int>("index");
    QTest::addColumn<QByteArray>("signature");
    QTest::addColumn<QByteArrayList>("parameterNames");
    QTest::addColumn<int>("methodType");

    const int slot = QMetaMethod::Slot;
    const int signal = QMetaMethod::Signal;
    QTest::newRow("aFile") << QByteArray("Vepra") << 0 << QByteArray("aFile()") << QByteArrayList()
                           << slot;
    QTest::newRow("aDirectory") << QByteArray("Vepra") << 1 << QByteArray("aDirectory()")
                                << QByteArrayList() << slot;
    QTest::newRow("resizeCanvas") << QByteArray("Vepra") << 2 << QByteArray("resizeCanvas(int,int)")
                                  << QByteArrayList({"w", "h"}) << slot;
    QTest::newRow("set4") << QByteArray("Vepra") << 3 << QByteArray("set4()") << QByteArrayList()
                          << slot;
    QTest::newRow("set6") << QByteArray("Vepra") << 4 << QByteArray("set6()") << QByteArrayList()
                          << slot;
    QTest::newRow("set8") << QByteArray("Vepra") << 5 << QByteArray("set8()") << QByteArrayList()
                          << slot;
    QTest::newRow("resizeRequest")
            << QByteArray("CanvasWidget") << 0 << QByteArray("resizeRequest(int,int)")
            << QByteArrayList({"width", "height"}) << signal;
    QTest::newRow("statusRequest")
            << QByteArray("CanvasWidget") << 1 << QByteArray("statusRequest(QString)")
            << QByteArrayList({"status"}) << signal;
    QTest::newRow("start") << QByteArray("CanvasWidget") << 2 << QByteArray("start()")
                           << QByteArrayList() << slot;
    QTest::newRow("coverMatrices") << QByteArray("CanvasWidget") << 3
                                   << QByteArray("coverMatrices()") << QByteArrayList() << slot;
    QTest::newRow("clearMatrices") << QByteArray("CanvasWidget") << 4
                                   << QByteArray("clearMatrices()") << QByteArrayList() << slot;
    QTest::newRow("next") << QByteArray("CanvasWidget") << 5 << QByteArray("next()")
                          << QByteArrayList() << slot;
    QTest::newRow("prev") << QByteArray("CanvasWidget") << 6 << QByteArray("prev()")
                          << QByteArrayList() << slot;
}

void tst_MainWindow::metaObjectMethods()
{
    QFETCH(QByteArray, className);
    QFETCH(int, index);
    QFETCH(QByteArray, signature);
    QFETCH(QByteArrayList, parameterNames);
    QFETCH(int, methodType);

    const QMetaObject *metaObject
            = className == "Vepra" ? &Vepra::staticMetaObject : &CanvasWidget::staticMetaObject;
    // methodOffset() skips the inherited methods, whose number depends on the base class. An index
    // past the end gives an invalid method with an empty signature, which the next line catches.
    const QMetaMethod method = metaObject->method(metaObject->methodOffset() + index);
    QCOMPARE(method.methodSignature(), signature);
    QCOMPARE(method.parameterNames(), parameterNames);
    QCOMPARE(int(method.methodType()), methodType);
    QCOMPARE(method.access(), QMetaMethod::Public);
    QCOMPARE(method.returnType(), int(QMetaType::Void));
    // Looking the method up by its signature must lead back to the same index.
    QCOMPARE(metaObject->indexOfMethod(signature), method.methodIndex());
}

// The counts close the gap left by metaObjectMethods(): its rows name 6 methods for the window and
// 7 for the canvas, and here no further ones are allowed.
void tst_MainWindow::metaObjectShape()
{
    const QMetaObject &vepra = Vepra::staticMetaObject;
    QCOMPARE(vepra.className(), "Vepra");
    QCOMPARE(vepra.superClass(), &QMainWindow::staticMetaObject);
    QCOMPARE(vepra.methodCount() - vepra.methodOffset(), 6);
    // Equal count and offset mean that the class adds no properties to those it inherits.
    QCOMPARE(vepra.propertyCount(), vepra.propertyOffset());

    const QMetaObject &canvas = CanvasWidget::staticMetaObject;
    QCOMPARE(canvas.className(), "CanvasWidget");
    QCOMPARE(canvas.superClass(), &QWidget::staticMetaObject);
    QCOMPARE(canvas.methodCount() - canvas.methodOffset(), 7);
    QCOMPARE(canvas.propertyCount(), canvas.propertyOffset());
}

void tst_MainWindow::slotByIndex_data()
{
    QTest::addColumn<bool>("onCanvas");
    QTest::addColumn<int>("index");
    // The length of the list after the call. It begins at 3, so one file makes 4, and the
    // directory with the same three pictures makes 6.
    QTest::addColumn<int>("pictures");

    QTest::newRow("aFile") << false << 0 << 4;
    QTest::newRow("aDirectory") << false << 1 << 6;
    QTest::newRow("resizeCanvas") << false << 2 << 3;
    QTest::newRow("set4") << false << 3 << 3;
    QTest::newRow("set6") << false << 4 << 3;
    QTest::newRow("set8") << false << 5 << 3;
    QTest::newRow("start") << true << 2 << 3;
    QTest::newRow("coverMatrices") << true << 3 << 3;
    QTest::newRow("clearMatrices") << true << 4 << 3;
    QTest::newRow("next") << true << 5 << 3;
    QTest::newRow("prev") << true << 6 << 3;
}

// Runs the same slot on two windows in equal states, once as a plain call and once through its
// meta-method number, and expects them to end up alike. This shows that the number leads to the
// right slot with its arguments in the right order.
void tst_MainWindow::slotByIndex()
{
    QFETCH(bool, onCanvas);
    QFETCH(int, index);
    QFETCH(int, pictures);

    // Gathers what a slot can change visibly, so that one comparison serves all the rows.
    struct State
    {
        QString status;
        QList<bool> checks;
        QSize minimum;
        QSize maximum;
        QImage painted;
    };
    const auto stateOf = [](const Vepra &window) {
        return State{statusLabelOf(window)->text(), gridChecks(window), window.minimumSize(),
                     window.maximumSize(), canvasOf(window)->grab().toImage()};
    };

    Vepra direct;
    Vepra byIndex;
    for (Vepra *window : {&direct, &byIndex}) {
        addPictures(*window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        canvasOf(*window)->start();
        // An uncovered picture under a 6x6 grid gives the slots something to change: set4() and
        // set8() move the check mark, and coverMatrices() has tiles to put back.
        window->set6();
        canvasOf(*window)->clearMatrices();
    }

    // Serves both windows. The file mode tells which dialog is open, and with it whether a
    // directory or a single picture has to be typed.
    const ModalAnswerer answerer([this](QWidget *modal) {
        const bool directory = qobject_cast<QFileDialog *>(modal)
                && qobject_cast<QFileDialog *>(modal)->fileMode() == QFileDialog::Directory;
        typePathAndAccept(modal, directory ? m_pictures.path() : m_picturePaths.first());
    });

    // Two different values, so that swapped arguments would show in the result.
    int w = 200;
    int h = 120;
    CanvasWidget *canvas = canvasOf(direct);
    const QHash<QString, std::function<void()>> directCalls = {
            {"aFile", [&] { direct.aFile(); }},
            {"aDirectory", [&] { direct.aDirectory(); }},
            {"resizeCanvas", [&] { direct.resizeCanvas(w, h); }},
            {"set4", [&] { direct.set4(); }},
            {"set6", [&] { direct.set6(); }},
            {"set8", [&] { direct.set8(); }},
            {"start", [&] { canvas->start(); }},
            {"coverMatrices", [&] { canvas->coverMatrices(); }},
            {"clearMatrices", [&] { canvas->clearMatrices(); }},
            {"next", [&] { canvas->next(); }},
            {"prev", [&] { canvas->prev(); }},
    };
    // The row's tag is the key. A tag without an entry would give an empty function, and calling
    // that throws, so a new row in slotByIndex_data() needs its entry here.
    directCalls.value(QTest::currentDataTag())();

    // The cast gives both branches of the conditional a common type; a canvas pointer and a window
    // pointer don't convert to each other.
    QObject *target = onCanvas ? static_cast<QObject *>(canvasOf(byIndex)) : &byIndex;
    const QMetaObject *metaObject = target->metaObject();
    // The layout moc's code expects: place 0 is for the return value, null as the slots return
    // nothing, followed by pointers to the arguments. Slots without parameters leave the rest
    // unread.
    void *arguments[] = {nullptr, &w, &h};
    QMetaObject::metacall(target, QMetaObject::InvokeMetaMethod, metaObject->methodOffset() + index,
                          arguments);

    // The window's indexes 0 and 1 are aFile and aDirectory. Each of the two windows opens one
    // dialog, which makes 2 titles.
    const bool opensDialog = !onCanvas && index < 2;
    QCOMPARE(answerer.titles().size(), opensDialog ? 2 : 0);
    // The first round compares the states right after the call, the second after both windows have
    // been started again.
    for (int round = 0; round < 2; ++round) {
        const State expected = stateOf(direct);
        const State actual = stateOf(byIndex);
        QCOMPARE(actual.status, expected.status);
        QCOMPARE(actual.checks, expected.checks);
        QCOMPARE(actual.minimum, expected.minimum);
        QCOMPARE(actual.maximum, expected.maximum);
        QCOMPARE(actual.painted, expected.painted);
        // Start reveals how many pictures each window holds.
        canvasOf(direct)->start();
        canvasOf(byIndex)->start();
    }
    // Both windows agree by now, so one is enough to check the total, for example "Image 1/6"
    // after aDirectory.
    QCOMPARE(statusLabelOf(direct)->text(), QString("Image 1/%1").arg(pictures));
}

void tst_MainWindow::quitEndsEventLoop_data()
{
    QTest::addColumn<QString>("how");

    QTest::newRow("Quit entry") << "entry";
    QTest::newRow("Ctrl+Q") << "key";
    QTest::newRow("window closed") << "close";
}

// The action is queued before the loop starts and must end it with exit code 0, whichever of the
// three ways is used.
void tst_MainWindow::quitEndsEventLoop()
{
    QFETCH(QString, how);

    Vepra window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // A timer of 0 fires only once events are processed, so the action falls inside exec(). Done
    // directly, it would come before there was a loop to end.
    QTimer::singleShot(0, &window, [&window, how] {
        if (how == "entry")
            entryOf(window, "Quit")->trigger();
        else if (how == "key")
            QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        else
            window.close();
    });
    // A loop that never ends fails the test instead of hanging it.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // The code -1 differs from the 0 expected below, so running into the timeout is reported as a
    // failure.
    connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(-1); });
    watchdog.start(20000);

    QCOMPARE(QApplication::exec(), 0);
}

// Supplies main() with a QApplication, which the widgets need. The moc output follows because the
// test class is declared in this source file.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
