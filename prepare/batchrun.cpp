#include "batchrun.h"

#include "batchobserver.h"
#include "filename.h"
#include "interruption.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <future>
#include <new>
#include <numeric>
#include <pthread.h>
#include <system_error>

#include <sys/stat.h>

namespace {

// Enough for a thread that only waits.
const size_t probeStack = 64 * 1024;

PictureResult guarded(const BatchRun::Preparation &prepare, const PictureJob &job)
{
    try {
        return prepare(job);
    } catch (const std::bad_alloc &) {
        return {QString(), "not enough memory"};
    } catch (const std::exception &exception) {
        return {QString(), QString::fromLocal8Bit(exception.what())};
    } catch (...) {
        return {QString(), "an unexpected failure"};
    }
}

// How many threads more the system starts at this moment, up to the most asked for, all
// alive at once. They allocate nothing, so that none sets up a heap of its own.
int startableThreads(int most)
{
    struct Gate
    {
        std::mutex mutex;
        std::condition_variable released;
        bool release = false;
    } gate;
    const auto waitAtGate = [](void *opened) -> void * {
        Gate *gate = static_cast<Gate *>(opened);
        std::unique_lock<std::mutex> lock(gate->mutex);
        gate->released.wait(lock, [gate] { return gate->release; });
        return nullptr;
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, probeStack);
    std::vector<pthread_t> threads;
    threads.reserve(size_t(most));
    pthread_t thread;
    while (int(threads.size()) < most
           && pthread_create(&thread, &attributes, waitAtGate, &gate) == 0)
        threads.push_back(thread);
    pthread_attr_destroy(&attributes);
    {
        const std::lock_guard<std::mutex> lock(gate.mutex);
        gate.release = true;
    }
    gate.released.notify_all();
    for (pthread_t started : threads)
        pthread_join(started, nullptr);
    return int(threads.size());
}

// The files' sizes, by their places in the round.
QList<qint64> fileSizes(const QList<PictureJob> &jobs)
{
    QList<qint64> sizes;
    sizes.reserve(jobs.size());
    for (const PictureJob &job : jobs) {
        struct stat status;
        sizes.append(::stat(job.source.constData(), &status) == 0 ? status.st_size : 0);
    }
    return sizes;
}

// The pictures' places in the round, those of the largest files first: a run that took a
// large photo last would end on it with the other cores idle meanwhile.
QList<int> largestFirst(const QList<qint64> &sizes)
{
    QList<int> order(sizes.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&sizes](int one, int other) { return sizes.at(one) > sizes.at(other); });
    return order;
}

// Files of this size hold photos of megapixels, whose rows are scaled beside their decoding on
// a thread of the toolkit's pool.
const qint64 photoBytes = qint64(1) << 20;

// Starts as many of the pool's threads, which stay, before the workers go: started as the
// photos first ask for them to scale their rows, one at a time under the pool's lock, they
// would hold up every photo that asks meanwhile. Each task waits until the last is handed
// over, so that each takes a thread of its own; one whose thread the system did not start
// runs later on another.
void startPool(QThreadPool *pool, int threads)
{
    std::promise<void> handedOver;
    const std::shared_future<void> allHandedOver = handedOver.get_future().share();
    for (int thread = 0; thread < threads; ++thread)
        pool->start([allHandedOver] { allHandedOver.wait(); });
    handedOver.set_value();
}

} // namespace

BatchRun::BatchRun(Preparation prepare, BatchObserver *observer, std::function<void()> stop,
                   int workers)
    : m_prepare(std::move(prepare)),
      m_observer(observer),
      m_stop(std::move(stop)),
      m_workerCount(workers)
{
}

BatchRun::~BatchRun()
{
    m_stopping = true;
    for (std::thread &worker : m_workers)
        worker.join();
}

int BatchRun::defaultWorkers()
{
    return qMax(1, QThread::idealThreadCount());
}

