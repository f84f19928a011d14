#ifndef PICTUREFILE_H
#define PICTUREFILE_H

#include "pagemapping.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The whole contents of a picture file as they were when it was opened, whatever happens to the
// file meanwhile.
class PictureFile
{
public:
    // Asked with the file's size before it is read: why not to read it, or nothing.
    using Admission = std::function<QString(qint64 size)>;

    // Reads at most maximumSize bytes; a file larger than that is refused unread.
    PictureFile(const QByteArray &nativePath, qint64 maximumSize, const Admission &admit = {});
    PictureFile(const PictureFile &) = delete;
    PictureFile &operator=(const PictureFile &) = delete;

    bool isRead() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // Valid while this lives.
    QByteArray bytes() const;
    // False once part of the bytes read as zeros in place of the file's: cut by another program
    // that the system let go ahead meanwhile, or lost by the disk.
    bool isWhole() const { return m_memory.isWhole(); }

private:
    void read(int fd, qint64 maximumSize, const Admission &admit);

    PageMapping m_memory;
    qint64 m_size = 0;
    QString m_error;
};

#endif // PICTUREFILE_H
