#include "roundwriter.h"

#include "systemerror.h"

#include <QFile>
#include <QImageReader>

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

bool writeAll(int file, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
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
    int file = -1;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_abandoned)
            return "interrupted";
        do {
            temporary = temporaryPrefix + QByteArray::number(::getpid()) + '-'
                    + QByteArray::number(++m_count) + temporarySuffix;
            file = ::openat(m_folder, temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (file < 0 && errno == EEXIST);
        if (file < 0)
            return cannotWrite(name, errno);
        m_temporary.insert(temporary);
    }

    int error = writeAll(file, bytes) ? 0 : errno;
    // On the disk before it takes its name, so that a power cut leaves it whole or under its
    // temporary name; some file systems report a failed write only now or when it is closed.
    if (error == 0 && ::fsync(file) != 0)
        error = errno;
    if (::close(file) != 0 && error == 0 && errno != EINTR)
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
    // A JPEG ends with its end of image marker, a PNG with its IEND chunk.
    const QByteArray end
            = jpeg ? QByteArray("\xFF\xD9") : QByteArray("\0\0\0\0IEND\xAE\x42\x60\x82", 12);
    const int descriptor = ::openat(folder, name.constData(),
                                    O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    QFile file;
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)
        || !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return false;
    }
    if (status.st_size < end.size() || !file.seek(status.st_size - end.size())
        || file.read(end.size()) != end || !file.seek(0))
        return false;
    return QImageReader(&file, jpeg ? "jpeg" : "png").size().isValid();
}

bool RoundWriter::place(const QByteArray &temporary, const QByteArray &name) const
{
    if (::renameat2(m_folder, temporary.constData(), m_folder, name.constData(), RENAME_NOREPLACE)
        == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot rename without replacing can still link without replacing.
    if (::linkat(m_folder, temporary.constData(), m_folder, name.constData(), 0) != 0)
        return false;
    ::unlinkat(m_folder, temporary.constData(), 0);
    return true;
}
