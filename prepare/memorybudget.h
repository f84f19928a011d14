#ifndef MEMORYBUDGET_H
#define MEMORYBUDGET_H

#include <QString>
#include <QtGlobal>

#include <condition_variable>
#include <mutex>

// The memory that the pictures a run has in hand may take together, so that a folder of large
// or hostile files slows a run down rather than exhausting the machine. Safe to use from
// several threads at once.
class MemoryBudget
{
public:
    explicit MemoryBudget(qint64 bytes);

    // For a run on this machine with so many workers: a quarter of its memory, or of the
    // address space the process may take if that is less, and no more than the workers need
    // for a photo each, nor less than one picture at the largest room needs.
    static qint64 forMachine(int workers);
    qint64 bytes() const { return m_bytes; }

    // One picture's share, taken in steps as the picture is sized and given back whole when
    // it goes. A share that waits for room is taken in turn: while one is, no other waits, so
    // that no two pictures each hold part of what they need and wait for the other's. Where
    // the room is there, shares are taken at once, side by side, without waiting, so that
    // pictures are sized together on a machine that has the memory.
    class Share
    {
    public:
        explicit Share(MemoryBudget *budget);
        ~Share();
        Share(const Share &) = delete;
        Share &operator=(const Share &) = delete;

        // Takes so many bytes more, in turn, once the pictures in hand leave room for them;
        // false, and nothing taken, if this picture alone would need more than the whole
        // budget.
        bool take(qint64 bytes);
        // Takes so many bytes more if the room is there now and no share is being taken in
        // turn; never waits.
        bool takeAtOnce(qint64 bytes);
        // The share is whole: the next picture may be sized.
        void complete();
        // Gives back all that was taken, as if nothing had been.
        void release();
        qint64 bytes() const { return m_bytes; }

    private:
        MemoryBudget *m_budget;
        qint64 m_bytes = 0;
        bool m_sizing = false;
    };

private:
    const qint64 m_bytes;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    qint64 m_held = 0;
    bool m_sizing = false;
};

#endif // MEMORYBUDGET_H
