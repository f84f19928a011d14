#ifndef PICTUREFILE_H
#define PICTUREFILE_H

#include <QByteArray>
#include <QString>

#include <functional>

// The whole contents of a picture file, read at once into memory of its own, which goes back
// to the system as soon as this is gone: freed on the heap, the allocator would keep the
// room of the largest file read for the rest of the game.
class PictureFile
{
public:
    // Asked with the file's size before it is read: why not to read it, or nothing.
    using Admission = std::function<QString(qint64 size)>;

    // Reads at most maximumSize bytes; a file larger than that is refused unread.
    PictureFile(const QByteArray &nativePath, qint64 maximumSize, const Admission &admit = {});
    ~PictureFile();
    PictureFile(const PictureFile &) = delete;
    PictureFile &operator=(const PictureFile &) = delete;

    bool isRead() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    // Valid while this lives.
    QByteArray bytes() const;

private:
    // Huge pages on x86-64, and on ARM with pages of 4 KB.
    static constexpr size_t hugePage = size_t(2) << 20;

    static char *mapped(size_t length);
    void read(int fd, qint64 maximumSize, const Admission &admit);

    char *m_data = nullptr;
    qint64 m_mapped = 0;
    qint64 m_size = 0;
    QString m_error;
};

#endif // PICTUREFILE_H
