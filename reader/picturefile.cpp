#include "picturefile.h"

#include "filedescriptor.h"
#include "sizetext.h"
#include "systemerror.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Only a regular file is read: a FIFO or a device could block or never end. The checks are
// made on the opened descriptor, and the decoders get what was read then, so nothing can
// change between checking and decoding.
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

PictureFile::~PictureFile()
{
    if (m_data)
        ::munmap(m_data, size_t(m_mapped));
}

QByteArray PictureFile::bytes() const
{
    return QByteArray::fromRawData(m_data ? m_data : "", qsizetype(m_size));
}

// A file of a photo's size lies in huge pages where the system has them to give, and takes a
// handful of page faults to read rather than thousands, each of which holds up the other
// threads' faults.
char *PictureFile::mapped(size_t length)
{
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    const size_t whole = (length + page - 1) / page * page;
    const size_t room = length >= hugePage ? whole + hugePage : whole;
    void *memory
            = ::mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
        return nullptr;
    char *start = static_cast<char *>(memory);
    if (room == whole)
        return start;
    const quintptr at = reinterpret_cast<quintptr>(start);
    char *aligned = start + ((hugePage - at % hugePage) % hugePage);
    if (aligned > start)
        ::munmap(start, size_t(aligned - start));
    if (char *end = aligned + whole; end < start + room)
        ::munmap(end, size_t(start + room - end));
    ::madvise(aligned, whole, MADV_HUGEPAGE);
    return aligned;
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
    m_data = mapped(size_t(status.st_size));
    if (!m_data) {
        m_error = systemReason(errno);
        return;
    }
    m_mapped = status.st_size;
    // No more than the size seen now: a file that keeps growing is read to this end only.
    while (m_size < m_mapped) {
        const ssize_t count = ::read(fd, m_data + m_size, size_t(m_mapped - m_size));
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
