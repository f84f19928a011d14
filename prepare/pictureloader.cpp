#include "pictureloader.h"

#include "budgetadmission.h"
#include "heifdecoder.h"

#include <QThread>
#include <QTimer>

namespace {

// As many pixels as preparing takes at most: what the round refuses is refused here too.
const qint64 maximumPixels = qint64(1) << 27;
// Bytes a pixel of the picture given, scaled once more if its decoder cannot scale.
const qint64 shownBytes = 8;

} // namespace

// Takes the file's size, then what decoding it takes and what the picture given adds.
class PictureLoader::Admission : public BudgetAdmission
{
public:
    explicit Admission(MemoryBudget *budget)
        : BudgetAdmission(budget, "to read")
    {
    }

protected:
    qint64 afterDecoding(const PictureReader::Cost &cost) const override
    {
        return qint64(cost.size.width()) * cost.size.height() * shownBytes;
    }
};

PictureLoader::PictureLoader(MemoryBudget *budget, int threads, QObject *parent)
    : QObject(parent),
      m_budget(budget),
      m_threads(qMax(1, threads))
{
}

PictureLoader::~PictureLoader()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    for (const std::unique_ptr<QThread> &worker : m_workers)
        worker->wait();
}

void PictureLoader::load(quint64 key, const QByteArray &path,
                         const PictureReader::SizeChooser &chooser, const Finish &finish)
{
    int waiting;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.append({key, path, chooser, finish});
        waiting = int(m_jobs.size());
    }
    m_wake.notify_one();
    if (m_here) {
        if (waiting == 1)
            QTimer::singleShot(0, this, &PictureLoader::loadHere);
        return;
    }
    // A worker more for each picture asked for, up to as many as given; the system may refuse
    // one.
    if (int(m_workers.size()) < m_threads) {
        auto worker = std::unique_ptr<QThread>(QThread::create([this] { work(); }));
        worker->start();
        if (worker->isRunning() || worker->isFinished()) {
            m_workers.push_back(std::move(worker));
        } else if (m_workers.empty()) {
            m_here = true;
            QTimer::singleShot(0, this, &PictureLoader::loadHere);
        }
    }
}

void PictureLoader::clear()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_jobs.clear();
}

void PictureLoader::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.isEmpty(); });
            if (m_stopping)
                return;
            job = m_jobs.takeFirst();
        }
        finish(job);
    }
}

// One picture, then the event loop turns before the next.
void PictureLoader::loadHere()
{
    Job job;
    bool more;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_jobs.isEmpty())
            return;
        job = m_jobs.takeFirst();
        more = !m_jobs.isEmpty();
    }
    if (more)
        QTimer::singleShot(0, this, &PictureLoader::loadHere);
    finish(job);
}

void PictureLoader::finish(const Job &job)
{
    const PictureReader::Result result = read(job.path, job.chooser);
    const QImage image = result.image.isNull() ? QImage() : job.finish(result.image);
    QString error = result.error;
    if (!result.image.isNull() && image.isNull())
        error = "too small for the grid";
    // Queued to the window's thread when read on a worker, as this object lives there.
    emit loaded(job.key, image, error);
}

PictureReader::Result PictureLoader::read(const QByteArray &path,
                                          const PictureReader::SizeChooser &chooser) const
{
    // Phones save their photos as HEIC or AVIF, which the toolkit does not read.
    static const HeifDecoder heif;
    PictureReader reader;
    reader.addDecoder(&heif);
    reader.setScaledSize(chooser);
    reader.setMaximumPixels(maximumPixels);
    // A photo cut short would play with a grey part, and is refused when the round is made.
    reader.setCompleteOnly(true);
    Admission admission(m_budget);
    return reader.read(path, m_budget ? &admission : nullptr);
}
