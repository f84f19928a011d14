#include "memorybudget.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

const qint64 megabyte = qint64(1) << 20;

// Blocks this large or larger go back to the system when freed: the rows of a picture of a
// few hundred pixels are smaller.
const int mappedBlock = 1 << 20;
const int heapStep = 16 << 20;

// What a worker takes for a photo of a phone at most: a 24-megapixel HEIC, its file and the
// largest step of its decoding as its decoder reckons them, some 230 MB, with room for a
// camera's larger photo; a smaller share would leave cores idle on a round of such photos on
// a machine that has the memory.
const qint64 workerShare = 360 * megabyte;
// One picture enlarged to the largest room, 16384 pixels square, with what scaling it takes.
const qint64 largestPicture = 1600 * megabyte;

} // namespace

MemoryBudget::MemoryBudget(qint64 bytes)
    : m_bytes(bytes)
{
    // The allocator would otherwise raise its bound for giving a block a mapping of its own to
    // the largest block freed, up to 32 MB, and keep blocks below it in each worker's heap once
    // freed: the process would hold the peak of every worker, not of the pictures in hand.
    mallopt(M_MMAP_THRESHOLD, mappedBlock);
    // Each worker's heap grows, and shrinks, a few megabytes at a time rather than a page: every
    // such step holds up the page faults of all the workers.
    mallopt(M_TOP_PAD, heapStep);
}

qint64 MemoryBudget::forMachine(int workers)
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    qint64 machine = pages > 0 && pageSize > 0 ? qint64(pages) * pageSize : 4096 * megabyte;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        machine = qMin(machine, qint64(limit.rlim_cur));
    const qint64 most = qMax(largestPicture, workerShare * qMax(1, workers));
    return qMin(machine / 4, most);
}

MemoryBudget::Share::Share(MemoryBudget *budget)
    : m_budget(budget)
{
}

MemoryBudget::Share::~Share()
{
    release();
}

bool MemoryBudget::Share::take(qint64 bytes)
{
    if (!m_budget)
        return true;
    std::unique_lock<std::mutex> lock(m_budget->m_mutex);
    if (!m_sizing) {
        m_budget->m_changed.wait(lock, [this] { return !m_budget->m_sizing; });
        m_budget->m_sizing = true;
        m_sizing = true;
    }
    if (bytes > m_budget->m_bytes - m_bytes)
        return false;
    m_budget->m_changed.wait(
            lock, [this, bytes] { return m_budget->m_held + bytes <= m_budget->m_bytes; });
    m_budget->m_held += bytes;
    m_bytes += bytes;
    return true;
}

bool MemoryBudget::Share::takeAtOnce(qint64 bytes)
{
    if (!m_budget)
        return true;
    const std::lock_guard<std::mutex> lock(m_budget->m_mutex);
    if (m_budget->m_sizing || m_budget->m_held + bytes > m_budget->m_bytes)
        return false;
    m_budget->m_held += bytes;
    m_bytes += bytes;
    return true;
}

void MemoryBudget::Share::complete()
{
    if (!m_budget || !m_sizing)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_budget->m_mutex);
        m_budget->m_sizing = false;
        m_sizing = false;
    }
    m_budget->m_changed.notify_all();
}

void MemoryBudget::Share::release()
{
    if (!m_budget)
        return;
    {
        const std::lock_guard<std::mutex> lock(m_budget->m_mutex);
        m_budget->m_held -= m_bytes;
        m_bytes = 0;
        if (m_sizing)
            m_budget->m_sizing = false;
        m_sizing = false;
    }
    m_budget->m_changed.notify_all();
}
