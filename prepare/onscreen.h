#ifndef ONSCREEN_H
#define ONSCREEN_H

#include <QSize>
#include <QStringList>

QT_BEGIN_NAMESPACE
class QCoreApplication;
class QScreen;
QT_END_NAMESPACE

class CommandLine;

// What the program does on the screen: the round maker's window and the room measured on the
// game's own window. Both need the widgets, so they live in a module of their own, which only
// a run that shows a window loads; the engine stays the program's, lent to the module.
class OnScreen
{
public:
    // The module's one entry, which gives its faces.
    static constexpr char entryName[] = "vepraPrepareOnScreen";
    using Entry = OnScreen *(*)();

    virtual ~OnScreen() = default;

    // The application that shows windows, over these arguments.
    virtual QCoreApplication *createApplication(int &argc, char **argv) = 0;

    // As Room has them.
    virtual QScreen *screenNamed(const QString &name) = 0;
    virtual QStringList screenList() = 0;
    virtual QSize measure(QScreen *screen) = 0;
    virtual void abandonMeasuring() = 0;
    virtual QSize onScreenOfSize(const QSize &screen) = 0;

    // The round maker's window, until it is closed; gives the exit status.
    virtual int runWindow(const CommandLine &commandLine) = 0;
};

#endif // ONSCREEN_H
