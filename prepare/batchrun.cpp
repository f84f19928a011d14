#include "batchrun.h"

#include "filename.h"
#include "interruption.h"
#include "progress.h"
#include "systemerror.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <cerrno>
#include <exception>
#include <new>

namespace {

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

BatchRun::BatchRun(Preparation prepare, Progress *progress, std::function<void()> stop)
    : m_prepare(std::move(prepare)),
      m_progress(progress),
      m_stop(std::move(stop))
{
}

int BatchRun::run(const QList<PictureJob> &jobs)
{
    int done = 0;
    int prepared = 0;
    QFutureWatcher<PictureResult> watcher;
    QEventLoop loop;
    QObject::connect(
            &watcher, &QFutureWatcher<PictureResult>::resultReadyAt, &loop, [&](int index) {
                const PictureJob &job = jobs.at(index);
                const PictureResult result = watcher.resultAt(index);
                m_progress->advance(++done, jobs.size(),
                                    FileName::printable(FileName::baseName(job.source)));
                if (result.error.isEmpty()) {
                    ++prepared;
                } else {
                    m_progress->problem(
                            QString("%1: %2").arg(FileName::printable(job.source), result.error));
                }
            });
    QObject::connect(&watcher, &QFutureWatcher<PictureResult>::finished, &loop, &QEventLoop::quit);
    Interruption interruption;
    QObject::connect(&interruption, &Interruption::interrupted, &loop, [&] {
        m_interrupted = true;
        if (m_stop)
            m_stop();
        watcher.cancel();
        loop.quit();
    });
    const Preparation prepare = m_prepare;
    watcher.setFuture(QtConcurrent::mapped(
            jobs, [prepare](const PictureJob &job) { return guarded(prepare, job); }));
    loop.exec();
    return prepared;
}
