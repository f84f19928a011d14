#include "batchrun.h"
#include "commandline.h"
#include "filename.h"
#include "interruption.h"
#include "picturefit.h"
#include "picturepreparer.h"
#include "progress.h"
#include "room.h"
#include "roundwriter.h"
#include "sourcelisting.h"
#include "targetfolder.h"

#include <QApplication>
#include <QCoreApplication>
#include <QScreen>
#include <QSet>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

enum ExitStatus { AllWritten = 0, SomeNotWritten = 1, Refused = 2 };

const char screenHint[] = "give the screen's resolution with --screen WIDTHxHEIGHT, for example "
                          "--screen 1920x1080";
const QStringList pictureSuffixes{".jpg", ".png"};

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
                               .arg(FileName::printable(name), Room::screenList().join("\n  ")));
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
                       .arg(QString::number(room.width()), QString::number(room.height()),
                            screenHint));
        return {};
    }
    return room;
}

// The pictures of a round in the folder, by their names without suffix.
QSet<QString> picturesIn(const TargetFolder &target)
{
    QSet<QString> stems;
    const QByteArrayList names = target.entries();
    for (const QByteArray &name : names) {
        for (const QString &suffix : pictureSuffixes) {
            if (name.endsWith(suffix.toLatin1()))
                stems.insert(QString::fromUtf8(name.chopped(suffix.size())));
        }
    }
    return stems;
}

// Continuing adds only to the round these sources make: anything else in the folder means
// another round, or other sources, and would mix with it.
QString strayEntry(const TargetFolder &target, const QList<PictureJob> &round)
{
    QSet<QByteArray> expected;
    for (const PictureJob &job : round) {
        for (const QString &suffix : pictureSuffixes)
            expected.insert((job.stem + suffix).toUtf8());
    }
    const QByteArrayList names = target.entries();
    for (const QByteArray &name : names) {
        if (RoundWriter::isTemporaryName(name))
            return QString("%1 holds %2, a picture cut short when a run was killed; remove it, "
                           "then run again with --continue")
                    .arg(target.shownName(), FileName::printable(name));
        if (!expected.contains(name))
            return QString("%1 holds %2, which is not a picture of the round these sources make; "
                           "--continue only adds to a round made from the same sources")
                    .arg(target.shownName(), FileName::printable(name));
    }
    return {};
}

// What an interrupted run leaves: each picture is whole in the folder or missing.
void reportInterruption(Progress &progress, const TargetFolder &target,
                        const QList<PictureJob> &round)
{
    const QSet<QString> present = picturesIn(target);
    QStringList missing;
    for (const PictureJob &job : round) {
        if (!present.contains(job.stem))
            missing.append(FileName::printable(job.source));
    }
    progress.problem(QString("interrupted: %1 of %2 pictures are complete in %3")
                             .arg(QString::number(round.size() - missing.size()),
                                  QString::number(round.size()), target.shownName()));
    for (const QString &source : std::as_const(missing))
        progress.problem("not prepared: " + source);
    if (!missing.isEmpty())
        progress.problem("the same command with --continue prepares the missing ones");
}

} // namespace

int main(int argc, char *argv[])
{
    Interruption::install();
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(FileName::decoded(argv[i]));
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

    // Every refusal that needs no display comes before the room is measured, and nothing is
    // made before the last refusal.
    const bool continuing = commandLine.continuing();
    TargetFolder target(FileName::encoded(commandLine.target()));
    if (const QString refusal = target.check(continuing); !refusal.isEmpty())
        return refuse(refusal);

    SourceListing listing;
    if (target.isOpen())
        listing.exclude(target.device(), target.inode());
    const QStringList sources = commandLine.sources();
    for (const QString &source : sources) {
        if (const QString refusal = listing.add(FileName::encoded(source)); !refusal.isEmpty())
            return refuse(refusal);
    }
    const QByteArrayList pictures = listing.pictures();
    if (pictures.isEmpty())
        return refuse("the sources hold no pictures; nothing was written");
    QList<PictureJob> round;
    for (int i = 0; i < pictures.size(); ++i)
        round.append({pictures.at(i), TargetFolder::stem(i + 1, pictures.size(), pictures.at(i))});
    if (continuing && target.isOpen()) {
        if (const QString refusal = strayEntry(target, round); !refusal.isEmpty())
            return refuse(refusal);
    }

    QSize room = commandLine.size();
    if (!room.isValid()) {
        room = measuredRoom(commandLine, measuring);
        if (!room.isValid())
            return Refused;
    }

    Progress progress(stderr);
    const QStringList problems = listing.problems();
    for (const QString &problem : problems)
        progress.problem(problem);
    if (Interruption::signal()) {
        progress.problem("interrupted; nothing was written");
        Interruption::endProcess();
    }
    if (const QString refusal = target.make(continuing); !refusal.isEmpty())
        return refuse(refusal);

    const QSet<QString> present = continuing ? picturesIn(target) : QSet<QString>();
    QList<PictureJob> jobs;
    for (const PictureJob &job : std::as_const(round)) {
        if (!present.contains(job.stem))
            jobs.append(job);
    }
    RoundWriter writer(target.descriptor());
    const PicturePreparer preparer(room, commandLine.enlarge(), &writer);
    BatchRun batch([&preparer](const PictureJob &job) { return preparer.prepare(job); }, &progress,
                   [&writer] { writer.abandon(); });
    const int prepared = batch.run(jobs);
    if (batch.wasInterrupted()) {
        reportInterruption(progress, target, round);
        Interruption::endProcess();
    }

    const int earlier = int(round.size() - jobs.size());
    QString summary = QString("%1 of %2 pictures prepared in %3")
                              .arg(QString::number(prepared + earlier),
                                   QString::number(round.size()), target.shownName());
    if (earlier > 0)
        summary += QString(" (%1 of them by an earlier run)").arg(earlier);
    summary += QString(", each within %1x%2 pixels")
                       .arg(QString::number(room.width()), QString::number(room.height()));
    progress.finish(summary);
    const QString moved = target.movedTo();
    if (!moved.isEmpty())
        progress.problem(QString("%1 was moved or replaced during the run; the round is in %2")
                                 .arg(target.shownName(), moved));
    if (Interruption::signal())
        Interruption::endProcess();
    const bool allWritten = prepared == jobs.size() && problems.isEmpty() && moved.isEmpty();
    return allWritten ? AllWritten : SomeNotWritten;
}
