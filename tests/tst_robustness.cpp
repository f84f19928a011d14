// Seeded random play against a reference model of the game. Every step is something a player
// can do; after each one the window must show what the model predicts. A failure prints the
// seed and the steps so far; VEPRA_SEED and VEPRA_STEPS replay one sequence.

#include "canvasWidget.h"
#include "vepra.h"
#include "vepratest.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QtTest>

#include <iterator>
#include <limits>

namespace {

// A new kind needs a case in toString and apply, a share of the rolls in nextStep and a branch in
// perform. Kinds up to Cover also need their text and key in perform's tables.
enum class Kind {
    AddFile,
    AddDirectory,
    Start,
    Next,
    Previous,
    Clear,
    Cover,
    Grid,
    Click,
    DoubleClick,
    RawPress,
    StatusBarClick
};

// nextStep fills one of these, then apply predicts its effect and perform carries it out. The way
// in and the button are drawn for each step, even where its kind ignores them.
struct Step
{
    Kind kind = Kind::Start;
    bool byKey = false;
    int choice = -1; // file or directory index (-1 cancels the dialog), or the grid size
    Qt::MouseButton button = Qt::LeftButton;
    // In the canvas's own coordinates. A RawPress may carry fractions, NaN, infinities or values
    // beyond the range of int; clicks carry whole numbers.
    QPointF pos;

    QString toString() const;
};

// The default stands for the forward button, the one button left among those nextStep draws.
// Another button added there needs its own case, or the log would name it wrongly.
QString buttonName(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return "left";
    case Qt::RightButton:
        return "right";
    case Qt::MiddleButton:
        return "middle";
    case Qt::BackButton:
        return "back";
    default:
        return "forward";
    }
}

// The text goes into the played log and the watchdog's context, so it holds what is needed to
// retrace the step by hand.
QString Step::toString() const
{
    const QString via = byKey ? " by key" : " by menu";
    // Seventeen significant digits tell any two doubles apart, so a press just beside a tile's
    // edge is not printed as one on it.
    const QString where = QString("(%1, %2)").arg(pos.x(), 0, 'g', 17).arg(pos.y(), 0, 'g', 17);
    switch (kind) {
    case Kind::AddFile:
        return "Add file " + (choice < 0 ? QString("cancelled") : QString::number(choice)) + via;
    case Kind::AddDirectory:
        return "Add directory " + (choice < 0 ? QString("cancelled") : QString::number(choice))
                + via;
    case Kind::Start:
        return "Start" + via;
    case Kind::Next:
        return "Next" + via;
    case Kind::Previous:
        return "Previous" + via;
    case Kind::Clear:
        return "Clear" + via;
    case Kind::Cover:
        return "Cover" + via;
    case Kind::Grid:
        return QString("Grid %1").arg(choice) + via;
    case Kind::Click:
        return "click " + buttonName(button) + " at " + where;
    case Kind::DoubleClick:
        return "double-click " + buttonName(button) + " at " + where;
    case Kind::RawPress:
        return "press " + buttonName(button) + " at " + where;
    case Kind::StatusBarClick:
        return "click " + buttonName(button) + " on the status bar";
    }
    return QString();
}

// What the player has to choose from in the dialogs, and what each choice adds.
struct Source
{
    QString path;
    QList<QImage> pictures; // null images for entries that give no picture
};

// The state a correct game would have, moved on by apply and read by compare. It also steers
// nextStep, which aims at the tiles and canvas edges the model holds.
struct Model
{
    // Entries that give no picture stay in as null images: they count in the total and take their
    // turn. The list only grows, so a valid current stays valid.
    QList<QImage> list;
    int current = 0;
    // False until the first makeCurrent, and never false again. Pictures may already be in the
    // list while none is shown.
    bool shown = false;
    int grid = 8;
    // True means uncovered, indexed by slot, column and row. Each grid size has its own board, so
    // tiles opened at 8x8 are still open after a visit to 4x4, which uses just the first four
    // columns and rows of its board.
    bool tiles[3][8][8] = {};
    QSize canvas;
    QString status = "Ready.";

    // Filled by each step: what the program should emit and which modal windows appear.
    QList<QSize> emitted;
    QStringList modals;

