#ifndef JPEGENCODER_H
#define JPEGENCODER_H

#include <QByteArray>
#include <QImage>
#include <QString>

#include <memory>

// Writes opaque pictures as baseline JPEG through libjpeg-turbo, with chroma at full
// resolution: the round's pictures are shown large, where halved chroma blurs coloured edges.
// Rows are handed to the library in the layout the picture already has, whole or as they
// come. The bytes go into a buffer the caller keeps, which grows to the largest picture and is
// reused from one to the next. Safe to use from several threads at once, each with an encoder
// of its own.
class JpegEncoder
{
public:
    explicit JpegEncoder(int quality);
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder &) = delete;
    JpegEncoder &operator=(const JpegEncoder &) = delete;

    // Why the picture could not be written, or an empty text; the file is in bytes() then.
    QString encode(const QImage &image);

    // The same, a few rows at a time: the picture's size, format and density, then every row
    // top down, each of the width in the layout of the format, one of those of one byte a
    // channel. A step that failed leaves those after it undone, and end() tells why.
    void begin(const QSize &size, QImage::Format format, int dotsPerMeterX, int dotsPerMeterY,
               const QByteArray &profile = QByteArray());
    void addRows(const uchar *const *rows, int count);
    QString end();
    // Gives up on a picture begun, as when its rows will not all come.
    void abandon();

    const QByteArray &bytes() const { return m_bytes; }
    // Once the bytes are written: keeps the buffer for the next picture unless it grew far
    // larger than a photo's.
    void recycle();

private:
    class Compression;

    int m_quality;
    QByteArray m_bytes;
    // Kept from one picture to the next, with the library's tables.
    std::unique_ptr<Compression> m_compression;
    QString m_failure;
};

#endif // JPEGENCODER_H
