#ifndef BATCHRUN_H
#define BATCHRUN_H

#include "picturepreparer.h"

#include <QList>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class BatchObserver;
class QEventLoop;
class QObject;

// Prepares the pictures on every core, each worker holding one picture at a time, and reports
// each as it is done. The pictures past the last whole wave of a worker a core share the
// cores with the first wave, so that the run ends with every core busy. Whatever a worker throws,
// for want of memory for example, is that picture's failure, so that every picture is either
// prepared or reported. Where the system starts fewer workers than asked, the run goes on with
// those it has, or in the calling thread.
class BatchRun
{
public:
    using Preparation = std::function<PictureResult(const PictureJob &)>;

    // On an interruption the run calls stop, starts no more pictures and returns at once.
    BatchRun(Preparation prepare, BatchObserver *observer, std::function<void()> stop = {},
             int workers = defaultWorkers());
    // Waits for the pictures still in hand after an interruption, whose preparation may use
    // what outlives the run only until then.
    ~BatchRun();
    BatchRun(const BatchRun &) = delete;
    BatchRun &operator=(const BatchRun &) = delete;

    // One a core.
    static int defaultWorkers();

    // Gives the number of pictures prepared.
    int run(const QList<PictureJob> &jobs);
    // While the run works, from its thread: stops it as an interruption does.
    void interrupt();
    bool wasInterrupted() const { return m_interrupted; }

private:
    void work();
    void runHere();
    void report(int index, const PictureResult &result);

    Preparation m_prepare;
    BatchObserver *m_observer;
    std::function<void()> m_stop;
    const int m_workerCount;
    QList<PictureJob> m_jobs;
    // The order the jobs are taken in, by their places in the list.
    QList<int> m_order;
    std::atomic<int> m_next = 0;
    // Workers started and not yet left.
    std::atomic<int> m_alive = 0;
    std::atomic<bool> m_stopping = false;
    std::vector<std::thread> m_workers;
    // Where the workers post what they are done with while the run listens.
    std::mutex m_mutex;
    QObject *m_receiver = nullptr;
    QEventLoop *m_loop = nullptr;
    std::condition_variable m_started;
    bool m_going = false;
    std::function<void()> m_halt;
    int m_done = 0;
    int m_prepared = 0;
    bool m_interrupted = false;
};

#endif // BATCHRUN_H
