#ifndef HEIFDECODER_H
#define HEIFDECODER_H

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

struct heif_context;
struct heif_image_handle;

// Decodes the primary image of a HEIF file held in memory (HEIC from phones, AVIF and their
// kin) through libheif. The size is known before anything is decoded, so that a caller can
// refuse a picture or choose the size it wants. Nothing throws out of it.
class HeifDecoder
{
public:
    // The bytes must outlive the decoder: libheif reads them in place.
    explicit HeifDecoder(const QByteArray &bytes);
    ~HeifDecoder();

    // Whether the file type box at the start names a brand of still HEIF images.
    static bool canDecode(const QByteArray &bytes);

    // The primary image's size as shown, turned as the file records; invalid when the file
    // cannot be read.
    QSize size() const;
    // The primary image upright, scaled to the size when one is given; null on failure.
    QImage read(const QSize &scaledSize = QSize());
    QString errorString() const { return m_error; }

private:
    QImage decode(const QSize &scaledSize);
    void fail(const QString &error);

    struct ContextFree
    {
        void operator()(heif_context *context) const;
    };
    struct HandleRelease
    {
        void operator()(heif_image_handle *handle) const;
    };

    std::unique_ptr<heif_context, ContextFree> m_context;
    std::unique_ptr<heif_image_handle, HandleRelease> m_primary;
    QSize m_size;
    QString m_error;
};

#endif // HEIFDECODER_H
