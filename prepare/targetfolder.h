#ifndef TARGETFOLDER_H
#define TARGETFOLDER_H

#include "filedescriptor.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// The folder the round goes into, opened once and then used only through its descriptor, so
// that a link or another folder put at its name meanwhile receives nothing. It must be new or
// empty, so that nothing in it is ever overwritten, and its files are numbered so that the
// game's name order plays them in order.
class TargetFolder
{
public:
    // The path's bytes as the host gave them.
    explicit TargetFolder(const QByteArray &path);

    // Why the folder cannot take the round, or an empty text; opens it when it is there
    // already. Continuing, it may hold files.
    QString check(bool continuing);
    // Makes the folder unless it is there and opens it, then checks it again through the
    // descriptor; why it cannot take the round, or an empty text.
    QString make(bool continuing);

    // Whether the check refused the folder for the files in it, as a round cut short leaves it.
    bool holdsFiles() const { return m_holdsFiles; }
    bool isOpen() const { return m_folder.isValid(); }
    int descriptor() const { return m_folder.get(); }
    dev_t device() const { return m_device; }
    ino_t inode() const { return m_inode; }
    // Every name in the folder, hidden ones too; the error number if not all could be read,
    // or 0.
    QByteArrayList entries(int *error = nullptr) const;
    // The name, as the host gave it, for messages.
    QString shownName() const;
    // Where the folder is now if its name no longer leads to it, or an empty text.
    QString movedTo() const;

    // The suffixes the pictures take.
    static QStringList suffixes();
    // The name without suffix for the picture at this position (from 1) of count: the number
    // and the source's name, cut short if need be so that the name with any suffix fits the
    // file system.
    static QString stem(int position, int count, const QByteArray &source);

private:
    // Opens the folder by its name: the error number, or 0.
    int openFolder();
    // What the open folder, or the error opening it, says against it.
    QString refusalOfOpen(bool continuing, int error);
    QString refusalToMake() const;
    QString cannotMake(int error) const;

    QByteArray m_path;
    FileDescriptor m_folder;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    bool m_holdsFiles = false;
};

#endif // TARGETFOLDER_H
