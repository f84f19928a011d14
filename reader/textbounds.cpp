#include "textbounds.h"

#include "picturedecoder.h"

#include <QBuffer>
#include <QImageReader>
#include <QRegularExpression>
#include <QSize>

namespace {

// An XPM's colours can be no more than its pixels and are far fewer in practice. Its reader
// keeps an entry of some 50 bytes for each: a million colours take 50 MB.
constexpr qint64 mostXpmColours = 1 << 20;

// The first string of an XPM holds its width, height, number of colours and characters per
// pixel. A colour line takes well under 256 bytes and a row its pixels' characters and some
// punctuation.
qint64 xpmSizeLimit(const QByteArray &head, qint64 mostPixels)
{
    static const QRegularExpression values(
            R"(^[^"]*"\s*(\d{1,5})\s+(\d{1,5})\s+(\d{1,8})\s+(\d{1,2})[^"]*")");
    const QRegularExpressionMatch match = values.match(QString::fromLatin1(head));
    if (!match.hasMatch())
        return 0;
    const qint64 width = match.captured(1).toLongLong();
    const qint64 height = match.captured(2).toLongLong();
    const qint64 colours = match.captured(3).toLongLong();
    const qint64 charsPerPixel = match.captured(4).toLongLong();
    if (width * height > mostPixels || colours > qMin(width * height, mostXpmColours))
        return 0;
    return PictureDecoder::headSize + 256 * colours + height * (width * charsPerPixel + 256);
}

// The most a pixel takes in a text picture: an XBM byte, "0x00, ", holds eight pixels, a plain
// PBM pixel is "0 ", a plain PGM pixel up to "65535 " and a plain PPM pixel three of those.
int bytesPerPixel(const QByteArray &format)
{
    if (format == "xbm")
        return 1;
    if (format == "pbm")
        return 2;
    if (format == "pgm")
        return 6;
    return 18;
}

// The header alone is read, from the head: an endless comment in it ends there.
qint64 pixelSizeLimit(const QByteArray &head, const QByteArray &format, qint64 mostPixels)
{
    QBuffer buffer;
    buffer.setData(head);
    const QSize size = QImageReader(&buffer, format).size();
    const qint64 pixels = qint64(size.width()) * size.height();
    if (size.isEmpty() || pixels > mostPixels)
        return 0;
    return PictureDecoder::headSize + 256 * qint64(size.height()) + pixels * bytesPerPixel(format);
}

} // namespace

namespace TextBounds {

bool isTextFormat(const QByteArray &format)
{
    return format == "xpm" || format == "xbm" || format == "pbm" || format == "pgm"
            || format == "ppm";
}

bool isWrittenAsText(const QByteArray &bytes, const QByteArray &format)
{
    if (format == "xpm" || format == "xbm")
        return true;
    // P1, P2 and P3; the raw variants are P4, P5 and P6.
    return bytes.size() > 1 && bytes.at(1) >= '1' && bytes.at(1) <= '3';
}

qint64 sizeLimit(const QByteArray &bytes, const QByteArray &format, qint64 mostPixels)
{
    // The header is read from the head of the file alone.
    const QByteArray head = bytes.left(PictureDecoder::headSize);
    return format == "xpm" ? xpmSizeLimit(head, mostPixels)
                           : pixelSizeLimit(head, format, mostPixels);
}

} // namespace TextBounds
