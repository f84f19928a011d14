/*
 * Spreads picture jobs over a private thread pool while a local event loop in the calling thread
 * takes the results, tells the observer and counts the successes. Signals and interrupt() both end
 * in m_halt, which is set just while run() works. Pictures in hand at that moment go on after
 * run() has returned, so the destructor waits for them.
 */
#include "batchrun.h"

#include "batchobserver.h"
#include "filename.h"
#include "interruption.h"
#include "systemerror.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <cerrno>
#include <exception>
#include <new>

namespace {

// An exception that escaped a worker would cancel the rest of the mapped run, so it becomes a
// result with an error text. bad_alloc is caught first because it is itself a std::exception.
PictureResult guarded(const BatchRun::Preparation &prepare, const PictureJob &job)
{
    try {
        return prepare(job);
    } catch (const std::bad_alloc &) {
        return {QString(), systemReason(ENOMEM)};
    } catch (const std::exception &exception) {
        return {QString(), QString::fromLocal8Bit(exception.what())};
    } catch (...) {
        return {QString(), "an unexpected failure"};
    }
}

} // namespace

BatchRun::BatchRun(Preparation prepare, BatchObserver *observer, std::function<void()> stop)
    : m_prepare(std::move(prepare)),
      m_observer(observer),
      m_stop(std::move(stop))
{
}

BatchRun::~BatchRun()
{
    m_future.waitForFinished();
}

int BatchRun::run(const QList<PictureJob> &jobs)
{
    int done = 0;
    int prepared = 0;
    QFutureWatcher<PictureResult> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<PictureResult>::resultReadyAt, &loop,
                     [&](int index) {
                         const PictureJob &job = jobs.at(index);
                         const PictureResult result = watcher.resultAt(index);
                         // Results arrive as they finish, not in job order: if the third job is
                         // done first, index is 2 but the count shown is 1.
                         m_observer->advance(++done, jobs.size(),
                                             FileName::printable(FileName::baseName(job.source)));
                         if (result.error.isEmpty())
                             ++prepared;
                         else
                             m_observer->failed(FileName::printable(job.source), result.error);
                     });
    QObject::connect(&watcher, &QFutureWatcher<PictureResult>::finished, &loop, &QEventLoop::quit);
    m_halt = [&] {
        m_interrupted = true;
        if (m_stop)
            m_stop();
        watcher.cancel();
        loop.quit();
    };
    Interruption interruption;
    QObject::connect(&interruption, &Interruption::interrupted, &loop, [this] { interrupt(); });
    const Preparation prepare = m_prepare;
    m_future = QtConcurrent::mapped(
            &m_pool, jobs, [prepare](const PictureJob &job) { return guarded(prepare, job); });
    // Set after the connections are made, so that no early result or finish goes unnoticed.
    watcher.setFuture(m_future);
    loop.exec();
    // m_halt refers to locals of this function, so it is cleared before they go.
    m_halt = nullptr;
    return prepared;
}

void BatchRun::interrupt()
{
    if (m_halt && !m_interrupted)
        m_halt();
}
