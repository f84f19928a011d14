#ifndef PAGEMAPPING_H
#define PAGEMAPPING_H

#include <cstddef>

// Memory of its own from the system, given back as soon as this is gone: freed on the heap,
// the allocator would keep the room of the largest block for the rest of the process.
class PageMapping
{
public:
    PageMapping() = default;
    // Zeroed; invalid, with errno set, where the system has no room.
    explicit PageMapping(size_t length);
    ~PageMapping();
    PageMapping(PageMapping &&other) noexcept;
    PageMapping &operator=(PageMapping &&other) noexcept;
    PageMapping(const PageMapping &) = delete;
    PageMapping &operator=(const PageMapping &) = delete;

    bool isValid() const { return m_data != nullptr; }
    char *data() const { return m_data; }
    size_t size() const { return m_length; }

private:
    char *m_data = nullptr;
    size_t m_length = 0;
};

#endif // PAGEMAPPING_H
