#ifndef ROUNDWRITER_H
#define ROUNDWRITER_H

#include <QByteArray>
#include <QSet>
#include <QString>

#include <mutex>

// Puts files into the round's folder through its descriptor, so that they land in that folder
// whatever its name leads to meanwhile. Each is written under a temporary name and takes its
// own only when whole and on the disk, never in place of a file that is there: a file under a
// round's name is always complete, even after a power cut. Safe to call from several threads
// at once.
class RoundWriter
{
public:
    // The folder stays open while this lives.
    explicit RoundWriter(int folder);
    // Puts the folder's names on the disk, as abandon() does too.
    ~RoundWriter();
    RoundWriter(const RoundWriter &) = delete;
    RoundWriter &operator=(const RoundWriter &) = delete;

    // Why the file could not be written, or an empty text.
    QString write(const QString &name, const QByteArray &bytes);
    // Writes nothing more from now on, and removes the temporary files being written, so that
    // the process can end at once with only whole files left.
    void abandon();

    // Whether a name in the folder is one of the temporary ones, left by a run that was
    // killed before it could remove it.
    static bool isTemporaryName(const QByteArray &name);
    // Whether the file of that name in the folder is a picture as the writer leaves it: its
    // header reads and it ends where its format must, which a picture cut short by a power
    // cut or a full disk does not.
    static bool isWhole(int folder, const QByteArray &name);

private:
    // Gives the file its name unless there is a file of that name.
    bool place(const QByteArray &temporary, const QByteArray &name) const;

    const int m_folder;
    std::mutex m_mutex;
    QSet<QByteArray> m_temporary;
    int m_count = 0;
    bool m_abandoned = false;
};

#endif // ROUNDWRITER_H
