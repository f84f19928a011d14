#ifndef ROOM_H
#define ROOM_H

#include <QMargins>
#include <QSize>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QScreen;
QT_END_NAMESPACE

// The largest canvas the game can show on a screen: what the desktop leaves to windows, less
// the frame the window manager puts around the game's window and the window's own menu bar and
// status bar.
class Room
{
public:
    // What a usual desktop takes from a screen that is not here to measure: a panel along the
    // top or bottom edge, the title bar and the borders of the window's frame.
    static constexpr int panelHeight = 48;
    static constexpr int titleBarHeight = 40;
    static constexpr int borderWidth = 4;
    static constexpr QMargins desktopMargins{borderWidth, panelHeight + titleBarHeight, borderWidth,
                                             borderWidth};

    // Each function needs a QApplication.

    // The connected screen of that name, or null.
    static QScreen *screenNamed(const QString &name);
    // "NAME WIDTHxHEIGHT" for each connected screen.
    static QStringList screenList();

    // Measured on the game's own window, maximized on the screen, or where the game's window
    // opens when there is none; invalid when the window system did not show the window.
    static QSize measure(QScreen *screen = nullptr);
    // Ends the measurement at work, from an event it waits through (a key, a signal heard by
    // the event loop): it gives an invalid room at once.
    static void abandonMeasuring();
    // On a screen of that size under a usual desktop, with the game's bars measured here.
    static QSize onScreenOfSize(const QSize &screen);
};

#endif // ROOM_H
