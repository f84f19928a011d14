#include "answersheet.h"
#include "commandline.h"
#include "filename.h"
#include "interruption.h"
#include "onscreen.h"
#include "picturefit.h"
#include "progress.h"
#include "round.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <memory>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

enum ExitStatus { AllWritten = 0, SomeNotWritten = 1, Refused = 2 };

const char screenHint[] = "give the screen's resolution with --screen WIDTHxHEIGHT, for example "
                          "--screen 1920x1080";

const char windowHint[] = "to show the window on; without a display, name the sources and the "
                          "round's folder on the command line";

QtMessageHandler previousHandler = nullptr;
const char *displayHint = "to measure the screen on; give the canvas with --size WIDTHxHEIGHT";

// The toolkit ends the process when it cannot reach the display it is pointed at, as with a
// stale DISPLAY; the host hears what to do instead, and nothing has been written yet.
void unreachableDisplay(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "vepra-prepare: cannot reach the display %s\n", displayHint);
        std::_Exit(Refused);
    }
    previousHandler(type, context, message);
}

// The offscreen platform that draws the answer sheet uses no runtime directory, yet the toolkit
// looks for one as it starts and would tell the terminal that there is none.
void quietRuntimeDirectory(QtMsgType type, const QMessageLogContext &context,
                           const QString &message)
{
    if (type != QtWarningMsg || !message.startsWith(QLatin1String("QStandardPaths: ")))
        previousHandler(type, context, message);
}

int refuse(const QString &text)
{
    std::fprintf(stderr, "vepra-prepare: %s\n", qPrintable(text));
    return Refused;
}

// The application sees no arguments, so that the toolkit takes none of the host's names for
// options of its own.
int applicationArgc = 1;
char **applicationArgv = nullptr;
std::unique_ptr<QCoreApplication> application;
// The window and the room on the screen, from their module; null in a run that needs neither.
OnScreen *onScreen = nullptr;

void nameApplication()
{
    QCoreApplication::setApplicationName("vepra-prepare");
    QCoreApplication::setApplicationVersion(VEPRA_VERSION);
}