    static int slot(int size) { return size == 4 ? 0 : size == 6 ? 1 : 2; }
    // Returns a reference, so the empty case needs a static image that outlives the call. Once
    // shown is true the list has entries, because apply calls makeCurrent only for a list that is
    // not empty.
    const QImage &picture() const
    {
        static const QImage none;
        return shown ? list.at(current) : none;
    }
    // Works on the boards of all three grid sizes, not just the current one: a Clear at 4x4 leaves
    // 6x6 and 8x8 uncovered too.
    void fill(bool uncovered)
    {
        for (auto &grid : tiles)
            for (auto &column : grid)
                std::fill(std::begin(column), std::end(column), uncovered);
    }
    // The canvas becomes the largest whole number of tiles that fits the picture: 403x211 at grid
    // 8 gives tiles of 50x26 and a canvas of 400x208. Current must be set first, as the image is
    // looked up by it.
    void makeCurrent(const QString &text)
    {
        shown = true;
        const QImage &image = list.at(current);
        // A null image has the size 0x0, and a request of that size is still expected, although
        // the canvas then keeps its size.
        emitted << image.size();
        // A picture that failed to load leaves the canvas as it was.
        if (!image.isNull())
            canvas = QSize(grid * (image.width() / grid), grid * (image.height() / grid));
        // All boards are covered again, also when the same picture is shown anew or the picture
        // failed to load.
        fill(false);
        status = text;
    }
    // Takes no button, as each of them uncovers alike. With a canvas of 400x208 at grid 8, (125,
    // 60) gives 2.5 and 2.3, so tile [2][2] opens. A tile already open stays open.
    void press(QPointF pos)
    {
        // A canvas with fewer pixels than the grid has tiles gives a zero here, which must not
        // reach the divisions below.
        const int w = canvas.width() / grid;
        const int h = canvas.height() / grid;
        if (w == 0 || h == 0)
            return;
        const double x = pos.x() / w;
        const double y = pos.y() / h;
        // Written as a negated range so that NaN, which fails every comparison, is turned away
        // too. It must come before the conversions to int, which are undefined for values out of
        // range. From -1 to 0, both ends excluded, truncation gives tile 0.
        if (!(x > -1 && x < grid && y > -1 && y < grid))
            return;
        tiles[slot(grid)][int(x)][int(y)] = true;
    }
    QString position() const { return QString("Image %1/%2").arg(current + 1).arg(list.size()); }
};

} // namespace

using namespace VepraTest;

class tst_Robustness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void randomPlay_data();
    void randomPlay();

private:
    Step nextStep(QRandomGenerator &random, const Model &model) const;
    void apply(const Step &step, Model &model) const;
    // Gives false when the menu entry is not found or the window does not become active for a key.
    bool perform(const Step &step);
    void sendPress(QPointF pos, Qt::MouseButton button, bool twice);
    // Empties the spy as it reads it, so it is called exactly once for each step.
    QStringList compare(const Model &model, QSignalSpy &resized);

    ScratchSettings settings;
    QTemporaryDir root;
    // A step stores an index into these lists, so changing their order or length changes what a
    // given seed plays.
    QList<Source> files;
    QList<Source> directories;
    // What perform saw open during the current step, in order, for compare to hold against the
    // model's list of the same name.
    QStringList modals;
    // Borrowed from randomPlay, whose local window each data row creates anew; the canvas belongs
    // to that window.
    Vepra *window = nullptr;
    CanvasWidget *canvas = nullptr;
};

