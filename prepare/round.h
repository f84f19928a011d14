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

#include <functional>
#include <memory>

class BatchObserver;
class BatchRun;
class MemoryBudget;
class RoundObserver;
class RoundWriter;

// A round from its sources into its folder, made the one way that the command line and the
// window share: every refusal comes before anything is made, each picture is then prepared
// whole or reported, and an interruption leaves only whole pictures.
class Round
{
public:
    // The room the pictures are fitted to, asked for once every refusal that needs no screen
    // has been made: measured on a screen, or given. Invalid with why when there is none, and
    // invalid without a text when the run was stopped meanwhile.
    using RoomSource = std::function<QSize(QString *refusal)>;

    struct Outcome
    {
        // Why nothing was made, or an empty text.
        QString refusal;
        // Stopped before anything was made.
        bool stoppedEarly = false;
        QSize room;
        // The pictures this run prepared.
        int prepared = 0;
    };

    // What stands in the way of a round in the folder, which each face words its own way out of.
    enum class Obstacle {
        None,
        // Without continuing, the folder holds files.
        FilesInFolder,
        // Continuing, the folder holds a picture a killed run was writing.
        PictureOfKilledRun,
        // Continuing, the folder holds what is no picture of the round these sources make.
        OtherFiles,
    };

    // The folder as the host named it; continuing, it may hold pictures of this round already.
    Round(const QString &folder, bool continuing);
    // Waits for the pictures still in hand after an interruption.
    ~Round();
    Round(const Round &) = delete;
    Round &operator=(const Round &) = delete;

    // Checks the folder, lists the sources, finds the room, makes the folder and prepares the
    // pictures still missing in it, telling the observer of each step and picture.
    Outcome run(const QStringList &sources, const RoomSource &room, bool enlarge,
                RoundObserver *observer);
    // While run() works, from its thread: stops it as an interruption does.
    void interrupt();
    bool wasInterrupted() const { return m_interrupted; }

    // What the refusal was for.
    Obstacle obstacle() const { return m_obstacle; }
    // What could not be looked at while listing, a line each.
    QStringList problems() const { return m_problems; }
    // What the host is told of the listing that is no failure: links to folders left out and
    // pictures cut short to be prepared again, a line each.
    QStringList notes() const { return m_notes; }
    // The sources, printable, of the round's pictures in its order.
    QStringList pictures() const;
    int size() const { return int(m_round.size()); }
    // Pictures of the round that a run before this one prepared.
    int earlier() const { return int(m_round.size() - m_jobs.size()); }

    // The memory the pictures in hand may take together, in bytes; by default the machine's
    // share for a run.
    void setMemory(qint64 bytes) { m_memory = bytes; }
    // A budget shared with other work of the process, in place of one of its own; not owned.
    void setBudget(MemoryBudget *budget) { m_sharedBudget = budget; }
    // The sources, printable, of the pictures missing from the folder.
    QStringList missing() const;
    // Writes the answer sheet of the pictures in the folder, in the order the game plays them,
    // in place of an earlier one; why it could not, or an empty text.
    QString writeAnswerSheet(const QString &screen, const QSize &canvas);

    // How many pictures of the round the sources make the folder holds already, when it holds
    // nothing else; 0 otherwise.
    static int madeBefore(const QString &folder, const QStringList &sources);

    // The folder's name as the host gave it, for messages.
    QString shownName() const { return m_folder.shownName(); }
    // Where the folder is now if its name no longer leads to it, or an empty text.
    QString movedTo() const { return m_folder.movedTo(); }

private:
    // Why the folder cannot take a round, or an empty text.
    QString checkFolder();
    // Lists the pictures of the sources in their order; why they make no round, or an empty
    // text.
    QString list(const QStringList &sources);
    // Makes the folder, or opens it; why it cannot take the round, or an empty text.
    QString make();
    // Prepares the pictures still missing; gives the number prepared.
    int prepare(const QSize &room, bool enlarge, BatchObserver *observer);
    // Whether the host or a signal asked the run to stop.
    bool stopAsked() const;
    // The stems of the pictures in the folder.
    QSet<QString> present() const;
    // The names the round's pictures may take.
    QSet<QByteArray> names() const;
    QByteArrayList cutShort() const;
    QString strayEntry();

    TargetFolder m_folder;
    const bool m_continuing;
    QList<PictureJob> m_round;
    QList<PictureJob> m_jobs;
    QStringList m_problems;
    QStringList m_notes;
    Obstacle m_obstacle = Obstacle::None;
    qint64 m_memory = 0;
    MemoryBudget *m_sharedBudget = nullptr;
    // Declared in the order they need each other, so that the run goes first.
    std::unique_ptr<MemoryBudget> m_budget;
    std::unique_ptr<RoundWriter> m_writer;
    std::unique_ptr<PicturePreparer> m_preparer;
    std::unique_ptr<BatchRun> m_batch;
    bool m_stopAsked = false;
    bool m_interrupted = false;
};

#endif // ROUND_H
