#ifndef FILEDESCRIPTOR_H
#define FILEDESCRIPTOR_H

#include <utility>

#include <unistd.h>

// An open file or folder, closed when this is gone, so that no path out of a function can
// leave it open.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    // Takes over fd, or holds nothing when it is negative.
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    {
    }
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor &&other) noexcept
        : m_fd(other.release())
    {
    }
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    bool isValid() const { return m_fd >= 0; }
    int get() const { return m_fd; }
    // Gives the descriptor up to a caller that closes it.
    int release() { return std::exchange(m_fd, -1); }
    // Closes what is held, then takes over fd.
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

#endif // FILEDESCRIPTOR_H
