#include "firstpaint.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

// The least a widget program does to show a main window of the same size as Vepra's; with
// --bars, also a menu bar with Vepra's three menus and a status bar with its label.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FirstPaintReporter reporter;
    app.installEventFilter(&reporter);
    QMainWindow window;
    window.setWindowTitle("Bare");
    window.resize(800, 600);
    if (app.arguments().contains("--bars")) {
        for (const char *title : {"File", "Game", "Grid"})
            window.menuBar()->addMenu(title);
        window.statusBar()->addWidget(new QLabel("Ready."));
    }
    window.show();
    return app.exec();
}