void tst_Robustness::initTestCase()
{
    QVERIFY(startInScratch(root, settings));
    const QDir dir(root.path());

    // Pixels are never white or the background grey, and differ from tile to tile and from
    // picture to picture, so a sample tells a covered tile from an uncovered one and the right
    // part of the right picture from any other.
    const QImage wide = makePicture(QSize(403, 211), Pattern::Varied, 0);
    const QImage tall = makePicture(QSize(197, 329), Pattern::Varied, 1);
    const QImage square = makePicture(QSize(240, 240), Pattern::Varied, 2);
    const QImage flat = makePicture(QSize(256, 192), Pattern::Varied, 3);
    QVERIFY(writePicture(dir.filePath("wide.png"), wide));
    QVERIFY(writePicture(dir.filePath("tall.bmp"), tall));
    QVERIFY(writePicture(dir.filePath("square.ppm"), square));
    QVERIFY(writePicture(dir.filePath("photo.jpg"),
                         makePicture(QSize(333, 250), Pattern::Varied, 4), 95));
    // JPEG is lossy: the player sees what the decoder makes of it.
    const QImage photo(dir.filePath("photo.jpg"));
    // Had the file failed to load, the null photo would make the model expect no picture, and the
    // JPEG would go untested.
    QCOMPARE(photo.size(), QSize(333, 250));
    QVERIFY(writeFile(dir.filePath("empty.png"), QByteArray()));
    QVERIFY(writeFile(dir.filePath("noise.gif"), noise(3000, 7)));
    // A PNG cut short counts as no picture at all: the model expects a null image for it, not the
    // rows that could still be decoded.
    QVERIFY(writeFile(dir.filePath("cut.png"), encoded(wide, "png").left(600)));
    // A device behind a link with a picture's name has no end to read to, so it must be refused
    // rather than read through.
    QVERIFY(QFile::link("/dev/urandom", dir.filePath("urandom.png")));

    files = {{dir.filePath("wide.png"), {wide}},      {dir.filePath("tall.bmp"), {tall}},
             {dir.filePath("square.ppm"), {square}},  {dir.filePath("photo.jpg"), {photo}},
             {dir.filePath("empty.png"), {QImage()}}, {dir.filePath("noise.gif"), {QImage()}},
             {dir.filePath("cut.png"), {QImage()}},   {dir.filePath("urandom.png"), {QImage()}}};

    // Listed in name order without regard to case; other suffixes and hidden files are not.
    QVERIFY(dir.mkpath("good"));
    QVERIFY(writePicture(dir.filePath("good/a.png"), square));
    // Between a.png and c.PNG only if case is ignored; by character code the capital B would come
    // first.
    QVERIFY(writePicture(dir.filePath("good/B.bmp"), flat));
    QVERIFY(writePicture(dir.filePath("good/c.PNG"), wide));
    // The content is a good PNG, so nothing but the suffix keeps it out of the list. The hidden
    // file below is likewise a whole picture.
    QVERIFY(writeFile(dir.filePath("good/d.tif"), encoded(tall, "png")));
    QVERIFY(writePicture(dir.filePath("good/.hidden.png"), tall));
    QVERIFY(writeFile(dir.filePath("good/notes.txt"), "a, B, c"));

    // A folder with a picture's suffix still takes a place in the list, as an entry without a
    // picture.
    QVERIFY(dir.mkpath("mixed/4 folder.png"));
    QVERIFY(writeFile(dir.filePath("mixed/1 empty.jpg"), QByteArray()));
    QVERIFY(writePicture(dir.filePath("mixed/2 flat.png"), flat));
    QVERIFY(writeFile(dir.filePath("mixed/3 noise.xpm"), noise(500, 11)));
    QVERIFY(QFile::link("/dev/zero", dir.filePath("mixed/5 zero.gif")));
    QVERIFY(writePicture(dir.filePath("mixed/6 tall.ppm"), tall));
    // A link to nothing takes no place at all: the entries expected below end with the sixth, the
    // tall picture.
    QVERIFY(QFile::link(dir.filePath("mixed/nowhere"), dir.filePath("mixed/7 dangling.png")));

    QVERIFY(dir.mkpath("nothing"));

    // Each list is in the order the pictures must be shown. For "mixed" that is entries 1 to 6 by
    // their leading numbers, four of them null. An empty folder adds nothing, so a Start after it
    // alone still warns.
    directories = {{dir.filePath("good"), {square, flat, wide}},
                   {dir.filePath("mixed"), {QImage(), flat, QImage(), QImage(), QImage(), tall}},
                   {dir.filePath("nothing"), {}}};
}

