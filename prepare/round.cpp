/*
 * Turns a list of sources into a numbered round of pictures in a target folder. The calls build on
 * each other: checkFolder() opens a folder that is already there, list() gives each picture its
 * stem, make() opens or creates the folder and prepare() runs the jobs through the preparer and
 * the writer. m_round keeps the whole round while m_jobs holds what is still to do. What is done
 * is read from the names in the folder, not from a record kept elsewhere.
 */
#include "round.h"

#include "batchrun.h"
#include "filename.h"
#include "roundwriter.h"
#include "sourcelisting.h"

#include <QSet>

namespace {

const QStringList pictureSuffixes{".jpg", ".png"};

} // namespace

Round::Round(const QString &folder, bool continuing)
    : m_folder(FileName::encoded(folder)),
      m_continuing(continuing)
{
}

Round::~Round() = default;

QString Round::checkFolder()
{
    return m_folder.check(m_continuing);
}

QString Round::list(const QStringList &sources)
{
    SourceListing listing;
    // Works only after checkFolder() has opened the folder: its device and inode then keep a
    // target that lies inside a source from being listed as part of its own round.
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
    // Position and total both go into the stem, so a later run arrives at the same stems only if
    // the sources list the same pictures in the same order.
    for (int i = 0; i < pictures.size(); ++i)
        m_round.append(
                {pictures.at(i), TargetFolder::stem(i + 1, pictures.size(), pictures.at(i))});
    m_jobs = m_round;
    m_problems = listing.problems();
    if (m_continuing && m_folder.isOpen())
        return strayEntry();
    return {};
}

QString Round::make()
{
    if (const QString refusal = m_folder.make(m_continuing); !refusal.isEmpty())
        return refusal;
    if (m_continuing) {
        // Compared by stem, so a picture counts as done with either suffix: with 5 in the round
        // and 2 of them in the folder, m_jobs keeps 3 and earlier() gives 2.
        const QSet<QString> stems = present();
        m_jobs.clear();
        for (const PictureJob &job : std::as_const(m_round)) {
            if (!stems.contains(job.stem))
                m_jobs.append(job);
        }
    }
    return {};
}

int Round::prepare(const QSize &room, bool enlarge, BatchObserver *observer)
{
    m_writer = std::make_unique<RoundWriter>(m_folder.descriptor());
    m_preparer = std::make_unique<PicturePreparer>(room, enlarge, m_writer.get());
    const PicturePreparer *preparer = m_preparer.get();
    RoundWriter *writer = m_writer.get();
    m_batch = std::make_unique<BatchRun>(
            [preparer](const PictureJob &job) { return preparer->prepare(job); }, observer,
            [writer] { writer->abandon(); });
    const int prepared = m_batch->run(m_jobs);
    m_interrupted = m_batch->wasInterrupted();
    return prepared;
}

void Round::interrupt()
{
    if (m_batch)
        m_batch->interrupt();
}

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

QSet<QString> Round::present() const
{
    QSet<QString> stems;
    const QByteArrayList names = m_folder.entries();
    for (const QByteArray &name : names) {
        for (const QString &suffix : pictureSuffixes) {
            // Temporary files end in neither suffix, so a picture cut short is not taken for a
            // finished one.
            if (name.endsWith(suffix.toLatin1()))
                stems.insert(QString::fromUtf8(name.chopped(suffix.size())));
        }
    }
    return stems;
}

// Continuing adds only to the round these sources make: anything else in the folder means
// another round, or other sources, and would mix with it.
QString Round::strayEntry() const
{
    QSet<QByteArray> expected;
    for (const PictureJob &job : m_round) {
        for (const QString &suffix : pictureSuffixes)
            expected.insert((job.stem + suffix).toUtf8());
    }
    const QByteArrayList names = m_folder.entries();
    for (const QByteArray &name : names) {
        if (RoundWriter::isTemporaryName(name))
            return QString("%1 holds %2, a picture cut short when a run was killed; remove it, "
                           "then run again with --continue")
                    .arg(m_folder.shownName(), FileName::printable(name));
        if (!expected.contains(name))
            return QString("%1 holds %2, which is not a picture of the round these sources make; "
                           "--continue only adds to a round made from the same sources")
                    .arg(m_folder.shownName(), FileName::printable(name));
    }
    return {};
}
