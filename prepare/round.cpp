/*
 * Takes a round from its folder and sources to the prepared pictures and, on a separate call, to
 * the answer sheet. run() goes through checkFolder(), list(), the caller's room function, make()
 * and prepare() in that order, and a refusal on the way ends it. list() fills m_round with the
 * whole round, and when continuing make() narrows m_jobs to what the folder lacks, so make() has
 * to follow list(). Stems tie sources to files: present(), missing() and cutShort() work out from
 * names in the folder what is there, with no record kept of an earlier run.
 */
#include "round.h"

#include "answersheet.h"
#include "batchrun.h"
#include "filename.h"
#include "interruption.h"
#include "memorybudget.h"
#include "roundobserver.h"
#include "roundwriter.h"
#include "sourcelisting.h"
#include "systemerror.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <unistd.h>

Round::Round(const QString &folder, bool continuing)
    : m_folder(FileName::encoded(folder)),
      m_continuing(continuing)
{
}

// Defined here because the unique_ptr members need the complete classes that the header only
// declares. The batch is destroyed first, while the writer, preparer and budget its callbacks
// reach still exist.
Round::~Round() = default;

Round::Outcome Round::run(const QStringList &sources, const RoomSource &room, bool enlarge,
                          RoundObserver *observer)
{
    Outcome outcome;
    if (outcome.refusal = checkFolder(); !outcome.refusal.isEmpty())
        return outcome;
    if (outcome.refusal = list(sources); !outcome.refusal.isEmpty())
        return outcome;
    outcome.room = room(&outcome.refusal);
    // A room cut short by a stop is no refusal. A signal while listing, measuring or telling
    // what the listing met is heard only now.
    if (!stopAsked() && !outcome.refusal.isEmpty())
        return outcome;
    // A text left at this point belongs to a stop. Dropping it makes the outcome read as stopped
    // early and not as refused.
    outcome.refusal.clear();
    observer->listed(m_problems + m_notes);
    // An invalid room without a text counts as a stop too. QSize takes 0x0 for valid, so only a
    // negative side is caught here.
    if (stopAsked() || !outcome.room.isValid()) {
        outcome.stoppedEarly = true;
        return outcome;
    }
    if (outcome.refusal = make(); !outcome.refusal.isEmpty())
        return outcome;
    // When continuing, make() has cut m_jobs down: with 10 pictures in the round and 4 in the
    // folder, the observer is told 6.
    observer->starting(int(m_jobs.size()));
    outcome.prepared = prepare(outcome.room, enlarge, observer);
    return outcome;
}

QString Round::checkFolder()
{
    const QString refusal = m_folder.check(m_continuing);
    // Kept beside the text so that a caller can branch on the cause without reading the wording.
    if (m_folder.holdsFiles())
        m_obstacle = Obstacle::FilesInFolder;
    return refusal;
}

// Only looks and notes; removing pictures cut short waits for make(), so that run() can still
// refuse or stop after this.
QString Round::list(const QStringList &sources)
{
    SourceListing listing;
    // The folder may lie within a source. Device and inode identify it whatever path leads there,
    // so its pictures are not taken for sources.
    if (m_folder.isOpen())
        listing.exclude(m_folder.device(), m_folder.inode());
    for (const QString &source : sources) {
        if (const QString refusal = listing.add(FileName::encoded(source)); !refusal.isEmpty())
            return refusal;
    }
    const QByteArrayList pictures = listing.pictures();
    if (pictures.isEmpty())
        return "the sources hold no pictures; nothing was written";
    m_round.clear();
    // Position (from 1), total and source name all go into the stem. Another set of sources can
    // therefore give other stems, and strayEntry() then refuses the files of the earlier set.
    for (int i = 0; i < pictures.size(); ++i)
        m_round.append(
                {pictures.at(i), TargetFolder::stem(i + 1, pictures.size(), pictures.at(i))});
    // Until make() narrows it, the whole round counts as work to do and earlier() gives 0.
    m_jobs = m_round;
    m_problems = listing.problems();
    m_notes = listing.notes();
    if (m_continuing && m_folder.isOpen()) {
        if (const QString stray = strayEntry(); !stray.isEmpty())
            return stray;
        const QByteArrayList damaged = cutShort();
        for (const QByteArray &name : damaged)
            m_notes.append(
                    QString("%1 was cut short; preparing it again").arg(FileName::printable(name)));
    }
    return {};
}