// VEPRA_SEED replaces the whole set of seeds with one row, while VEPRA_STEPS alone changes the
// length of every row. Without a valid number of steps each row plays 500.
void tst_Robustness::randomPlay_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("steps");

    bool ok = false;
    const int steps = qEnvironmentVariableIntValue("VEPRA_STEPS", &ok);
    if (qEnvironmentVariableIsSet("VEPRA_SEED")) {
        const quint32 seed = qEnvironmentVariable("VEPRA_SEED").toUInt();
        QTest::addRow("seed %u", seed) << seed << (ok ? steps : 500);
        return;
    }
    for (quint32 seed : {1u, 2u, 3u, 5u, 8u, 13u, 21u, 34u})
        QTest::addRow("seed %u", seed) << seed << (ok ? steps : 500);
}

// For each step the model moves first, then the window, and the two are compared. The first
// difference ends the row, since later steps would only repeat it.
void tst_Robustness::randomPlay()
{
    QFETCH(quint32, seed);
    QFETCH(int, steps);

    // A step blocked in the GUI thread cannot be failed from inside it.
    HangWatchdog watchdog(100);
    Vepra vepra;
    window = &vepra;
    vepra.show();
    QVERIFY(QTest::qWaitForWindowActive(&vepra));
    canvas = canvasOf(vepra);
    QVERIFY(canvas);
    // Attached before the first step, so that no resize request is missed.
    QSignalSpy resized(canvas, &CanvasWidget::resizeRequest);

    QRandomGenerator random(seed);
    Model model;
    // Read after the window is up, as the canvas's first size comes from the window and not from
    // any rule the model knows.
    model.canvas = canvas->size();
    QStringList played;
    for (int i = 0; i < steps; ++i) {
        const Step step = nextStep(random, model);
        played << QString("%1: %2").arg(i).arg(step.toString());
        // Set before the step is carried out, so that a hang is reported with the step that caused
        // it.
        watchdog.setContext(QString("seed %1 step %2").arg(seed).arg(played.last()));
        // These two lists cover a single step; the rest of the model carries over from step to
        // step.
        model.emitted.clear();
        model.modals.clear();
        apply(step, model);
        // The comparison runs even when this fails, so the report shows the state the window was
        // left in as well.
        const bool done = perform(step);
        QStringList faults = compare(model, resized);
        if (!done)
            faults.prepend("the step could not be performed");
        if (!faults.isEmpty()) {
            qWarning().noquote() << "Steps played with seed" << seed << ":\n  "
                                 << played.join("\n  ");
            // Steps count from 0, so a failure at step 41 needs VEPRA_STEPS=42 to be reached
            // again.
            QFAIL(qPrintable(QString("seed %1, step %2: %3\nreplay: VEPRA_SEED=%1 VEPRA_STEPS=%4")
                                     .arg(seed)
                                     .arg(played.last(), faults.join("; "))
                                     .arg(i + 1)));
        }
    }
    window = nullptr;
    canvas = nullptr;
}

