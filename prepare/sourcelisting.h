#ifndef SOURCELISTING_H
#define SOURCELISTING_H

#include "filedescriptor.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// Turns the sources into the pictures to prepare, in order: a file as it is named, a folder as
// the pictures in it and then, folder by folder, those in its subfolders, each folder in
// natural order of the names and hidden ones left out, so that a camera card's DCIM folder
// gives its photos in the order they were taken. Only the host's own folders are walked: a
// link to a folder within one is left out, as it may lead anywhere on the machine, while a
// link to a picture is taken. Names are taken as bytes, whatever their encoding.
class SourceListing
{
public:
    // The suffixes, in lower case, of the files a folder gives as pictures.
    static QByteArrayList pictureSuffixes();

    // Passes over this folder wherever it turns up, as the round's own folder must be.
    void exclude(dev_t device, ino_t inode);
    // Why the source cannot be read, or an empty text when its pictures are listed.
    QString add(const QByteArray &source);

    QByteArrayList pictures() const { return m_pictures; }
    // A line for each subfolder that could not be read and each picture that could not be
    // looked at.
    QStringList problems() const { return m_problems; }
    // A line for each link to a folder left out, as the listing always leaves them: no failure.
    QStringList notes() const { return m_notes; }

private:
    // The folder's path and its path from the source, which is empty for the source itself.
    void addFolder(const QByteArray &path, const QByteArray &relative, FileDescriptor folder);
    void passOver(const QByteArray &name, const QByteArray &path, int error);
    static QString linkToFolder(int folder, const QByteArray &name, const QByteArray &shown);
    bool isPictureName(const QByteArray &name) const;
    // False if the folder was listed already or is to be passed over.
    bool visit(dev_t device, ino_t inode);

    QByteArrayList m_pictures;
    QStringList m_problems;
    QStringList m_notes;
    QSet<QPair<dev_t, ino_t>> m_visited;
};

#endif // SOURCELISTING_H