QString Round::make()
{
    if (const QString refusal = m_folder.make(m_continuing); !refusal.isEmpty()) {
        if (m_folder.holdsFiles())
            m_obstacle = Obstacle::FilesInFolder;
        return refusal;
    }
    if (m_continuing) {
        // The writer never puts a picture in place of a file.
        const QByteArrayList damaged = cutShort();
        // Looked up afresh, as the room function has run since list() and the folder may have
        // changed. Any failure to remove one refuses the run.
        for (const QByteArray &name : damaged) {
            if (::unlinkat(m_folder.descriptor(), name.constData(), 0) != 0)
                return QString("cannot remove %1, cut short, from %2: %3")
                        .arg(FileName::printable(name), m_folder.shownName(), systemReason(errno));
        }
        // Read after the removals, so that a picture cut short is absent from the set and its job
        // is kept.
        const QSet<QString> stems = present();
        m_jobs.clear();
        for (const PictureJob &job : std::as_const(m_round)) {
            if (!stems.contains(job.stem))
                m_jobs.append(job);
        }
    }
    return {};
}

// Budget, writer, preparer and batch are built in this order because each later one uses earlier
// ones. They are members and not locals because pictures may still be in hand after an
// interruption, when this call has returned.
int Round::prepare(const QSize &room, bool enlarge, BatchObserver *observer)
{
    const int workers = BatchRun::defaultWorkers();
    // A shared budget wins: m_budget then stays empty and setMemory() has no effect. Otherwise a
    // memory of 0 or less means the machine's share for this many workers.
    if (!m_sharedBudget)
        m_budget = std::make_unique<MemoryBudget>(m_memory > 0 ? m_memory
                                                               : MemoryBudget::forMachine(workers));
    MemoryBudget *budget = m_sharedBudget ? m_sharedBudget : m_budget.get();
    m_writer = std::make_unique<RoundWriter>(m_folder.descriptor());
    m_preparer = std::make_unique<PicturePreparer>(room, enlarge, m_writer.get(), budget);
    const PicturePreparer *preparer = m_preparer.get();
    RoundWriter *writer = m_writer.get();
    m_batch = std::make_unique<BatchRun>(
            [preparer](const PictureJob &job) { return preparer->prepare(job); }, observer,
            [writer] { writer->abandon(); }, workers);
    const int prepared = m_batch->run(m_jobs);
    m_interrupted = m_batch->wasInterrupted();
    return prepared;
}

// Before the batch exists only the flag records the stop, and run() reads it through stopAsked()
// once the room is known and again after telling the listing. Once there is a batch, it is told
// directly.
void Round::interrupt()
{
    m_stopAsked = true;
    if (m_batch)
        m_batch->interrupt();
}

QStringList Round::pictures() const
{
    QStringList sources;
    for (const PictureJob &job : m_round)
        sources.append(FileName::printable(job.source));
    return sources;
}

// A throwaway round in continuing mode goes no further than checkFolder() and list(), so a stray
// file or a killed run's leftover gives 0 through their refusals.
int Round::madeBefore(const QString &folder, const QStringList &sources)
{
    Round round(folder, true);
    if (!round.checkFolder().isEmpty() || !round.list(sources).isEmpty())
        return 0;
    const QSet<QString> stems = round.present();
    return int(std::count_if(round.m_round.cbegin(), round.m_round.cend(),
                             [&stems](const PictureJob &job) { return stems.contains(job.stem); }));
}

// Reads the folder anew and ignores m_jobs, so after a run it names the pictures that failed or
// were never reached.
QStringList Round::missing() const
{
    const QSet<QString> stems = present();
    QStringList sources;
    for (const PictureJob &job : m_round) {
        if (!stems.contains(job.stem))
            sources.append(FileName::printable(job.source));
    }
    return sources;
}

