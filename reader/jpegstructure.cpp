#include "jpegstructure.h"

#include <QByteArrayView>
#include <QtEndian>

#include <cstring>

namespace {

enum Marker : uchar {
    Stuffed = 0x00, // a data byte of 0xff in a scan, not a marker
    Temporary = 0x01,
    FirstRestart = 0xd0,
    StartOfImage = 0xd8,
    EndOfImage = 0xd9,
    StartOfScan = 0xda,
    Metadata = 0xe1,
    ColourProfile = 0xe2,
    Comment = 0xfe,
    Fill = 0xff,
};

// A profile is split into at most 255 segments, as they are numbered in one byte.
constexpr int mostProfileParts = 255;

bool standsAlone(uchar marker)
{
    return marker == Temporary || (marker >= FirstRestart && marker <= StartOfImage);
}

// Frame headers: every marker from C0 to CF but the tables DHT (C4), JPG (C8) and DAC (CC).
bool isFrame(uchar marker)
{
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

// Progressive frames, Huffman or arithmetic coded, differential or not.
bool isProgressive(uchar marker)
{
    return marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
}

qint64 roundedUp(qint64 value, qint64 multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}

} // namespace

// Walks the markers as the decoder does: the payload of every segment, comments and metadata
// too, is skipped by its length, so that no bytes in it count; between segments and in the
// data of a scan, a marker is a 0xff that any number of fill bytes 0xff may precede.
JpegStructure::JpegStructure(const QByteArray &jpeg)
    : m_jpeg(jpeg)
{
    const auto *data = reinterpret_cast<const uchar *>(jpeg.constData());
    const qsizetype size = jpeg.size();
    qsizetype at = 0;
    while (at < size) {
        const void *next = std::memchr(data + at, Fill, size_t(size - at));
        if (!next)
            return;
        at = static_cast<const uchar *>(next) - data;
        while (at < size && data[at] == Fill)
            ++at;
        if (at >= size)
            return;
        const uchar marker = data[at++];
        if (marker == EndOfImage) {
            m_whole = true;
            return;
        }
        if (marker == Stuffed || standsAlone(marker))
            continue;
        if (at + 2 > size)
            return;
        const qsizetype length = qFromBigEndian<quint16>(data + at);
        if (length < 2)
            return;
        if (isFrame(marker) && m_size.isEmpty() && length >= 8 && at + 8 <= size) {
            m_progressive = isProgressive(marker);
            readFrame(data + at + 2, qMin(length, size - at) - 2);
        }
        if (marker == StartOfScan)
            ++m_scans;
        const qsizetype end = qMin(at + length, size);
        if (isDropped(marker, jpeg.constData() + at + 2, end - at - 2))
            m_dropped.append({at - 2, end});
        at += length;
    }
}

qint64 JpegStructure::coefficientBytes() const
{
    int widest = 1;
    int tallest = 1;
    for (const auto &[horizontal, vertical] : m_sampling) {
        widest = qMax(widest, horizontal);
        tallest = qMax(tallest, vertical);
    }
    // As the decoder lays them out: each component's blocks, rounded up to whole units of its
    // sampling factors.
    qint64 bytes = 0;
    for (const auto &[horizontal, vertical] : m_sampling) {
        const qint64 columns = (qint64(m_size.width()) * horizontal + widest - 1) / widest;
        const qint64 rows = (qint64(m_size.height()) * vertical + tallest - 1) / tallest;
        bytes += roundedUp((columns + 7) / 8, horizontal) * roundedUp((rows + 7) / 8, vertical) * 64
                * 2;
    }
    return bytes;
}

QByteArray JpegStructure::withoutText() const
{
    if (m_dropped.isEmpty())
        return m_jpeg;
    QByteArray kept;
    qsizetype from = 0;
    for (const auto &[start, end] : m_dropped) {
        kept.append(QByteArrayView(m_jpeg).sliced(from, start - from));
        from = end;
    }
    kept.append(QByteArrayView(m_jpeg).sliced(from));
    return kept;
}

// The precision, the height and width, then three bytes a component: its number, its sampling
// factors and its quantisation table.
void JpegStructure::readFrame(const uchar *header, qsizetype length)
{
    m_size = QSize(qFromBigEndian<quint16>(header + 3), qFromBigEndian<quint16>(header + 1));
    const int components = header[5];
    for (int i = 0; i < components && 6 + 3 * i + 3 <= length; ++i) {
        const uchar factors = header[6 + 3 * i + 1];
        // Factors beyond four are none a decoder takes; one keeps the sum an honest bound.
        m_sampling.append({qBound(1, factors >> 4, 4), qBound(1, factors & 15, 4)});
    }
}

bool JpegStructure::isDropped(uchar marker, const char *payload, qsizetype length)
{
    if (marker == Comment)
        return true;
    if (marker == Metadata) {
        const bool exif = length >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0;
        if (!exif || m_hasExif)
            return true;
        m_hasExif = true;
    }
    return marker == ColourProfile && ++m_profileParts > mostProfileParts;
}
