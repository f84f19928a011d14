#include "batchrun.h"
#include "commandline.h"
#include "picturefit.h"
#include "picturepreparer.h"
#include "progress.h"
#include "room.h"
#include "sourcelisting.h"
#include "targetfolder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

enum ExitStatus { AllWritten = 0, SomeNotWritten = 1, Refused = 2 };

const char screenHint[] = "give the screen's resolution with --screen WIDTHxHEIGHT, for example "
                          "--screen 1920x1080";

QtMessageHandler previousHandler = nullptr;

// The toolkit ends the process when it cannot reach the display it is pointed at, as with a
// stale DISPLAY; the host hears what to do instead, and nothing has been written yet.
void unreachableDisplay(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtFatalMsg) {
        std::fputs("vepra-prepare: cannot reach the display to measure the screen on; give the "
                   "canvas with --size WIDTHxHEIGHT\n",
                   stderr);
        std::_Exit(Refused);
    }
    previousHandler(type, context, message);
}

int refuse(const QString &text)
{
    std::fprintf(stderr, "vepra-prepare: %s\n", qPrintable(text));
    return Refused;
}

QCoreApplication *createApplication(bool measuring, int &argc, char **argv)
{
    if (!measuring)
        return new QCoreApplication(argc, argv);
    previousHandler = qInstallMessageHandler(unreachableDisplay);
    auto *application = new QApplication(argc, argv);
    qInstallMessageHandler(previousHandler);
    return application;
}

// The room on the screen the host asked for; invalid once the host has been told why there is
// none. Only here may a window show, for the moment of measuring.
QSize measuredRoom(const CommandLine &commandLine, bool measuring)
{
    QSize room;
    if (commandLine.screenSize().isValid()) {
        room = Room::onScreenOfSize(commandLine.screenSize());
    } else if (!measuring) {
        refuse(QString("no display to measure the screen on; ") + screenHint);
        return {};
    } else {
        QScreen *screen = nullptr;
        if (const QString name = commandLine.screenName(); !name.isEmpty()) {
            screen = Room::screenNamed(name);
            if (!screen) {
                refuse(QString("there is no screen named '%1'; the screens here are:\n  %2")
                               .arg(name, Room::screenList().join("\n  ")));
                return {};
            }
        }
        room = Room::measure(screen);
        if (!room.isValid()) {
            refuse(QString("the window system did not show the window to measure the screen "
                           "on; ")
                   + screenHint);
            return {};
        }
    }
    if (!PictureFit::holdsGrid(room)) {
        refuse(QString("the screen leaves the game a canvas of %1x%2 pixels, too small; %3")
                       .arg(room.width())
                       .arg(room.height())
                       .arg(screenHint));
        return {};
    }
    return room;
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    CommandLine commandLine;
    const CommandLine::Outcome outcome = commandLine.parse(arguments);

    // Only measuring the room needs the window system; everything else runs without a display.
    // For a screen that is not here only the game's bars are measured, which the offscreen
    // platform lays out where there is no display. The application sees no arguments, so that
    // the toolkit takes none of the host's names for options of its own.
    const bool forScreenSize = commandLine.screenSize().isValid();
    const bool measuring = outcome == CommandLine::Outcome::Run && !commandLine.size().isValid()
            && (Room::displayAvailable() || forScreenSize);
    if (measuring && !Room::displayAvailable())
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int applicationArgc = 1;
    const std::unique_ptr<QCoreApplication> application(
            createApplication(measuring, applicationArgc, argv));
    QCoreApplication::setApplicationName("vepra-prepare");
    QCoreApplication::setApplicationVersion(VEPRA_VERSION);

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

    const TargetFolder target(commandLine.target());
    if (const QString refusal = target.refusal(); !refusal.isEmpty())
        return refuse(refusal);

    Progress progress(stderr);
    SourceListing listing;
    for (const QString &source : commandLine.sources())
        listing.add(source);
    const QStringList problems = listing.problems();
    for (const QString &problem : problems)
        progress.problem(problem);
    const QStringList pictures = listing.pictures();
    if (pictures.isEmpty())
        return refuse("the sources hold no pictures; nothing was written");
    QSize room = commandLine.size();
    if (!room.isValid()) {
        room = measuredRoom(commandLine, measuring);
        if (!room.isValid())
            return Refused;
    }
    if (!target.make())
        return refuse(QString("cannot make the folder %1").arg(commandLine.target()));

    QList<PictureJob> jobs;
    for (int i = 0; i < pictures.size(); ++i)
        jobs.append({pictures.at(i), target.stem(i + 1, pictures.size(), pictures.at(i))});
    const PicturePreparer preparer(room, commandLine.enlarge());
    const int failures = BatchRun(preparer, &progress).run(jobs);
    progress.finish(QString("%1 of %2 pictures prepared in %3, each within %4x%5 pixels")
                            .arg(pictures.size() - failures)
                            .arg(pictures.size())
                            .arg(commandLine.target())
                            .arg(room.width())
                            .arg(room.height()));
    return failures > 0 || !problems.isEmpty() ? SomeNotWritten : AllWritten;
}
