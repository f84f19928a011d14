#ifndef BATCHRUN_H
#define BATCHRUN_H

#include "picturepreparer.h"

#include <QFuture>
#include <QList>
#include <QThreadPool>

#include <functional>

class BatchObserver;

// Prepares the pictures on every core, each worker holding one picture at a time, and reports
// each as it is done. Whatever a worker throws, for want of memory for example, is that
// picture's failure, so that every picture is either prepared or reported.
class BatchRun
{
public:
    using Preparation = std::function<PictureResult(const PictureJob &)>;

    // On an interruption the run calls stop, starts no more pictures and returns at once.
    BatchRun(Preparation prepare, BatchObserver *observer, std::function<void()> stop = {});
    // Waits for the pictures still in hand after an interruption, whose preparation may use
    // what outlives the run only until then.
    ~BatchRun();
    BatchRun(const BatchRun &) = delete;
    BatchRun &operator=(const BatchRun &) = delete;

    // Gives the number of pictures prepared.
    int run(const QList<PictureJob> &jobs);
    // While the run works, from its thread: stops it as an interruption does.
    void interrupt();
    bool wasInterrupted() const { return m_interrupted; }

private:
    Preparation m_prepare;
    BatchObserver *m_observer;
    std::function<void()> m_stop;
    std::function<void()> m_halt;
    // The toolkit's own pool stays free for what it hands off itself, such as painting a window
    // in parts: taken up with pictures, it would keep the window from repainting.
    QThreadPool m_pool;
    QFuture<PictureResult> m_future;
    bool m_interrupted = false;
};

#endif // BATCHRUN_H
