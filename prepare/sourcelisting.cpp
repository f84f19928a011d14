#include "sourcelisting.h"

#include "filename.h"
#include "heifdecoder.h"
#include "jpegdecoder.h"
#include "naturalorder.h"
#include "qtdecoder.h"
#include "systemerror.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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

// The name of an entry of a folder, from the source it lies in.
QByteArray below(const QByteArray &relative, const QByteArray &name)
{
    return relative.isEmpty() ? name : FileName::joined(relative, name);
}

void sortNaturally(QByteArrayList *names)
{
    std::sort(names->begin(), names->end(), [](const QByteArray &left, const QByteArray &right) {
        return NaturalOrder::compare(FileName::decoded(left), FileName::decoded(right)) < 0;
    });
}

} // namespace

QByteArrayList SourceListing::pictureSuffixes()
{
    return QtDecoder::readSuffixes() + HeifDecoder::suffixes();
}

void SourceListing::exclude(dev_t device, ino_t inode)
{
    m_visited.insert({device, inode});
}

QString SourceListing::add(const QByteArray &source)
{
    const QString shown = FileName::printable(source);
    // Followed if it is a link: the host chose it. Only opened, not read: a FIFO does not wait
    // for a writer then.
    FileDescriptor opened(::open(source.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened.isValid()) {
        const int error = errno;
        // Only to word the refusal: nothing is read by this name.
        struct stat status;
        if (::stat(source.constData(), &status) != 0)
            return QString("%1: %2").arg(shown, systemReason(errno));
        if (S_ISDIR(status.st_mode))
            return unreadableFolder(source, error);
        return QString("%1: cannot read it: %2").arg(shown, systemReason(error));
    }
    struct stat status;
    if (::fstat(opened.get(), &status) != 0)
        return QString("%1: cannot read it: %2").arg(shown, systemReason(errno));
    if (!S_ISDIR(status.st_mode)) {
        m_pictures.append(source);
        return {};
    }
    if (visit(status.st_dev, status.st_ino))
        addFolder(source, QByteArray(), std::move(opened));
    return {};
}

// Each subfolder is opened within the folder that lists it and never through a link, so the
// walk stays in the host's folders whatever is renamed or linked meanwhile; that keeps a
// descriptor open for each level down.
void SourceListing::addFolder(const QByteArray &path, const QByteArray &relative,
                              FileDescriptor folder)
{
    // The listing reads through a copy of its own, closed before going down.
    FileDescriptor copy(::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0));
    DIR *listing = copy.isValid() ? ::fdopendir(copy.get()) : nullptr;
    if (!listing) {
        m_problems.append(unreadableFolder(path, errno));
        return;
    }
    // Closed with the listing.
    copy.release();
    QByteArrayList files;
    QByteArrayList subfolders;
    errno = 0;
    while (const struct dirent *entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (name.startsWith('.'))
            continue;
        struct stat status;
        if (::fstatat(folder.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
            passOver(name, FileName::joined(path, name), errno);
        } else if (S_ISDIR(status.st_mode)) {
            subfolders.append(name);
        } else if (!S_ISLNK(status.st_mode)) {
            if (isPictureName(name))
                files.append(name);
        } else if (::fstatat(folder.get(), entry->d_name, &status, 0) != 0) {
            passOver(name, FileName::joined(path, name), errno);
        } else if (S_ISDIR(status.st_mode)) {
            m_notes.append(linkToFolder(folder.get(), name, below(relative, name)));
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
        FileDescriptor subfolder(::openat(folder.get(), name.constData(),
                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!subfolder.isValid()) {
            m_problems.append(unreadableFolder(subpath, errno));
            continue;
        }
        // Told by what was opened, so that a folder bound or put there meanwhile cannot lead
        // round in a circle.
        struct stat status;
        if (::fstat(subfolder.get(), &status) == 0 && visit(status.st_dev, status.st_ino))
            addFolder(subpath, below(relative, name), std::move(subfolder));
    }
}

// A picture that cannot be looked at is named; anything else is passed over like any file
// that is not a picture.
void SourceListing::passOver(const QByteArray &name, const QByteArray &path, int error)
{
    if (isPictureName(name))
        m_problems.append(QString("%1: %2").arg(FileName::printable(path), systemReason(error)));
}

QString SourceListing::linkToFolder(int folder, const QByteArray &name, const QByteArray &shown)
{
    QByteArray target(PATH_MAX, Qt::Uninitialized);
    const ssize_t length
            = ::readlinkat(folder, name.constData(), target.data(), size_t(target.size()));
    target.resize(qMax(length, ssize_t(0)));
    return QString("a link to a folder, left out: %1 -> %2")
            .arg(FileName::printable(shown), FileName::printable(target));
}

// The toolkit's formats are looked up only once a file of one of their suffixes is met, as
// that loads every image-format plug-in: a start on photos of the formats read here is spared
// it.
bool SourceListing::isPictureName(const QByteArray &name) const
{
    const QByteArray suffix = FileName::suffix(name);
    return JpegDecoder::suffixes().contains(suffix) || HeifDecoder::suffixes().contains(suffix)
            || QtDecoder::readsSuffix(suffix);
}

bool SourceListing::visit(dev_t device, ino_t inode)
{
    const qsizetype before = m_visited.size();
    m_visited.insert({device, inode});
    return m_visited.size() > before;
}
