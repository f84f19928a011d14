#include "bmpheader.h"

#include <QtEndian>

#include <cstdlib>

namespace {

// The file header: the signature, the file's size, two reserved words and where the pixels
// start.
constexpr qsizetype fileHeaderSize = 14;
// The header of OS/2 1.x, sides of 16 bits; every later one starts alike with sides of 32.
constexpr quint32 coreHeaderSize = 12;
constexpr quint32 firstCompressedHeaderSize = 20;

enum Compression : quint32 {
    Rgb = 0,
    RunLength8 = 1,
    RunLength4 = 2,
    BitFields = 3,
    AlphaBitFields = 6,
};

template<typename T>
T field(QByteArrayView bmp, qsizetype at)
{
    return qFromLittleEndian<T>(bmp.constData() + at);
}

// Run-length data is pairs of a count and a value, or of 0 and an escape: 0 ends a line, 1 the
// bitmap, 2 moves on by the two bytes after it, and more copies as many pixels as it says,
// padded to a whole number of 16-bit words.
bool hasEndOfBitmap(QByteArrayView bmp, qsizetype at, bool fourBits)
{
    while (at + 2 <= bmp.size()) {
        const uchar count = uchar(bmp.at(at));
        const uchar value = uchar(bmp.at(at + 1));
        at += 2;
        if (count != 0)
            continue;
        if (value == 1)
            return true;
        if (value == 2) {
            at += 2;
        } else if (value > 2) {
            const qsizetype bytes = fourBits ? (value + 1) / 2 : value;
            at += (bytes + 1) & ~qsizetype(1);
        }
    }
    return false;
}

} // namespace

namespace BmpHeader {

// Compression of other kinds, such as JPEG or PNG inside the BMP, is the decoder's to refuse.
bool isWhole(QByteArrayView bmp)
{
    if (bmp.size() < fileHeaderSize + 4)
        return false;
    const qint64 pixels = field<quint32>(bmp, 10);
    const quint32 headerSize = field<quint32>(bmp, 14);
    if (headerSize < coreHeaderSize || fileHeaderSize + qint64(headerSize) > bmp.size())
        return false;
    const bool core = headerSize == coreHeaderSize;
    const qint64 width = core ? field<quint16>(bmp, 18) : field<qint32>(bmp, 18);
    const qint64 height = core ? field<quint16>(bmp, 20) : field<qint32>(bmp, 22);
    const qint64 bitsPerPixel = field<quint16>(bmp, core ? 24 : 28);
    const quint32 compression
            = headerSize >= firstCompressedHeaderSize ? field<quint32>(bmp, 30) : Rgb;
    if (pixels > bmp.size())
        return false;
    switch (compression) {
    case Rgb:
    case BitFields:
    case AlphaBitFields: {
        // Each row is padded to a whole number of 32-bit words; a negative height stores the
        // rows from the top down.
        const qint64 rowBytes = (std::abs(width) * bitsPerPixel + 31) / 32 * 4;
        const qint64 rows = std::abs(height);
        return rows == 0 || rowBytes <= (bmp.size() - pixels) / rows;
    }
    case RunLength8:
    case RunLength4:
        return hasEndOfBitmap(bmp, pixels, compression == RunLength4);
    default:
        return true;
    }
}

} // namespace BmpHeader