// The draws depend on the seed and on the model so far, never on the window. Adding, dropping or
// moving a draw shifts all that follow and gives the known seeds different games.
Step tst_Robustness::nextStep(QRandomGenerator &random, const Model &model) const
{
    Step step;
    step.byKey = random.bounded(2);
    // Percentages: 4 for the dialogs, 22 for moving between pictures, 8 for Clear and Cover, 8 for
    // the grid, 5 for the status bar and 53 for presses on the canvas. Rare additions keep the
    // list short enough to wrap around often.
    const int roll = random.bounded(100);
    if (roll < 2) {
        step.kind = Kind::AddFile;
        // With eight files the draw is 0 to 8, so the choice runs from -1, a cancelled dialog, to
        // 7.
        step.choice = int(random.bounded(files.size() + 1)) - 1;
    } else if (roll < 4) {
        step.kind = Kind::AddDirectory;
        step.choice = int(random.bounded(directories.size() + 1)) - 1;
    } else if (roll < 10) {
        step.kind = Kind::Start;
    } else if (roll < 18) {
        step.kind = Kind::Next;
    } else if (roll < 26) {
        step.kind = Kind::Previous;
    } else if (roll < 30) {
        step.kind = Kind::Clear;
    } else if (roll < 34) {
        step.kind = Kind::Cover;
    } else if (roll < 42) {
        step.kind = Kind::Grid;
        step.choice = 4 + 2 * int(random.bounded(3));
    } else if (roll < 47) {
        step.kind = Kind::StatusBarClick;
    } else {
        step.kind = roll < 52 ? Kind::DoubleClick : roll < 80 ? Kind::Click : Kind::RawPress;
    }
    // Left stands twice, which gives it two chances in six and the others one each.
    static const Qt::MouseButton buttons[] = {Qt::LeftButton,   Qt::LeftButton, Qt::RightButton,
                                              Qt::MiddleButton, Qt::BackButton, Qt::ForwardButton};
    step.button = buttons[random.bounded(int(std::size(buttons)))];

    const int cw = model.canvas.width();
    const int ch = model.canvas.height();
    // At least 1, so that positions still vary when the canvas is smaller than the grid.
    const int w = qMax(1, cw / model.grid);
    const int h = qMax(1, ch / model.grid);
    // Gives 0 to limit - 1. Limits below 1 are raised to 1, because an empty canvas would
    // otherwise ask for a number from an empty range.
    const auto any = [&random](int limit) { return int(random.bounded(qMax(1, limit))); };
    switch (step.kind) {
    case Kind::Click:
    case Kind::DoubleClick:
        switch (random.bounded(4)) {
        case 0: // on a vertical line, the right edge of the tile area included
            step.pos = QPointF(w * any(model.grid + 1), any(ch));
            break;
        case 1: // on a horizontal line
            step.pos = QPointF(any(cw), h * any(model.grid + 1));
            break;
        case 2: // in the strips right of and below the tile area, or just past the canvas
            // Reaches up to two pixels past the canvas. At 400 wide and grid 6 the tiles are 66
            // wide and end at 396, so x runs from 396 to 402.
            step.pos = QPointF(model.grid * w + any(cw - model.grid * w + 3),
                               model.grid * h + any(ch - model.grid * h + 3));
            // Without this both coordinates would lie past the tiles, and the strip beside a row
            // of tiles would hardly be pressed.
            if (random.bounded(2))
                step.pos.setY(any(ch));
            break;
        default:
            step.pos = QPointF(any(cw), any(ch));
        }
        break;
    case Kind::RawPress: {
        // NaN and the infinities have no int value, and the two ten-digit numbers lie just outside
        // the range of a 32-bit int. The last two are ordinary near misses that can still fall
        // into the first tile.
        static const double hostile[] = {std::numeric_limits<double>::quiet_NaN(),
                                         std::numeric_limits<double>::infinity(),
                                         -std::numeric_limits<double>::infinity(),
                                         1e300,
                                         -1e300,
                                         2147483648.0,
                                         -2147483649.0,
                                         -0.5,
                                         -1};
        // Fractional positions come from high-density screens, touch and tablets; a
        // position just left of or above the canvas still truncates to the first tile.
        double x = random.generateDouble() * (cw + w) - w;
        // From one tile above the canvas down to its lower edge, so that positions which truncate
        // to row 0 from above come up regularly.
        double y = random.generateDouble() * (ch + h) - h;
        // Each coordinate is replaced on its own, one time in four, so a bad value mostly meets an
        // ordinary one and must be caught by itself.
        if (random.bounded(4) == 0)
            x = hostile[random.bounded(int(std::size(hostile)))];
        if (random.bounded(4) == 0)
            y = hostile[random.bounded(int(std::size(hostile)))];
        step.pos = QPointF(x, y);
        break;
    }
    default:
        break;
    }
    return step;
}

