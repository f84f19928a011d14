#include "picturefile.h"

#include "filedescriptor.h"
#include "pagemapping.h"
#include "sizetext.h"
#include "systemerror.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A photo's file is mapped from the system's cache rather than read: a copy takes as many fresh
// pages, each cleared and faulted in, which cost a round of phone photos on every core some 6 %
// of its processor time. A small file is read, for less than the lease and the mapping cost.
const qint64 sharedBytes = qint64(1) << 20;

} // namespace

// Only a regular file is read: a FIFO or a device could block or never end. The checks are
// made on the opened descriptor, and the decoders get the contents as they were then, so
// nothing can change between checking and decoding.
PictureFile::PictureFile(const QByteArray &nativePath, qint64 maximumSize, const Admission &admit)
{
    const FileDescriptor file(
            ::open(nativePath.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isValid()) {
        m_error = systemReason(errno);
        return;
    }
    read(file.get(), maximumSize, admit);
}

QByteArray PictureFile::bytes() const
{
    return QByteArray::fromRawData(m_memory.isValid() ? m_memory.data() : "", qsizetype(m_size));
}

void PictureFile::read(int fd, qint64 maximumSize, const Admission &admit)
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
        m_error = QString("%1, larger than any picture this program reads needs")
                          .arg(megabytesText(status.st_size));
        return;
    }
    if (status.st_size == 0)
        return;
    if (admit) {
        m_error = admit(status.st_size);
        if (!m_error.isEmpty())
            return;
    }
    if (status.st_size >= sharedBytes) {
        m_memory = PageMapping::ofFile(fd, size_t(status.st_size));
        if (m_memory.isValid()) {
            m_size = status.st_size;
            return;
        }
    }
    m_memory = PageMapping(size_t(status.st_size));
    if (!m_memory.isValid()) {
        m_error = systemReason(errno);
        return;
    }
    const qint64 length = status.st_size;
    // No more than the size seen now: a file that keeps growing is read to this end only.
    while (m_size < length) {
        const ssize_t count = ::read(fd, m_memory.data() + m_size, size_t(length - m_size));
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            m_error = systemReason(errno);
            return;
        }
        if (count == 0)
            break;
        m_size += count;
    }
}
