#include "picturefile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system's own words, as the host's other tools say them.
QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

class Descriptor
{
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    ~Descriptor() { ::close(m_fd); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

private:
    int m_fd;
};

} // namespace

// Only a regular file is read: a FIFO or a device could block or never end. The checks are
// made on the opened descriptor, and the decoders get what was read then, so nothing can
// change between checking and decoding.
PictureFile::PictureFile(const QByteArray &nativePath, qint64 maximumSize)
{
    const int fd = ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        m_error = systemReason(errno);
        return;
    }
    const Descriptor closer(fd);
    read(fd, maximumSize);
}

void PictureFile::read(int fd, qint64 maximumSize)
{
    struct stat status;
    if (::fstat(fd, &status) != 0) {
        m_error = systemReason(errno);
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        m_error = QStringLiteral("not a regular file");
        return;
    }
    if (status.st_size > maximumSize) {
        m_error = QString("%1 MB, larger than any picture this program reads needs")
                          .arg(status.st_size >> 20);
        return;
    }
    // No more than the size seen now: a file that keeps growing is read to this end only.
    m_bytes.resize(qsizetype(status.st_size));
    qint64 done = 0;
    while (done < m_bytes.size()) {
        const ssize_t count = ::read(fd, m_bytes.data() + done, size_t(m_bytes.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            m_error = systemReason(errno);
            m_bytes.clear();
            return;
        }
        if (count == 0)
            break;
        done += count;
    }
    m_bytes.truncate(qsizetype(done));
}
