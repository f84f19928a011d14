#include "sourcelisting.h"

#include "filename.h"
#include "heifdecoder.h"
#include "naturalorder.h"
#include "systemerror.h"

#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString unreadableFolder(const QByteArray &path, int error)
{
    return QString("%1: cannot read this folder: %2")
            .arg(FileName::printable(path), systemReason(error));
}

void sortNaturally(QByteArrayList *names)
{
    std::sort(names->begin(), names->end(), [](const QByteArray &left, const QByteArray &right) {
        return NaturalOrder::compare(FileName::decoded(left), FileName::decoded(right)) < 0;
    });
}

} // namespace

SourceListing::SourceListing()
    : m_formats(pictureSuffixes())
{
}

QByteArrayList SourceListing::pictureSuffixes()
{
    return QImageReader::supportedImageFormats() + HeifDecoder::suffixes();
}

void SourceListing::exclude(dev_t device, ino_t inode)
{
    m_visited.insert({device, inode});
}

QString SourceListing::add(const QByteArray &source)
{
    const QString shown = FileName::printable(source);
    struct stat status;
    if (::stat(source.constData(), &status) != 0)
        return QString("%1: %2").arg(shown, systemReason(errno));
    if (!S_ISDIR(status.st_mode)) {
        // Only opened, not read: a FIFO does not wait for a writer then.
        const int file = ::open(source.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (file < 0)
            return QString("%1: cannot read it: %2").arg(shown, systemReason(errno));
        ::close(file);
        m_pictures.append(source);
        return {};
    }
    const int folder = ::open(source.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
        return unreadableFolder(source, errno);
    if (visit(status.st_dev, status.st_ino))
        addFolder(source, folder);
    else
        ::close(folder);
    return {};
}

// Takes over the descriptor, and closes it before going down, so that a deep tree does not
// keep a descriptor open for each level.
void SourceListing::addFolder(const QByteArray &path, int folder)
{
    DIR *listing = ::fdopendir(folder);
    if (!listing) {
        m_problems.append(unreadableFolder(path, errno));
        ::close(folder);
        return;
    }
    QByteArrayList files;
    QByteArrayList subfolders;
    errno = 0;
    while (const struct dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        struct stat status;
        if (::fstatat(folder, entry->d_name, &status, 0) != 0) {
            // A picture that cannot be looked at is named; anything else is passed over
            // like any file that is not a picture.
            if (isPictureName(name))
                m_problems.append(QString("%1: %2").arg(
                        FileName::printable(FileName::joined(path, name)), systemReason(errno)));
        } else if (S_ISDIR(status.st_mode)) {
            subfolders.append(name);
        } else if (isPictureName(name)) {
            files.append(name);
        }
        errno = 0;
    }
    if (errno != 0)
        m_problems.append(QString("%1: cannot read all of this folder: %2")
                                  .arg(FileName::printable(path), systemReason(errno)));
    ::closedir(listing);

    sortNaturally(&files);
    for (const QByteArray &name : std::as_const(files))
        m_pictures.append(FileName::joined(path, name));
    sortNaturally(&subfolders);
    for (const QByteArray &name : std::as_const(subfolders)) {
        const QByteArray subpath = FileName::joined(path, name);
        const int subfolder = ::open(subpath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (subfolder < 0) {
            m_problems.append(unreadableFolder(subpath, errno));
            continue;
        }
        // Told by what was opened, so that a link to a folder above, or one put there
        // meanwhile, cannot lead round in a circle.
        struct stat status;
        if (::fstat(subfolder, &status) == 0 && visit(status.st_dev, status.st_ino))
            addFolder(subpath, subfolder);
        else
            ::close(subfolder);
    }
}

bool SourceListing::isPictureName(const QByteArray &name) const
{
    return m_formats.contains(FileName::suffix(name));
}

bool SourceListing::visit(dev_t device, ino_t inode)
{
    const qsizetype before = m_visited.size();
    m_visited.insert({device, inode});
    return m_visited.size() > before;
}
