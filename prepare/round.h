#ifndef ROUND_H
#define ROUND_H

#include "picturepreparer.h"
#include "targetfolder.h"

#include <QByteArrayList>
#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include <memory>

class BatchObserver;
class BatchRun;
class MemoryBudget;
class RoundWriter;

// A round from its sources into its folder, made the one way that the command line and the
// window share: every refusal comes before anything is made, each picture is then prepared
// whole or reported, and an interruption leaves only whole pictures.
class Round
{
public:
    // The folder as the host named it; continuing, it may hold pictures of this round already.
    Round(const QString &folder, bool continuing);
    // Waits for the pictures still in hand after an interruption.
    ~Round();
    Round(const Round &) = delete;
    Round &operator=(const Round &) = delete;

    // Why the folder cannot take a round, or an empty text.
    QString checkFolder();
    // Lists the pictures of the sources in their order; why they make no round, or an empty
    // text.
    QString list(const QStringList &sources);
    // What could not be looked at while listing, a line each.
    QStringList problems() const { return m_problems; }
    int size() const { return int(m_round.size()); }
    // Pictures of the round that a run before this one prepared.
    int earlier() const { return int(m_round.size() - m_jobs.size()); }

    // Makes the folder, or opens it; why it cannot take the round, or an empty text.
    QString make();
    // The memory the pictures in hand may take together, in bytes; by default the machine's
    // share for a run.
    void setMemory(qint64 bytes) { m_memory = bytes; }
    // A budget shared with other work of the process, in place of one of its own; not owned.
    void setBudget(MemoryBudget *budget) { m_sharedBudget = budget; }
    // Prepares the pictures still missing, telling the observer of each; gives the number
    // prepared.
    int prepare(const QSize &room, bool enlarge, BatchObserver *observer);
    // While prepare() works, from its thread: stops it as an interruption does.
    void interrupt();
    bool wasInterrupted() const { return m_interrupted; }
    // The sources, printable, of the pictures missing from the folder.
    QStringList missing() const;
    // Writes the answer sheet of the pictures in the folder, in the order the game plays them,
    // in place of an earlier one; why it could not, or an empty text.
    QString writeAnswerSheet(const QString &screen, const QSize &canvas);

    // The folder's name as the host gave it, for messages.
    QString shownName() const { return m_folder.shownName(); }
    // Where the folder is now if its name no longer leads to it, or an empty text.
    QString movedTo() const { return m_folder.movedTo(); }

private:
    // The stems of the pictures in the folder.
    QSet<QString> present() const;
    // The names the round's pictures may take.
    QSet<QByteArray> names() const;
    QByteArrayList cutShort() const;
    QString strayEntry() const;

    TargetFolder m_folder;
    const bool m_continuing;
    QList<PictureJob> m_round;
    QList<PictureJob> m_jobs;
    QStringList m_problems;
    qint64 m_memory = 0;
    MemoryBudget *m_sharedBudget = nullptr;
    // Declared in the order they need each other, so that the run goes first.
    std::unique_ptr<MemoryBudget> m_budget;
    std::unique_ptr<RoundWriter> m_writer;
    std::unique_ptr<PicturePreparer> m_preparer;
    std::unique_ptr<BatchRun> m_batch;
    bool m_interrupted = false;
};

#endif // ROUND_H
