#include "vepra.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName("io.github.vepra.Vepra");
    Vepra window;
    window.show();
    return app.exec();
}
