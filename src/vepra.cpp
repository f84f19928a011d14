/*
 * Builds the main window and joins its menus to the canvas that holds the pictures. Adding a file
 * or a directory only appends pictures to the canvas's list; one appears when Start, Next or
 * Previous makes it current. The canvas then asks by signal for a size, which the window answers
 * by fixing its own, and sends the text for the status bar. The checked grid entry mirrors the
 * canvas's mode and decides how the size is rounded, so both must change together.
 */
#include "vepra.h"

#include "canvasWidget.h"
#include "qtdecoder.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

// Each suffix becomes a wildcard such as "*.png", the form that both the file dialog and QDir's
// name filters take.
QStringList imageNameFilters()
{
    QStringList filters;
    const QByteArrayList suffixes = QtDecoder::offeredSuffixes();
    for (const QByteArray &suffix : suffixes)
        filters.append("*." + QString::fromLatin1(suffix));
    return filters;
}

namespace {

// The menu is the action's parent and so deletes it; callers keep the pointer only to connect or
// check it.
QAction *addEntry(QMenu *menu, const QString &text, const QKeySequence &shortcut)
{
    QAction *action = new QAction(text, menu);
    action->setShortcut(shortcut);
    menu->addAction(action);
    return action;
}

} // namespace

Vepra::Vepra(QWidget *parent)
    : QMainWindow(parent)
{
    menubar = new QMenuBar(this);

    QMenu *file = new QMenu("File", menubar);
    QAction *addFile = addEntry(file, "Add file", QKeySequence("Ctrl+F"));
    QAction *addDirectory = addEntry(file, "Add directory", QKeySequence("Ctrl+D"));
    file->addSeparator();
    QAction *quit = addEntry(file, "Quit", QKeySequence("Ctrl+Q"));
    menubar->addMenu(file);

    QMenu *game = new QMenu("Game", menubar);
    QAction *start = addEntry(game, "Start", QKeySequence("Ctrl+S"));
    game->addSeparator();
    QAction *next = addEntry(game, "Next", QKeySequence(Qt::Key_Right));
    QAction *previous = addEntry(game, "Previous", QKeySequence(Qt::Key_Left));
    game->addSeparator();
    QAction *clear = addEntry(game, "Clear", QKeySequence(Qt::Key_Return));
    QAction *cover = addEntry(game, "Cover", QKeySequence(Qt::Key_Escape));
    menubar->addMenu(game);

    QMenu *grid = new QMenu("Grid", menubar);
    four = addEntry(grid, "4x4", QKeySequence(Qt::Key_4));
    four->setCheckable(true);
    six = addEntry(grid, "6x6", QKeySequence(Qt::Key_6));
    six->setCheckable(true);
    eight = addEntry(grid, "8x8", QKeySequence(Qt::Key_8));
    eight->setCheckable(true);
    // Matches the mode the canvas starts in. Checking from code does not emit triggered, here or
    // in the slots below.
    eight->setChecked(true);
    menubar->addMenu(grid);

    setMenuBar(menubar);

    canvas = new CanvasWidget(this);
    setCentralWidget(canvas);

    QStatusBar *status = new QStatusBar(this);
    setStatusBar(status);

    setWindowTitle("Vepra");
    resize(800, 600);

    QLabel *statusLabel = new QLabel("Ready.", this);
    status->addWidget(statusLabel);

    connect(addFile, &QAction::triggered, this, &Vepra::aFile);
    connect(addDirectory, &QAction::triggered, this, &Vepra::aDirectory);
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit);
    connect(start, &QAction::triggered, canvas, &CanvasWidget::start);
    connect(next, &QAction::triggered, canvas, &CanvasWidget::next);
    connect(previous, &QAction::triggered, canvas, &CanvasWidget::prev);
    connect(clear, &QAction::triggered, canvas, &CanvasWidget::clearMatrices);
    connect(cover, &QAction::triggered, canvas, &CanvasWidget::coverMatrices);
    connect(four, &QAction::triggered, this, &Vepra::set4);
    connect(six, &QAction::triggered, this, &Vepra::set6);
    connect(eight, &QAction::triggered, this, &Vepra::set8);
    connect(canvas, &CanvasWidget::resizeRequest, this, &Vepra::resizeCanvas);
    connect(canvas, &CanvasWidget::statusRequest, statusLabel, &QLabel::setText);
}

void Vepra::aFile()
{
    const QString path = QFileDialog::getOpenFileName(
            this, "Open file", QString(), "Images (" + imageNameFilters().join(' ') + ")");
    // A cancelled dialog returns an empty path.
    if (path.isEmpty())
        return;
    canvas->addImage(path);
}

void Vepra::aDirectory()
{
    const QString path = QFileDialog::getExistingDirectory(this, "Open directory");
    if (path.isEmpty())
        return;
    const QDir dir(path);
    // Wildcards match without regard to case by default, so "A.PNG" is found too; subdirectories
    // are not searched.
    const QStringList names = dir.entryList(imageNameFilters());
    for (const QString &name : names)
        canvas->addImage(path + '/' + name);
}

void Vepra::resizeCanvas(int w, int h)
{
    const int m = eight->isChecked() ? 8 : six->isChecked() ? 6 : 4;
    // The largest size a window can be fixed to (the toolkit reads QWIDGETSIZE_MAX itself as
    // no limit); nothing added to a size this small can overflow.
    const QSize largest(QWIDGETSIZE_MAX - 1, QWIDGETSIZE_MAX - 1);
    const QSize picture = QSize(w, h).expandedTo(QSize(0, 0)).boundedTo(largest);
    // Rounded down to whole tiles, as the canvas divides its size by the mode in integers: 805x603
    // on the 8x8 grid becomes 800x600, and the last 5 columns and 3 rows of pixels are cut off. A
    // side shorter than the grid's count becomes 0.
    const QSize target(m * (picture.width() / m), m * (picture.height() / m));
    // The menu bar and the status bar span the window's width and keep their heights, so
    // the room they take is measured from them; the canvas may still be waiting for an
    // earlier fit to reach it (hidden window, two fits in a row, a late window manager).
    layout()->activate();
    const QSize room(0, menubar->height() + statusBar()->height());
    // Bounded again because the bars' height can carry a picture already at the limit past it.
    setFixedSize((room + target).boundedTo(largest));
}

// Triggering a checkable action toggles it first, so choosing the grid already in use would
// uncheck it; setting all three leaves exactly one checked.
void Vepra::set4()
{
    four->setChecked(true);
    six->setChecked(false);
    eight->setChecked(false);
    canvas->setMode(4);
}

void Vepra::set6()
{
    four->setChecked(false);
    six->setChecked(true);
    eight->setChecked(false);
    canvas->setMode(6);
}

void Vepra::set8()
{
    four->setChecked(false);
    six->setChecked(false);
    eight->setChecked(true);
    canvas->setMode(8);
}
