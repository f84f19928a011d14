#ifndef PICTUREREADER_H
#define PICTUREREADER_H

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class PictureDecoder;

// Opens a picture file and gives its pixels, or the reason why not. Only a regular file is
// read, once, into memory and within a size cap; decoders see only those bytes, and their
// work is bounded by what the file says it costs before any of them runs. Safe to call from
// several threads at once.
class PictureReader
{
public:
    struct Result
    {
        QImage image;
        // Why there is no picture, or in complete-only mode none of a picture that had to be
        // patched up.
        QString error;
        // What the decoder remarked on a picture it read whole.
        QStringList notes;
    };

    // What decoding a picture takes, from what its file declares, known before it is decoded.
    struct Cost
    {
        // The most memory its decoder takes, the picture it gives included, in bytes.
        qint64 bytes = 0;
        // The size of the picture it gives, scaled and turned upright as asked.
        QSize size;
        // Why the picture is not decoded at all, or nothing.
        QString refusal;
        // Whether the picture it gives may have transparent pixels.
        bool alpha = true;
    };

    // Told what reading a picture takes before it is taken, so that the pictures read at once
    // can share the memory there is. Each call gives why the picture is not to be read, or
    // nothing; it may wait for memory that others hold.
    class Admission
    {
    public:
        struct Decision
        {
            // Why the picture is not to be decoded, or nothing.
            QString refusal;
            // Rather than waiting with the file in hand, the admission has the reader let go
            // of it and start again with the file's size: once a picture at most.
            bool again = false;
        };

        virtual ~Admission() = default;
        // Before the file is read into memory, with its size.
        virtual QString admitFile(qint64 bytes) = 0;
        // Before the picture is decoded.
        virtual Decision admitDecoding(const Cost &cost) = 0;
    };

    // Chooses the size to decode at from the picture's size turned upright.
    using SizeChooser = std::function<QSize(const QSize &upright)>;

    // No picture the reader takes needs more: the toolkit allocates at most 128 MB for a
    // decoded picture, and no format it reads stores a pixel in more than one and a half times
    // its decoded bytes (16-bit binary PPM) but text ones, which their own bounds refuse long
    // before this.
    static constexpr qint64 maximumFileSize = qint64(256) << 20;

    // Decoders that can read the size they are asked for do less work.
    void setScaledSize(SizeChooser chooser);
    // A picture of more pixels is refused before it is decoded; 0 leaves the decoders'
    // allocation limit alone to refuse it. Decoders that scale while they decode allocate for
    // the scaled picture, but may keep more of the whole one meanwhile: a progressive JPEG
    // holds every coefficient of its full size.
    void setMaximumPixels(qint64 pixels);
    qint64 maximumPixels() const { return m_maximumPixels; }
    // Makes a picture that the decoder could read only in part, or had to patch up, a failure.
    void setCompleteOnly(bool complete);
    bool isCompleteOnly() const { return m_completeOnly; }
    // A colour profile is otherwise dropped with the picture's text: neither is shown.
    void setKeepsColorSpace(bool keeps);
    // Consulted before the toolkit's own decoders; not owned.
    void addDecoder(const PictureDecoder *decoder);

    Result read(const QString &path) const;
    // The file of exactly these bytes, as a name that is not in the locale's encoding may be.
    Result read(const QByteArray &nativePath) const;
    // Asks the admission before reading the file and before decoding it.
    Result read(const QByteArray &nativePath, Admission *admission) const;

    // For decoders: the size to decode a picture of this stored size at, turned or not.
    QSize scaledSize(const QSize &stored, bool turned) const;
    // For decoders: why a picture of this size is not decoded, or nothing.
    QString refusal(const QSize &stored) const;

    // For decoders: whether the process has room for so many bytes more.
    static bool canAllocate(qint64 bytes);
    static Result failure(const QString &error);

private:
    Result attempt(const QByteArray &nativePath, Admission *admission, bool *again) const;
    Result decode(const QByteArray &bytes, Admission *admission, bool *again) const;
    Result finished(Result result, const QStringList &warnings, const QStringList &notes) const;

    QList<const PictureDecoder *> m_decoders;
    SizeChooser m_chooser;
    qint64 m_maximumPixels = 0;
    bool m_completeOnly = false;
    bool m_keepsColorSpace = false;
};

#endif // PICTUREREADER_H
