#include "tiffdirectory.h"

#include "tifflibrary.h"

#include <QtEndian>

#include <iterator>

namespace {

enum Tag : quint16 {
    Compression = 259,
    StripOffsets = 273,
    StripByteCounts = 279,
    TileOffsets = 324,
    TileByteCounts = 325,
};

enum Type : quint16 {
    Short = 3,
    Long = 4,
};

// The bytes of a value of each type, from BYTE (1) to IFD (13); 0 for types there are not.
int typeSize(quint16 type)
{
    static const int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < std::size(sizes) ? sizes[type] : 0;
}

// A tag, a type, a count and a value, or where the values lie if they take more than four
// bytes.
constexpr qsizetype entrySize = 12;

quint32 number(QByteArrayView tiff, qsizetype at, int bytes, bool littleEndian)
{
    const char *data = tiff.constData() + at;
    if (bytes == 2)
        return littleEndian ? qFromLittleEndian<quint16>(data) : qFromBigEndian<quint16>(data);
    return littleEndian ? qFromLittleEndian<quint32>(data) : qFromBigEndian<quint32>(data);
}

} // namespace

// BigTIFF, of offsets of eight bytes, is libtiff's to judge.
TiffDirectory::TiffDirectory(QByteArrayView tiff)
{
    if (tiff.size() < 8)
        return;
    const bool littleEndian = tiff.startsWith("II");
    if (number(tiff, 2, 2, littleEndian) != 42) {
        m_whole = true;
        return;
    }
    const qint64 at = number(tiff, 4, 4, littleEndian);
    if (at + 2 > tiff.size())
        return;
    const int entries = int(number(tiff, at, 2, littleEndian));
    if (at + 2 + entries * entrySize + 4 > tiff.size())
        return;
    readEntries(tiff, at + 2, entries, littleEndian);
}

bool TiffDirectory::hasDecoder() const
{
    const TiffLibrary *tiff = TiffLibrary::instance();
    return !tiff || tiff->isCodecConfigured(m_compression);
}

// Every entry's values lie in the file. A picture is stored in strips or in tiles, each at an
// offset and of a count of bytes; a file can declare millions, compared where they lie.
void TiffDirectory::readEntries(QByteArrayView tiff, qsizetype at, int entries, bool littleEndian)
{
    struct Values
    {
        qint64 at = 0;
        qint64 count = 0;
        int size = 0;
    };
    Values offsets;
    Values counts;
    for (int i = 0; i < entries; ++i, at += entrySize) {
        const quint16 tag = quint16(number(tiff, at, 2, littleEndian));
        const quint16 type = quint16(number(tiff, at + 2, 2, littleEndian));
        const qint64 count = number(tiff, at + 4, 4, littleEndian);
        const int size = typeSize(type);
        const qint64 values = count * size <= 4 ? at + 8 : number(tiff, at + 8, 4, littleEndian);
        if (values + count * size > tiff.size())
            return;
        if (tag == Compression && type == Short)
            m_compression = quint16(number(tiff, at + 8, 2, littleEndian));
        const bool offsetsTag = tag == StripOffsets || tag == TileOffsets;
        if ((offsetsTag || tag == StripByteCounts || tag == TileByteCounts)
            && (type == Short || type == Long))
            (offsetsTag ? offsets : counts) = {values, count, size};
    }
    for (qint64 i = 0; i < qMin(offsets.count, counts.count); ++i) {
        const qint64 offset
                = number(tiff, offsets.at + i * offsets.size, offsets.size, littleEndian);
        const qint64 bytes = number(tiff, counts.at + i * counts.size, counts.size, littleEndian);
        if (offset + bytes > tiff.size())
            return;
    }
    m_whole = true;
}
