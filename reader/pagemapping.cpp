#include "pagemapping.h"

#include "fileleases.h"

#include <utility>

#include <sys/mman.h>

// Not advised into huge pages: on a virtual machine that hands freed memory back to its host,
// a round started right after another program freed its memory took half as long again in
// them, each huge page faulted in afresh from the host.
PageMapping::PageMapping(size_t length)
{
    void *memory
            = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return;
    m_data = static_cast<char *>(memory);
    m_length = length;
}

PageMapping::~PageMapping()
{
    if (m_lease >= 0)
        FileLeases::release(m_lease);
    else if (m_data)
        ::munmap(m_data, m_length);
}

PageMapping::PageMapping(PageMapping &&other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)),
      m_length(std::exchange(other.m_length, 0)),
      m_lease(std::exchange(other.m_lease, -1))
{
}

bool PageMapping::isWhole() const
{
    return m_lease < 0 || FileLeases::isWhole(m_lease);
}

PageMapping &PageMapping::operator=(PageMapping &&other) noexcept
{
    PageMapping gone(std::move(*this));
    m_data = std::exchange(other.m_data, nullptr);
    m_length = std::exchange(other.m_length, 0);
    m_lease = std::exchange(other.m_lease, -1);
    return *this;
}

PageMapping PageMapping::ofFile(int fd, size_t length)
{
    PageMapping mapping;
    mapping.m_lease = FileLeases::map(fd, length, &mapping.m_data);
    if (mapping.m_lease >= 0)
        mapping.m_length = length;
    return mapping;
}