// Touches nothing but the model. Adding pictures leaves the shown picture and the status alone, so
// the old total stays on display until the next move.
void tst_Robustness::apply(const Step &step, Model &model) const
{
    switch (step.kind) {
    case Kind::AddFile:
        // Expected before the choice is looked at: a cancelled dialog has still been opened.
        model.modals << "file dialog";
        if (step.choice >= 0)
            model.list << files.at(step.choice).pictures;
        break;
    case Kind::AddDirectory:
        model.modals << "directory dialog";
        if (step.choice >= 0)
            model.list << directories.at(step.choice).pictures;
        break;
    case Kind::Start:
        model.current = 0;
        if (model.list.isEmpty())
            model.modals << "message box Warning: No images inserted";
        else
            model.makeCurrent("Image 1/" + QString::number(model.list.size()));
        break;
    case Kind::Next:
        // On an empty list nothing happens, not even the warning that Start gives. Before any
        // Start, current is 0, so the first Next in a list of three shows "Image 2/3".
        if (!model.list.isEmpty()) {
            model.current = (model.current + 1) % model.list.size();
            model.makeCurrent(model.position());
        }
        break;
    case Kind::Previous:
        if (!model.list.isEmpty()) {
            // Steps back from the first entry to the last; a plain remainder would turn -1 into a
            // negative index.
            model.current = model.current == 0 ? model.list.size() - 1 : model.current - 1;
            model.makeCurrent(model.position());
        }
        break;
    case Kind::Clear:
        model.fill(true);
        break;
    case Kind::Cover:
        model.fill(false);
        break;
    case Kind::Grid:
        // The canvas is not fitted again, so its size may no longer divide evenly: 400x208 at grid
        // 6 leaves strips of 4 pixels on the right and below.
        model.grid = step.choice;
        break;
    case Kind::Click:
    case Kind::DoubleClick:
    case Kind::RawPress:
        // A double-click needs no more than this, as its second press falls on the tile that the
        // first one opened.
        model.press(step.pos);
        break;
    case Kind::StatusBarClick:
        break;
    }
}

// Goes through the same ways in as a player: shortcut, menu action or mouse event. Failures are
// returned, not asserted, so that the caller can print the steps played.
bool tst_Robustness::perform(const Step &step)
{
    // Grid and the mouse kinds are left out on purpose: an entry here is what marks a kind as one
    // with a menu text, and each needs its partner in the key table.
    static const QHash<Kind, QString> texts
            = {{Kind::AddFile, "Add file"},  {Kind::AddDirectory, "Add directory"},
               {Kind::Start, "Start"},       {Kind::Next, "Next"},
               {Kind::Previous, "Previous"}, {Kind::Clear, "Clear"},
               {Kind::Cover, "Cover"}};
    static const QHash<Kind, QKeyCombination> keys
            = {{Kind::AddFile, Qt::CTRL | Qt::Key_F},
               {Kind::AddDirectory, Qt::CTRL | Qt::Key_D},
               {Kind::Start, Qt::CTRL | Qt::Key_S},
               {Kind::Next, QKeyCombination(Qt::Key_Right)},
               {Kind::Previous, QKeyCombination(Qt::Key_Left)},
               {Kind::Clear, QKeyCombination(Qt::Key_Return)},
               {Kind::Cover, QKeyCombination(Qt::Key_Escape)}};

    QString pick;
    if (step.kind == Kind::AddFile && step.choice >= 0)
        pick = files.at(step.choice).path;
    else if (step.kind == Kind::AddDirectory && step.choice >= 0)
        pick = directories.at(step.choice).path;
    // Answers each modal window the way the player of this step does: picks the path in a
    // file dialog (none cancels) and acknowledges message boxes.
    modals.clear();
    // Must exist before the action runs, because a modal window holds up the call that opened it
    // until it is closed.
    const ModalAnswerer answerer([this, &pick](QWidget *modal) {
        if (auto box = qobject_cast<QMessageBox *>(modal)) {
            modals << "message box " + box->windowTitle() + ": " + box->text();
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
        } else if (auto dialog = qobject_cast<QFileDialog *>(modal)) {
            modals << (dialog->fileMode() == QFileDialog::Directory ? "directory dialog"
                                                                    : "file dialog");
            if (!pick.isEmpty() && !selectAndAccept(dialog, pick))
                modals << "dialog refused " + pick;
        } else {
            // A window nobody expected is closed so that play does not hang on it, and its class
            // name in the list makes the comparison fail.
            modals << QString("modal ") + modal->metaObject()->className();
            modal->close();
        }
    });

    QKeyCombination key;
    QString text;
    if (step.kind == Kind::Grid) {
        // The digit keys have consecutive codes, so a choice of 6 gives the key 6 and the entry
        // "6x6".
        key = QKeyCombination(Qt::Key(Qt::Key_0 + step.choice));
        text = QString("%1x%1").arg(step.choice);
    } else if (texts.contains(step.kind)) {
        key = keys.value(step.kind);
        text = texts.value(step.kind);
    }

    bool done = true;
    if (!text.isEmpty()) {
        if (step.byKey) {
            // A closed dialog leaves no window active, and shortcuts need one.
            if (!window->isActiveWindow()) {
                window->activateWindow();
                done = QTest::qWaitForWindowActive(window);
            }
            QTest::keyClick(window, key.key(), key.keyboardModifiers());
        } else {
            if (QAction *action = entryOf(*window, text))
                action->trigger();
            else
                done = false;
        }
    } else if (step.kind == Kind::Click || step.kind == Kind::DoubleClick) {
        // Clicks are drawn as whole numbers, so the rounding loses nothing.
        const QPoint pos = step.pos.toPoint();
        // QTest reads the point (0, 0) as the widget's centre.
        if (pos.isNull())
            sendPress(step.pos, step.button, step.kind == Kind::DoubleClick);
        else if (step.kind == Kind::Click)
            QTest::mouseClick(canvas, step.button, {}, pos);
        else
            QTest::mouseDClick(canvas, step.button, {}, pos);
    } else if (step.kind == Kind::RawPress) {
        sendPress(step.pos, step.button, false);
    } else if (step.kind == Kind::StatusBarClick) {
        QTest::mouseClick(window->statusBar(), step.button, {}, QPoint(5, 5));
    }
    // What the player sees is what is there once the event loop has run.
    QCoreApplication::processEvents();
    return done;
}

