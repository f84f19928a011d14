#include "batchrun.h"

#include "progress.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QtConcurrent>

BatchRun::BatchRun(const PicturePreparer &preparer, Progress *progress)
    : m_preparer(preparer),
      m_progress(progress)
{
}

int BatchRun::run(const QList<PictureJob> &jobs)
{
    int done = 0;
    int failures = 0;
    QFutureWatcher<PictureResult> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<PictureResult>::resultReadyAt, &loop,
                     [&](int index) {
                         const PictureJob &job = jobs.at(index);
                         const PictureResult result = watcher.resultAt(index);
                         m_progress->advance(++done, jobs.size(), QFileInfo(job.source).fileName());
                         if (!result.error.isEmpty()) {
                             ++failures;
                             m_progress->problem(QString("%1: %2").arg(job.source, result.error));
                         }
                     });
    QObject::connect(&watcher, &QFutureWatcher<PictureResult>::finished, &loop, &QEventLoop::quit);
    const PicturePreparer &preparer = m_preparer;
    watcher.setFuture(QtConcurrent::mapped(
            jobs, [&preparer](const PictureJob &job) { return preparer.prepare(job); }));
    loop.exec();
    return failures;
}
