/*
 * Writes each file in two steps: the bytes go into a temporary file in the folder, then place()
 * gives it its final name. The mutex guards the temporary names, the counter and the abandoned
 * flag, but is free while the bytes are written, so threads do not wait for each other's data.
 * abandon() takes the same mutex, so a file is either placed before it or not at all.
 */
#include "roundwriter.h"

#include "systemerror.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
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

QString RoundWriter::write(const QString &name, const QByteArray &bytes)
{
    QByteArray temporary;
    int file = -1;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_abandoned)
            return "interrupted";
        // O_EXCL refuses a name that an earlier process with the same id left behind; the loop
        // then tries the next number.
        do {
            temporary = temporaryPrefix + QByteArray::number(::getpid()) + '-'
                    + QByteArray::number(++m_count) + temporarySuffix;
            file = ::openat(m_folder, temporary.constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (file < 0 && errno == EEXIST);
        if (file < 0)
            return cannotWrite(name, errno);
        // Recorded under the lock that covered its creation, so abandon() cannot run in between
        // and miss the file.
        m_temporary.insert(temporary);
    }

    int error = writeAll(file, bytes) ? 0 : errno;
    // Some file systems report a failed write only when the file is closed.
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
}

bool RoundWriter::isTemporaryName(const QByteArray &name)
{
    return name.startsWith(temporaryPrefix) && name.endsWith(temporarySuffix);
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
