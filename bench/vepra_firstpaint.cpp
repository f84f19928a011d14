#include "firstpaint.h"
#include "vepra.h"

#include <QApplication>

// The program's own entry point, with a reporter of its first painted frame.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    FirstPaintReporter reporter;
    app.installEventFilter(&reporter);
    Vepra window;
    window.show();
    return app.exec();
}
