#include "vepra.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    Vepra window;
    window.show();
    return app.exec();
}