// Whether a window system is named to measure on.
bool displayAvailable()
{
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
            || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// The module is loaded only from its place relative to the program's own file, never through
// the environment or the working directory, so that nobody can have the program load code of
// theirs; it stays loaded to the end.
OnScreen *loadOnScreen(QString *problem)
{
    const QString program = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (program.isEmpty()) {
        *problem = "the system does not tell where the program is";
        return nullptr;
    }
    const QString path = QDir::cleanPath(QFileInfo(program).path() + QLatin1Char('/')
                                         + QLatin1String(VEPRA_ONSCREEN_MODULE));
    void *module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    const auto entry = module
            ? reinterpret_cast<OnScreen::Entry>(::dlsym(module, OnScreen::entryName))
            : nullptr;
    if (!entry) {
        *problem = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    return entry();
}

QCoreApplication *createApplication(bool measuring)
{
    if (!measuring)
        return new QCoreApplication(applicationArgc, applicationArgv);
    previousHandler = qInstallMessageHandler(unreachableDisplay);
    QCoreApplication *made = onScreen->createApplication(applicationArgc, applicationArgv);
    qInstallMessageHandler(previousHandler);
    return made;
}

// Drawing the answer sheet's text takes the fonts of a GUI application, though no window. It
// takes the place of the plain one only once there is a sheet to draw, so that a run that
// draws none starts as fast.
void readyToDraw()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    application.reset();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    previousHandler = qInstallMessageHandler(quietRuntimeDirectory);
    application.reset(new QGuiApplication(applicationArgc, applicationArgv));
    qInstallMessageHandler(previousHandler);
    nameApplication();
}

// The room on the screen the host asked for; invalid, with why, when there is none, and
// without a text when a signal came meanwhile. Only here may a window show, for the moment of
// measuring.
QSize measuredRoom(const CommandLine &commandLine, bool measuring, QString *refusal)
{
    QSize room;
    if (commandLine.screenSize().isValid()) {
        room = onScreen->onScreenOfSize(commandLine.screenSize());
    } else if (!measuring) {
        *refusal = QString("no display to measure the screen on; ") + screenHint;
        return {};
    } else {
        QScreen *screen = nullptr;
        if (const QString name = commandLine.screenName(); !name.isEmpty()) {
            screen = onScreen->screenNamed(name);
            if (!screen) {
                *refusal = QString("there is no screen named '%1'; the screens here are:\n  %2")
                                   .arg(FileName::printable(name),
                                        onScreen->screenList().join("\n  "));
                return {};
            }
        }
        // A signal stops the wait for the window system; the run then ends as it would.
        Interruption interruption;
        QObject::connect(&interruption, &Interruption::interrupted,
                         [] { onScreen->abandonMeasuring(); });
        room = onScreen->measure(screen);
        if (Interruption::signal())
            return {};
        if (!room.isValid()) {
            *refusal = QString("the window system did not show the window to measure the screen "
                               "on; ")
                    + screenHint;
            return {};
        }
    }
    if (!PictureFit::holdsGrid(room)) {
        *refusal = QString("the screen leaves the game a canvas of %1x%2 pixels, too small; %3")
                           .arg(QString::number(room.width()), QString::number(room.height()),
                                screenHint);
        return {};
    }
    return room;
}

// The screen as the answer sheet names it; nothing for a canvas given exactly.
QString shownScreen(const CommandLine &commandLine)
{
    if (const QSize screen = commandLine.screenSize(); screen.isValid())
        return AnswerSheet::screenOf(QString("%1x%2").arg(QString::number(screen.width()),
                                                          QString::number(screen.height())));
    if (commandLine.size().isValid())
        return {};
    if (const QString name = commandLine.screenName(); !name.isEmpty())
        return AnswerSheet::screenOf(FileName::printable(name));
    return "the screen the game opens on";
}

// The refusal with the way past what stands in the way of the round, in the command line's
// words.
QString withWayOut(const QString &refusal, const Round &round)
{
    switch (round.obstacle()) {
    case Round::Obstacle::FilesInFolder:
        return refusal + ", or add --continue to finish a round cut short in it";
    case Round::Obstacle::PictureOfKilledRun:
        return refusal + "; remove it, then run again with --continue";
    case Round::Obstacle::OtherFiles:
        return refusal + "; --continue only adds to a round made from the same sources";
    case Round::Obstacle::None:
        break;
    }
    return refusal;
}

// What an interrupted run leaves: each picture is whole in the folder or missing.
void reportInterruption(Progress &progress, const Round &round)
{
    const QStringList missing = round.missing();
    progress.problem(QString("interrupted: %1 of %2 pictures are complete in %3")
                             .arg(QString::number(round.size() - missing.size()),
                                  QString::number(round.size()), round.shownName()));
    for (const QString &source : missing)
        progress.problem("not prepared: " + source);
    if (!missing.isEmpty())
        progress.problem("the same command with --continue prepares the missing ones");
}

// Everything after the application is made; gives the exit status.
int run(const CommandLine &commandLine, CommandLine::Outcome outcome, bool measuring, bool windowed)
{
    switch (outcome) {
    case CommandLine::Outcome::Help:
        std::fputs(qPrintable(commandLine.helpText()), stdout);
        return AllWritten;
    case CommandLine::Outcome::Version:
        std::printf("vepra-prepare %s\n", VEPRA_VERSION);
        return AllWritten;
    case CommandLine::Outcome::Error:
        return refuse(commandLine.errorText() + "\nTry 'vepra-prepare --help'.");
    case CommandLine::Outcome::Run:
        break;
    }

    if (windowed) {
        if (!measuring)
            return refuse(QString("no display ") + windowHint);
        return onScreen->runWindow(commandLine);
    }

    // Every refusal that needs no display comes before the room is measured, and nothing is
    // made before the last refusal.
    Round round(commandLine.target(), commandLine.continuing());
    round.setMemory(commandLine.memory());
    const auto room = [&commandLine, measuring](QString *refusal) {
        return commandLine.size().isValid() ? commandLine.size()
                                            : measuredRoom(commandLine, measuring, refusal);
    };
    Progress progress(stderr);
    const Round::Outcome outcome
            = round.run(commandLine.sources(), room, commandLine.enlarge(), &progress);
    if (!outcome.refusal.isEmpty())
        return refuse(withWayOut(outcome.refusal, round));
    if (outcome.stoppedEarly) {
        progress.problem("interrupted; nothing was written");
        Interruption::endProcess();
    }
    if (round.wasInterrupted()) {
        reportInterruption(progress, round);
        Interruption::endProcess();
    }
    QString sheetProblem;
    if (commandLine.answerSheet()) {
        readyToDraw();
        sheetProblem = round.writeAnswerSheet(shownScreen(commandLine), outcome.room);
    }

    const int prepared = outcome.prepared;
    const int earlier = round.earlier();
    QString summary = QString("%1 of %2 pictures prepared in %3")
                              .arg(QString::number(prepared + earlier),
                                   QString::number(round.size()), round.shownName());
    if (earlier > 0)
        summary += QString(" (%1 of them by an earlier run)").arg(earlier);
    summary += QString(", each within %1x%2 pixels")
                       .arg(QString::number(outcome.room.width()),
                            QString::number(outcome.room.height()));
    progress.finish(summary);
    const QString moved = round.movedTo();
    if (!moved.isEmpty())
        progress.problem(QString("%1 was moved or replaced during the run; the round is in %2")
                                 .arg(round.shownName(), moved));
    if (Interruption::signal())
        Interruption::endProcess();
    if (!sheetProblem.isEmpty())
        progress.problem(sheetProblem);
    const bool allWritten = prepared + earlier == round.size() && round.problems().isEmpty()
            && moved.isEmpty() && sheetProblem.isEmpty();
    return allWritten ? AllWritten : SomeNotWritten;
}

// Every window is gone by now and every picture written: the process ends here, rather than
// take down the toolkit's pool, the application and the libraries one by one, which takes
// milliseconds of a round's time that the system spends at once. As for the game, destroying
// the application object under Wayland may moreover never return, Qt's plug-in deadlocking as
// it stops its event threads.
[[noreturn]] void leave(int status)
{
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

int main(int argc, char *argv[])
{
    Interruption::install();
    // From Qt 6.8 the toolkit scales and converts large pictures in parts on a pool of its own,
    // out of the batch's reach, and waits for ever for a part whose thread the system would not
    // start. The batch's workers keep every core busy, so each picture is done in one piece.
    qputenv("QT_NO_GUI_THREADPOOL", "1");
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(FileName::decoded(argv[i]));
    CommandLine commandLine;
    const CommandLine::Outcome outcome = commandLine.parse(arguments);

    // Only the window and measuring the room need the window system; everything else runs
    // without a display. For a screen that is not here only the game's bars are measured, which
    // the offscreen platform lays out where there is no display.
    const bool windowed = outcome == CommandLine::Outcome::Run && commandLine.window();
    if (windowed)
        displayHint = windowHint;
    const bool forScreenSize = commandLine.screenSize().isValid();
    const bool measuring = outcome == CommandLine::Outcome::Run && !commandLine.size().isValid()
            && (displayAvailable() || forScreenSize);
    if (measuring) {
        QString problem;
        onScreen = loadOnScreen(&problem);
        if (!onScreen)
            return refuse(windowed ? "cannot load the window: " + problem
                                   : "cannot load what measures the screen: " + problem
                                          + "; give the canvas with --size WIDTHxHEIGHT");
        if (!displayAvailable())
            qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    applicationArgv = argv;
    application.reset(createApplication(measuring));
    nameApplication();

    leave(run(commandLine, outcome, measuring, windowed));
}
