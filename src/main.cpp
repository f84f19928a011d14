#include "vepra.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName("io.github.vepra.Vepra");
    // On X11 panels and switchers show the icon the window carries, not the desktop entry's.
    QGuiApplication::setWindowIcon(QIcon::fromTheme("io.github.vepra.Vepra"));
    int status;
    {
        Vepra window;
        window.show();
        status = app.exec();
    }
    // Destroying the application object under Wayland may never return: the plug-in stops its
    // two event threads one after the other, the first may end with a read still prepared on
    // the shared connection, and libwayland then holds the second in wl_display_read_events
    // for ever, waiting for that read, while this thread waits for the second. So on Wayland
    // the process ends here, the window already destroyed and nothing of ours left unwritten;
    // the compositor lets go of the window when the connection closes. The leak check the
    // sanitizers would make at exit is made now, with only the toolkit still alive.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
#if defined(__SANITIZE_ADDRESS__)
        __lsan_do_leak_check();
#endif
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
