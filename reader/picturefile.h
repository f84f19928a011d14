#ifndef PICTUREFILE_H
#define PICTUREFILE_H

#include <QByteArray>
#include <QString>

// The whole contents of a picture file, read at once.
class PictureFile
{
public:
    // Reads at most maximumSize bytes; a file larger than that is refused unread.
    PictureFile(const QByteArray &nativePath, qint64 maximumSize);

    bool isRead() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QByteArray bytes() const { return m_bytes; }

private:
    void read(int fd, qint64 maximumSize);

    QByteArray m_bytes;
    QString m_error;
};

#endif // PICTUREFILE_H
