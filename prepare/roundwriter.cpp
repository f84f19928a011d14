#include "roundwriter.h"

#include "filedescriptor.h"
#include "jpegstructure.h"
#include "picturedecoder.h"
#include "systemerror.h"

#include <QFile>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char temporaryPrefix[] = ".vepra-prepare-";
const char temporarySuffix[] = ".part";

QString cannotWrite(const QString &name, int error)
{
    return QString("cannot write %1: %2").arg(name, systemReason(error));
}

const QByteArray jpegEnd("\xFF\xD9");
// The IEND chunk: no data, and its checksum.
const QByteArray pngEnd("\0\0\0\0IEND\xAE\x42\x60\x82", 12);

bool hasJpegHeader(const QByteArray &head)
{
    return head.startsWith("\xFF\xD8") && !JpegStructure(head).size().isEmpty();
}

// The signature, then the IHDR chunk, its width and height first.
bool hasPngHeader(const QByteArray &head)
{
    const QByteArray start("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    if (!head.startsWith(start) || head.size() < start.size() + 8)
        return false;
    const char *size = head.constData() + start.size();
    return qFromBigEndian<quint32>(size) > 0 && qFromBigEndian<quint32>(size + 4) > 0;
}

bool writeAll(int file, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // A write may take fewer bytes than asked for, so the loop goes on from where the last one
    // stopped.
    while (left > 0) {
        const ssize_t written = ::write(file, data, size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return false;
        data += written;
        left -= written;
    }
    return true;
}

} // namespace

RoundWriter::RoundWriter(int folder)
    : m_folder(folder)
{
}

RoundWriter::~RoundWriter()
{
    ::fsync(m_folder);
}

QString RoundWriter::write(const QString &name, const QByteArray &bytes)
{
    QByteArray temporary;
    FileDescriptor file;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_abandoned)
            return "interrupted";
        do {
            temporary = temporaryPrefix + QByteArray::number(::getpid()) + '-'
                    + QByteArray::number(++m_count) + temporarySuffix;
            file.reset(::openat(m_folder, temporary.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        } while (!file.isValid() && errno == EEXIST);
        if (!file.isValid())
            return cannotWrite(name, errno);
        m_temporary.insert(temporary);
    }

    int error = writeAll(file.get(), bytes) ? 0 : errno;
    // On the disk before it takes its name, so that a power cut leaves it whole or under its
    // temporary name; some file systems report a failed write only now or when it is closed.
    if (error == 0 && ::fsync(file.get()) != 0)
        error = errno;
    if (::close(file.release()) != 0 && error == 0 && errno != EINTR)
        error = errno;

    const std::lock_guard<std::mutex> lock(m_mutex);
    if (m_abandoned)
        return "interrupted";
    m_temporary.remove(temporary);
    if (error == 0 && !place(temporary, name.toUtf8()))
        error = errno;
    if (error != 0) {
        ::unlinkat(m_folder, temporary.constData(), 0);
        return cannotWrite(name, error);
    }
    return {};
}

void RoundWriter::abandon()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_abandoned = true;
    for (const QByteArray &temporary : std::as_const(m_temporary))
        ::unlinkat(m_folder, temporary.constData(), 0);
    m_temporary.clear();
    // The process may end right after this, without destroying anything.
    ::fsync(m_folder);
}

bool RoundWriter::isTemporaryName(const QByteArray &name)
{
    return name.startsWith(temporaryPrefix) && name.endsWith(temporarySuffix);
}

bool RoundWriter::isWhole(int folder, const QByteArray &name)
{
    const bool jpeg = name.endsWith(".jpg");
    if (!jpeg && !name.endsWith(".png"))
        return false;
    const FileDescriptor descriptor(::openat(
            folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    QFile file;
    struct stat status;
    if (!descriptor.isValid() || ::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(descriptor.get(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return false;
    // What is cut short loses its end, and a file that was never written has no header.
    const QByteArray end = jpeg ? jpegEnd : pngEnd;
    if (status.st_size < end.size() || !file.seek(status.st_size - end.size())
        || file.read(end.size()) != end || !file.seek(0))
        return false;
    if (!jpeg)
        return hasPngHeader(file.read(PictureDecoder::headSize));
    const QByteArray head = file.read(PictureDecoder::headSize);
    // A large colour profile puts the frame beyond the head.
    return hasJpegHeader(head)
            || (head.size() < status.st_size && hasJpegHeader(head + file.readAll()));
}

bool RoundWriter::place(const QByteArray &temporary, const QByteArray &name) const
{
    if (::renameat2(m_folder, temporary.constData(), m_folder, name.constData(), RENAME_NOREPLACE)
        == 0)
        return true;
    // Other errors are final, such as EEXIST for a name already taken, and stay in errno for
    // write() to report.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot rename without replacing can still link without replacing.
    if (::linkat(m_folder, temporary.constData(), m_folder, name.constData(), 0) != 0)
        return false;
    ::unlinkat(m_folder, temporary.constData(), 0);
    return true;
}
