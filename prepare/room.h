#ifndef ROOM_H
#define ROOM_H

#include <QSize>

// The largest canvas the game can show on the primary screen: the screen's available area less
// what the game's window takes around its canvas, its menu bar, its status bar and the frame
// the window manager adds.
class Room
{
public:
    // Whether a window system is named to measure on.
    static bool displayAvailable();
    // Needs a QApplication on that window system.
    static QSize measure();
};

#endif // ROOM_H
