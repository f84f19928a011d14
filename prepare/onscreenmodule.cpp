/*
 * Puts the program's widget side behind one exported function, whose object passes measuring and
 * screen lookups to Room and runs the round maker's window itself. createApplication() has to come
 * before runWindow(), which needs an application for its event loop.
 */
#include "commandline.h"
#include "interruption.h"
#include "onscreen.h"
#include "preparewindow.h"
#include "room.h"

#include <QApplication>
#include <QIcon>

namespace {

class ModuleOnScreen : public OnScreen
{
public:
    QCoreApplication *createApplication(int &argc, char **argv) override
    {
        // QApplication keeps references to argc and argv, so both must outlive it; nothing here
        // deletes it.
        return new QApplication(argc, argv);
    }

    QScreen *screenNamed(const QString &name) override { return Room::screenNamed(name); }
    QStringList screenList() override { return Room::screenList(); }
    QSize measure(QScreen *screen) override { return Room::measure(screen); }
    void abandonMeasuring() override { Room::abandonMeasuring(); }
    QSize onScreenOfSize(const QSize &screen) override { return Room::onScreenOfSize(screen); }

    int runWindow(const CommandLine &commandLine) override;
};

int ModuleOnScreen::runWindow(const CommandLine &commandLine)
{
    QGuiApplication::setDesktopFileName("io.github.vepra.Vepra.Prepare");
    QGuiApplication::setWindowIcon(QIcon::fromTheme("io.github.vepra.Vepra"));
    int status;
    {
        // Destroyed in reverse order once the loop ends: the interruption goes first, so it cannot
        // signal a window already gone.
        PrepareWindow window(commandLine.memory());
        window.addSources(commandLine.sources());
        window.setEnlarge(commandLine.enlarge());
        // A signal stops the round at work as on the command line; then, or at once when
        // there is none, the process ends as the signal would have ended it.
        Interruption interruption;
        QObject::connect(&interruption, &Interruption::interrupted, &window, [&window] {
            if (window.isWorking())
                window.interrupt();
            else
                Interruption::endProcess();
        });
        QObject::connect(&window, &PrepareWindow::prepareEnded, &window, [] {
            if (Interruption::signal())
                Interruption::endProcess();
        });
        window.show();
        status = QCoreApplication::exec();
    }
    return status;
}

} // namespace

// C linkage keeps the name unmangled, so it can be looked up as the text in OnScreen::entryName;
// change both together.
extern "C" Q_DECL_EXPORT OnScreen *vepraPrepareOnScreen()
{
    // Built on the first call and shared by every later one, so callers must not delete it.
    static ModuleOnScreen onScreen;
    return &onScreen;
}