// Starts from the files in the folder, not from m_round, so a picture that was never prepared gets
// no entry.
QString Round::writeAnswerSheet(const QString &screen, const QSize &canvas)
{
    QHash<QString, QString> answers;
    for (const PictureJob &job : std::as_const(m_round))
        answers.insert(job.stem, FileName::forRound(FileName::completeBaseName(job.source)));
    // The game numbers the pictures of a folder as it lists them: by name, ignoring case.
    QByteArrayList files = m_folder.entries();
    const QStringList suffixes = TargetFolder::suffixes();
    // Leaves only names with a picture suffix; anything else would shift the numbering.
    files.removeIf([&suffixes](const QByteArray &name) {
        return std::none_of(suffixes.begin(), suffixes.end(), [&name](const QString &suffix) {
            return name.endsWith(suffix.toLatin1());
        });
    });
    std::sort(files.begin(), files.end(), [](const QByteArray &one, const QByteArray &other) {
        return QString::fromUtf8(one).compare(QString::fromUtf8(other), Qt::CaseInsensitive) < 0;
    });
    QList<AnswerSheet::Entry> entries;
    for (const QByteArray &file : std::as_const(files)) {
        const QString stem = QString::fromUtf8(file.left(file.lastIndexOf('.')));
        // A file whose stem belongs to no picture of this round is listed under the stem itself.
        entries.append({file, answers.value(stem, stem)});
    }
    // Without pictures this counts as success, and an earlier sheet stays in place.
    if (entries.isEmpty())
        return {};

    // Drawn before the earlier sheet is removed, so a failed drawing leaves that one as it was.
    const QByteArray pdf = AnswerSheet(m_folder.shownName(), screen, canvas)
                                   .render(m_folder.descriptor(), entries);
    if (pdf.isEmpty())
        return "the answer sheet could not be drawn";
    const QByteArray name = AnswerSheet::fileName().toUtf8();
    // ENOENT only means that there was no earlier sheet.
    if (::unlinkat(m_folder.descriptor(), name.constData(), 0) != 0 && errno != ENOENT)
        return QString("cannot replace the answer sheet in %1: %2")
                .arg(m_folder.shownName(), systemReason(errno));
    RoundWriter writer(m_folder.descriptor());
    return writer.write(AnswerSheet::fileName(), pdf);
}

bool Round::stopAsked() const
{
    return m_stopAsked || Interruption::signal() != 0;
}

// The suffix is compared as Latin-1 bytes, one for each character, so its size in characters is
// also the number of bytes to chop.
QSet<QString> Round::present() const
{
    QSet<QString> stems;
    const QByteArrayList entries = m_folder.entries();
    const QStringList suffixes = TargetFolder::suffixes();
    for (const QByteArray &name : entries) {
        for (const QString &suffix : suffixes) {
            if (name.endsWith(suffix.toLatin1()))
                stems.insert(QString::fromUtf8(name.chopped(suffix.size())));
        }
    }
    return stems;
}

// Each stem is paired with each suffix, as a picture may take any of them: with two suffixes, 20
// pictures would give 40 names.
QSet<QByteArray> Round::names() const
{
    QSet<QByteArray> taken;
    const QStringList suffixes = TargetFolder::suffixes();
    for (const PictureJob &job : m_round) {
        for (const QString &suffix : suffixes)
            taken.insert((job.stem + suffix).toUtf8());
    }
    return taken;
}

// What a power cut or a full disk left of a picture of the round.
QByteArrayList Round::cutShort() const
{
    // Only names this round could produce are judged, so make() never removes a file that is not
    // the round's.
    const QSet<QByteArray> expected = names();
    QByteArrayList damaged = m_folder.entries();
    damaged.removeIf([this, &expected](const QByteArray &name) {
        return !expected.contains(name) || RoundWriter::isWhole(m_folder.descriptor(), name);
    });
    std::sort(damaged.begin(), damaged.end());
    return damaged;
}

// Continuing adds only to the round these sources make: anything else in the folder means
// another round, or other sources, and would mix with it.
QString Round::strayEntry()
{
    const QSet<QByteArray> expected = names();
    const QByteArrayList entries = m_folder.entries();
    for (const QByteArray &name : entries) {
        if (name == AnswerSheet::fileName().toUtf8())
            continue;
        // Tested ahead of the expected names so that a killed run's leftover gets its own obstacle
        // and not OtherFiles.
        if (RoundWriter::isTemporaryName(name)) {
            m_obstacle = Obstacle::PictureOfKilledRun;
            return QString("%1 holds %2, a picture cut short when a run was killed")
                    .arg(m_folder.shownName(), FileName::printable(name));
        }
        if (!expected.contains(name)) {
            m_obstacle = Obstacle::OtherFiles;
            return QString("%1 holds %2, which is not a picture of the round these sources make")
                    .arg(m_folder.shownName(), FileName::printable(name));
        }
    }
    return {};
}
