/*
 * Vets, makes and opens the folder that a round is written to, and builds the names of its files.
 * check() creates nothing but keeps the descriptor if the folder is there; make() goes on with
 * that descriptor or creates the folder and opens it. Both end in refusalOfOpen(), which also
 * records the device and inode that movedTo() later compares with what the name leads to. An empty
 * text means no objection, and entries() and movedTo() need the folder open.
 */
#include "targetfolder.h"

#include "filename.h"
#include "systemerror.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// O_NOFOLLOW concerns the last part of the path alone; links among the folders above it are
// followed.
const int openFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// "a/b//" gives "a", "b" gives "." and "/b" gives "/". "." and "/" give themselves, which is where
// makeParents() stops climbing.
QByteArray parentOf(const QByteArray &path)
{
    QByteArray trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith('/'))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf('/');
    if (slash < 0)
        return ".";
    return slash == 0 ? QByteArray("/") : trimmed.left(slash);
}

// mkdir -p for the folders above the path; errno tells why not.
bool makeParents(const QByteArray &path)
{
    const QByteArray parent = parentOf(path);
    struct stat status;
    if (::stat(parent.constData(), &status) == 0)
        return true;
    if (errno != ENOENT || parent == path || !makeParents(parent))
        return false;
    // EEXIST counts as success, since another process may have made the folder after the stat()
    // above.
    return ::mkdir(parent.constData(), 0777) == 0 || errno == EEXIST;
}

} // namespace

TargetFolder::TargetFolder(const QByteArray &path)
    : m_path(path)
{
}

QString TargetFolder::check(bool continuing)
{
    const int error = openFolder();
    struct stat status;
    // lstat() finds a dangling link too, so that one is refused as a link rather than taken for a
    // free name.
    if (error != 0 && ::lstat(m_path.constData(), &status) != 0)
        return refusalToMake();
    return refusalOfOpen(continuing, error);
}

QString TargetFolder::make(bool continuing)
{
    int error = 0;
    // A descriptor left by check() is kept, so the name is not looked up a second time.
    if (!m_folder.isValid()) {
        if (!makeParents(m_path) || (::mkdir(m_path.constData(), 0777) != 0 && errno != EEXIST))
            return cannotMake(errno);
        error = openFolder();
    }
    return refusalOfOpen(continuing, error);
}

int TargetFolder::openFolder()
{
    m_folder.reset(::open(m_path.constData(), openFlags));
    return m_folder.isValid() ? 0 : errno;
}

QString TargetFolder::refusalOfOpen(bool continuing, int error)
{
    const QString retry = "name a new or empty folder for the round";
    struct stat status;
    if (!m_folder.isValid()) {
        // Asked before the error is looked at, because opening a link with these flags can give
        // ENOTDIR just as a plain file does.
        if (::lstat(m_path.constData(), &status) == 0 && S_ISLNK(status.st_mode))
            return QString("%1 is a symbolic link; %2").arg(shownName(), retry);
        if (error == ENOTDIR)
            return QString("%1 is not a folder; %2").arg(shownName(), retry);
        return QString("cannot open %1: %2").arg(shownName(), systemReason(error));
    }
    if (::fstat(m_folder.get(), &status) == 0) {
        m_device = status.st_dev;
        m_inode = status.st_ino;
    }
    if (::faccessat(m_folder.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
        // Saved at once, as building the message may change errno.
        const int denied = errno;
        return QString("cannot write into %1: %2").arg(shownName(), systemReason(denied));
    }
    if (continuing)
        return {};
    // A listing that broke off counts as a failure even if it gave names.
    const QByteArrayList names = entries(&error);
    if (error != 0)
        return QString("cannot read %1, so it may not be empty: %2")
                .arg(shownName(), systemReason(error));
    m_holdsFiles = !names.isEmpty();
    if (m_holdsFiles)
        return QString("%1 is not empty; %2").arg(shownName(), retry);
    return {};
}

// Whether the folder could be made where it is named.
QString TargetFolder::refusalToMake() const
{
    QByteArray existing = parentOf(m_path);
    struct stat status;
    // Climbs to the nearest folder that exists: for /a/b/c with only /a there, it tries /a/b, then
    // /a.
    while (::stat(existing.constData(), &status) != 0) {
        if (errno != ENOENT)
            return cannotMake(errno);
        existing = parentOf(existing);
    }
    if (!S_ISDIR(status.st_mode))
        return cannotMake(ENOTDIR);
    if (::eaccess(existing.constData(), W_OK | X_OK) != 0)
        return cannotMake(errno);
    return {};
}

QString TargetFolder::cannotMake(int error) const
{
    return QString("cannot make %1: %2").arg(shownName(), systemReason(error));
}

QByteArrayList TargetFolder::entries(int *error) const
{
    QByteArrayList names;
    // Opening "." anew gives a read position of its own, so each call lists from the start; a
    // duplicated descriptor would share it.
    FileDescriptor copy(::openat(m_folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR *folder = copy.isValid() ? ::fdopendir(copy.get()) : nullptr;
    int failure = folder ? 0 : errno;
    if (folder) {
        // Closed with the listing.
        copy.release();
        for (;;) {
            // readdir() returns null both at the end and on failure; only errno, cleared
            // beforehand, tells them apart.
            errno = 0;
            const struct dirent *entry = ::readdir(folder);
            if (!entry) {
                failure = errno;
                break;
            }
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names.append(name);
        }
        ::closedir(folder);
    }
    if (error)
        *error = failure;
    return names;
}

QString TargetFolder::shownName() const
{
    return FileName::printable(m_path);
}

QString TargetFolder::movedTo() const
{
    struct stat status;
    if (::stat(m_path.constData(), &status) == 0 && status.st_dev == m_device
        && status.st_ino == m_inode)
        return {};
    // The kernel keeps this link pointing at the open folder's present path, even after a rename.
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(m_folder.get());
    QByteArray place(4096, Qt::Uninitialized);
    const ssize_t length = ::readlink(link.constData(), place.data(), size_t(place.size()));
    return length > 0 ? FileName::printable(place.left(length)) : QString("an unknown place");
}

QStringList TargetFolder::suffixes()
{
    return {".jpg", ".png"};
}

QString TargetFolder::stem(int position, int count, const QByteArray &source)
{
    // At least three digits, more if count needs them: picture 7 of 12 is "007-", of 1200 "0007-".
    const int width = qMax(3, int(QString::number(count).size()));
    const QByteArray number = QByteArray::number(position).rightJustified(width, '0') + '-';
    qsizetype suffix = 0;
    for (const QString &each : suffixes())
        suffix = qMax(suffix, each.size());
    // Each byte of a name that is not UTF-8 may take two in the round, beyond what the file
    // system takes; cut back on a character's first byte.
    QByteArray name = FileName::forRound(FileName::completeBaseName(source)).toUtf8();
    qsizetype room = NAME_MAX - number.size() - suffix;
    if (name.size() > room) {
        // A byte of the form 10xxxxxx continues a character. If a two-byte character lies at 246
        // and 247 and room is 247, the cut moves back to 246 and drops it whole.
        while (room > 0 && (uchar(name.at(room)) & 0xC0) == 0x80)
            --room;
        name.truncate(room);
    }
    return QString::fromUtf8(number + name);
}
