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

    // The first length bytes of an open regular file as they are now, for as long as this
    // lives, mapped from the system's cache under a lease (fileleases.h): neither a copy nor
    // fresh pages to clear. What this process writes stays its own. Invalid where the file
    // cannot be held so.
    static PageMapping ofFile(int fd, size_t length);

    bool isValid() const { return m_data != nullptr; }
    // False once part of a file's mapping reads as zeros, the file's pages gone from under it.
    bool isWhole() const;
    char *data() const { return m_data; }
    size_t size() const { return m_length; }

private:
    char *m_data = nullptr;
    size_t m_length = 0;
    // The lease that holds the file as it is, for a mapping of a file.
    int m_lease = -1;
};

#endif // PAGEMAPPING_H