int BatchRun::run(const QList<PictureJob> &jobs)
{
    m_jobs = jobs;
    if (m_jobs.isEmpty())
        return 0;
    const QList<qint64> sizes = fileSizes(m_jobs);
    m_order = largestFirst(sizes);
    const auto photos = std::count_if(sizes.cbegin(), sizes.cend(),
                                      [](qint64 size) { return size >= photoBytes; });
    // The toolkit scales and converts large pictures in parts on a pool of its own and waits
    // for them; a thread it could not start would leave it waiting for ever. It gets half of
    // the threads the system has to give, kept for good, and the workers the rest.
    // The pictures past the last whole wave start with the first one, sharing its cores,
    // rather than ending the run on a wave that leaves most cores idle; as many workers as
    // they took leave after it.
    const int count = int(m_jobs.size());
    const int pastWaves = count > m_workerCount ? count % m_workerCount : 0;
    const int wanted = qMin(m_workerCount + pastWaves, count);
    const int startable = startableThreads(2 * wanted);
    if (startable == 0) {
        for (int index = 0; index < m_jobs.size(); ++index)
            report(index, {QString(), "the system would not start a thread to prepare it on"});
        return 0;
    }
    QThreadPool *toolkitPool = QThreadPool::globalInstance();
    const int toolkitThreads = qMax(1, startable / 2);
    toolkitPool->setMaxThreadCount(qMin(toolkitPool->maxThreadCount(), toolkitThreads));
    toolkitPool->setExpiryTimeout(-1);

    QEventLoop loop;
    QObject receiver;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_receiver = &receiver;
    }
    m_loop = &loop;
    m_halt = [&] {
        m_interrupted = true;
        m_stopping = true;
        if (m_stop)
            m_stop();
        loop.quit();
    };
    Interruption interruption;
    QObject::connect(&interruption, &Interruption::interrupted, &loop, [this] { interrupt(); });
    // Each worker waits until all are started: a thread is started slower beside workers
    // already busy faulting in their memory.
    try {
        while (int(m_workers.size()) < startable - toolkitThreads) {
            ++m_alive;
            m_workers.emplace_back([this] {
                // Sets up this thread's heap now rather than in its first picture, where all
                // the workers would set up theirs at once.
                void *volatile first = std::malloc(1);
                std::free(first);
                {
                    std::unique_lock<std::mutex> lock(m_mutex);
                    m_started.wait(lock, [this] { return m_going; });
                }
                work();
            });
        }
    } catch (const std::system_error &) {
        // The system keeps the threads it would not start: the run makes do with fewer.
        --m_alive;
    }
    // Each of them takes a descriptor for its events.
    startPool(toolkitPool, std::min({toolkitThreads, int(m_workers.size()), int(photos)}));
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_going = true;
    }
    m_started.notify_all();
    if (m_workers.empty())
        runHere();
    else
        loop.exec();
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_receiver = nullptr;
    }
    m_halt = nullptr;
    m_loop = nullptr;
    return m_prepared;
}

void BatchRun::interrupt()
{
    if (m_halt && !m_interrupted)
        m_halt();
}

void BatchRun::work()
{
    while (!m_stopping) {
        const int next = m_next++;
        if (next >= m_jobs.size())
            return;
        const int index = m_order.at(next);
        const PictureResult result = guarded(m_prepare, m_jobs.at(index));
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_receiver) {
                QMetaObject::invokeMethod(
                        m_receiver, [this, index, result] { report(index, result); },
                        Qt::QueuedConnection);
            }
        }
        int alive = m_alive;
        while (alive > m_workerCount && !m_alive.compare_exchange_weak(alive, alive - 1)) { }
        if (alive > m_workerCount)
            return;
    }
}

// Without a worker, a picture at a time, hearing of an interruption between pictures.
void BatchRun::runHere()
{
    for (int next = 0; next < m_jobs.size() && !m_stopping; ++next) {
        const int index = m_order.at(next);
        report(index, guarded(m_prepare, m_jobs.at(index)));
        QCoreApplication::processEvents();
    }
}

void BatchRun::report(int index, const PictureResult &result)
{
    const PictureJob &job = m_jobs.at(index);
    m_observer->advance(++m_done, int(m_jobs.size()),
                        FileName::printable(FileName::baseName(job.source)));
    if (result.error.isEmpty())
        ++m_prepared;
    else
        m_observer->failed(FileName::printable(job.source), result.error);
    if (m_done == m_jobs.size() && m_loop)
        m_loop->quit();
}
