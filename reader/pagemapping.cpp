#include "pagemapping.h"

#include <utility>

#include <sys/mman.h>
#include <unistd.h>

// The mapping is made a huge page larger than asked and trimmed to start on one.
PageMapping::PageMapping(size_t length)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t whole = (length + page - 1) / page * page;
    const size_t room = whole >= hugePage ? whole + hugePage : whole;
    void *memory
            = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    char *start = static_cast<char *>(memory);
    m_data = start;
    m_length = whole;
    if (room == whole)
        return;
    const size_t misaligned = reinterpret_cast<size_t>(start) % hugePage;
    m_data = start + (misaligned ? hugePage - misaligned : 0);
    if (m_data > start)
        ::munmap(start, size_t(m_data - start));
    if (char *end = m_data + whole; end < start + room)
        ::munmap(end, size_t(start + room - end));
    ::madvise(m_data, whole, MADV_HUGEPAGE);
}

PageMapping::~PageMapping()
{
    if (m_data)
        ::munmap(m_data, m_length);
}

PageMapping::PageMapping(PageMapping &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_length(std::exchange(other.m_length, 0))
{
}

PageMapping &PageMapping::operator=(PageMapping &&other) noexcept
{
    PageMapping gone(std::move(*this));
    m_data = std::exchange(other.m_data, nullptr);
    m_length = std::exchange(other.m_length, 0);
    return *this;
}