// Fractional and far-off positions, which QTest cannot send.
void tst_Robustness::sendPress(QPointF pos, Qt::MouseButton button, bool twice)
{
    // The order in which a double-click arrives: press, release, then the double-click event in
    // place of a second press, and its release.
    pressAt(canvas, pos, button);
    pressAt(canvas, pos, button, QEvent::MouseButtonRelease);
    if (twice) {
        pressAt(canvas, pos, button, QEvent::MouseButtonDblClick);
        pressAt(canvas, pos, button, QEvent::MouseButtonRelease);
    }
}

// An empty list means agreement. Cheap checks come first; pixels are looked at only when these all
// hold, since with the wrong size or grid every sample would be off.
QStringList tst_Robustness::compare(const Model &model, QSignalSpy &resized)
{
    QStringList faults;
    if (modals != model.modals)
        faults << QString("modal windows [%1], expected [%2]")
                          .arg(modals.join(", "), model.modals.join(", "));

    QList<QSize> emitted;
    for (const QList<QVariant> &arguments : std::as_const(resized))
        emitted << requestedSize(arguments);
    // Leaves the spy empty, so that the next step is judged by its own requests.
    resized.clear();
    if (emitted != model.emitted) {
        QStringList got, expected;
        for (QSize size : emitted)
            got << QString("%1x%2").arg(size.width()).arg(size.height());
        for (QSize size : model.emitted)
            expected << QString("%1x%2").arg(size.width()).arg(size.height());
        faults << QString("resize requests [%1], expected [%2]")
                          .arg(got.join(", "), expected.join(", "));
    }

    const QString status = statusLabelOf(*window)->text();
    if (status != model.status)
        faults << QString("status \"%1\", expected \"%2\"").arg(status, model.status);

    QStringList checked;
    // Looks through all actions of the window, so two checked grid sizes, or none, are faults just
    // as a wrong one is.
    for (QAction *action : window->findChildren<QAction *>()) {
        if (action->isChecked())
            checked << action->text();
    }
    if (checked != QStringList(QString("%1x%1").arg(model.grid)))
        faults << "checked grid entries: " + checked.join(", ");

    if (canvas->size() != model.canvas) {
        faults << QString("canvas %1x%2, expected %3x%4")
                          .arg(canvas->width())
                          .arg(canvas->height())
                          .arg(model.canvas.width())
                          .arg(model.canvas.height());
        return faults;
    }
    if (!faults.isEmpty())
        return faults;

    const QImage shot = grabbed(*canvas);
    // The canvas as the window shows it must be the canvas as it paints itself: presses
    // repaint only part of it.
    const QRect visible = QRect(canvas->mapTo(window, QPoint()), canvas->size()) & window->rect();
    // The part in view is compared from the canvas's top left corner, so a small window may cut it
    // off only on the right and below.
    if (!visible.isEmpty()) {
        const QImage screen = logicalArea(backingStoreImage(*window), visible);
        if (screen != shot.copy(QRect(QPoint(), visible.size())))
            faults << "the window shows the canvas differently from how it paints";
    }

    const int cw = model.canvas.width();
    const int ch = model.canvas.height();
    const int m = model.grid;
    const int w = cw / m;
    const int h = ch / m;
    const QRgb background = canvas->palette().color(QPalette::Window).rgb();
    const QRgb white = qRgb(255, 255, 255);
    const QRgb black = qRgb(0, 0, 0);
    const QImage &picture = model.picture();
    const auto expectAt = [&](int x, int y, QRgb expected, const QString &what) {
        // Lines are sampled one past the last tile. At 400 wide and grid 8 that is x = 400,
        // outside the canvas, and there is nothing to check.
        if (x >= cw || y >= ch)
            return;
        if (shot.pixel(x, y) != expected)
            faults << QString("%1 at (%2, %3) is #%4, expected #%5")
                              .arg(what)
                              .arg(x)
                              .arg(y)
                              .arg(shot.pixel(x, y) & 0xffffff, 6, 16, QChar('0'))
                              .arg(expected & 0xffffff, 6, 16, QChar('0'));
    };
    // The same coordinates serve picture and canvas: the picture is expected unscaled, from the
    // top left corner.
    const auto pictureAt = [&picture, background](int x, int y) {
        return picture.valid(x, y) ? picture.pixel(x, y) : background;
    };

    // Nothing shown yet, or an entry without a picture: plain background is expected and no tiles,
    // whatever the boards say.
    if (picture.isNull()) {
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < m; ++j)
                expectAt(i * w + 2, j * h + 2, background, "background");
        }
        return faults;
    }

    const auto &tiles = model.tiles[Model::slot(m)];
    // Tiles outside the grid count as uncovered, which lets the loops ask for the neighbours of
    // edge tiles without reading past the board.
    const auto covered = [&tiles, m](int i, int j) {
        return i >= 0 && j >= 0 && i < m && j < m && !tiles[i][j];
    };
    // One round more than there are tiles, for the line that closes the last column and row.
    for (int i = 0; i <= m; ++i) {
        for (int j = 0; j <= m; ++j) {
            const QString tile = QString("tile %1%2").arg(QChar('A' + i)).arg(j + 1);
            if (i < m && j < m) {
                // Two pixels into the tile, clear of the outline along its first row and column.
                const int x = i * w + 2, y = j * h + 2;
                expectAt(x, y, covered(i, j) ? white : pictureAt(x, y), tile);
            }
            // Each covered tile outlines itself along its own first row and column and
            // the first ones past it.
            if (j < m) {
                // A line is shared by two tiles: with tiles 50 wide, x = 150 is black while column
                // 3 or column 2 is covered there, and shows the picture once both are open.
                const int x = i * w, y = j * h + 2;
                expectAt(x, y, covered(i, j) || covered(i - 1, j) ? black : pictureAt(x, y),
                         "left line of " + tile);
            }
            if (i < m) {
                const int x = i * w + 2, y = j * h;
                expectAt(x, y, covered(i, j) || covered(i, j - 1) ? black : pictureAt(x, y),
                         "top line of " + tile);
            }
        }
    }
    // The strips past the tile area are never covered.
    if (cw - m * w >= 2) {
        // A strip of a single pixel is left out, because its column is the one where the last
        // tiles draw their closing line, checked above.
        for (int j = 0; j < m; ++j)
            expectAt(cw - 1, j * h + 2, pictureAt(cw - 1, j * h + 2), "right strip");
    }
    if (ch - m * h >= 2) {
        for (int i = 0; i < m; ++i)
            expectAt(i * w + 2, ch - 1, pictureAt(i * w + 2, ch - 1), "bottom strip");
    }
    // One wrong repaint can fail hundreds of samples, so the report keeps six and the number of
    // the rest.
    if (faults.size() > 6)
        faults = faults.mid(0, 6) << QString("and %1 more").arg(faults.size() - 6);
    return faults;
}

QTEST_MAIN(tst_Robustness)
#include "tst_robustness.moc"
