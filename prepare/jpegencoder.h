#ifndef JPEGENCODER_H
#define JPEGENCODER_H

#include <QByteArray>
#include <QString>

class QImage;

// Writes opaque pictures as baseline JPEG through libjpeg-turbo, with chroma at full
// resolution: the round's pictures are shown large, where halved chroma blurs coloured edges.
// Rows are handed to the library in the layout the picture already has. The bytes go into a
// buffer the caller keeps, which grows to the largest picture and is reused from one to the
// next. Safe to use from several threads at once, each with an encoder of its own.
class JpegEncoder
{
public:
    explicit JpegEncoder(int quality);

    // Why the picture could not be written, or an empty text; the file is in bytes() then.
    QString encode(const QImage &image);
    const QByteArray &bytes() const { return m_bytes; }
    // Once the bytes are written: keeps the buffer for the next picture unless it grew far
    // larger than a photo's.
    void recycle();

private:
    int m_quality;
    QByteArray m_bytes;
};

#endif // JPEGENCODER_H
