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

// Reads an EXIF block's TIFF structure in its own byte order. A value past the end reads as
// nought and fails the read, and every value after it.
class ExifReader
{
public:
    explicit ExifReader(QByteArrayView tiff)
        : m_tiff(tiff)
    {
    }

    // The orientation from 1 to 8, or 0 for none.
    int orientation()
    {
        // None lies before the header's end.
        quint32 offset = firstDirectory();
        for (int directory = 0; directory < mostDirectories; ++directory) {
            if (offset < quint64(m_at) || offset >= quint64(m_tiff.size()))
                return 0;
            m_at = qsizetype(offset);
            for (quint16 entries = next<quint16>(); entries > 0 && m_ok; --entries) {
                const quint16 tag = next<quint16>();
                const quint16 type = next<quint16>();
                const quint32 count = next<quint32>();
                const quint16 value = next<quint16>();
                next<quint16>();
                if (tag == orientationTag) {
                    if (count != 1 || type != shortType || value < 1 || value > 8)
                        return 0;
                    return value;
                }
            }
            offset = next<quint32>();
            if (offset == 0)
                return 0;
        }
        return 0;
    }

    // Whether the picture is marked as Adobe RGB as cameras mark one they store without a
    // profile, after the camera file system's rule: the EXIF directory's colour space
    // "uncalibrated", and its interoperability index "R03".
    bool marksAdobeRgb()
    {
        const quint32 first = firstDirectory();
        const Entry exif = entry(first, exifTag);
        if (exif.type != longType || exif.count != 1)
            return false;
        const Entry space = entry(exif.value, colourSpaceTag);
        if (space.type != shortType || space.count != 1 || quint16(space.value) != uncalibrated)
            return false;
        const Entry interoperability = entry(exif.value, interoperabilityTag);
        if (interoperability.type != longType || interoperability.count != 1)
            return false;
        const Entry index = entry(interoperability.value, interoperabilityIndexTag);
        return index.type == asciiType && index.count == 4
                && index.bytes == QByteArrayView("R03\0", 4);
    }

private:
    static constexpr int mostDirectories = 10;
    static constexpr quint16 orientationTag = 0x0112;
    static constexpr quint16 exifTag = 0x8769;
    static constexpr quint16 colourSpaceTag = 0xa001;
    static constexpr quint16 interoperabilityTag = 0xa005;
    static constexpr quint16 interoperabilityIndexTag = 0x0001;
    static constexpr quint16 asciiType = 2;
    static constexpr quint16 shortType = 3;
    static constexpr quint16 longType = 4;
    static constexpr quint16 uncalibrated = 0xffff;

    // A directory's entry: its type and count, and its value of four bytes or fewer, which
    // lies in place of an offset to it.
    struct Entry
    {
        quint16 type = 0;
        quint32 count = 0;
        quint32 value = 0;
        QByteArrayView bytes;
    };

    // Where the first directory lies, after the header; 0 for none.
    quint32 firstDirectory()
    {
        const quint16 order = next<quint16>();
        if (order != 0x4949 && order != 0x4d4d)
            return 0;
        m_littleEndian = order == 0x4949;
        if (next<quint16>() != 42)
            return 0;
        return next<quint32>();
    }

    // The entry of the tag in the directory at the offset, or none; a short value is read as
    // the first two of its four bytes.
    Entry entry(quint32 offset, quint16 tag)
    {
        if (!m_ok || offset < 8 || offset >= quint64(m_tiff.size()))
            return {};
        m_at = qsizetype(offset);
        for (quint16 entries = next<quint16>(); entries > 0 && m_ok; --entries) {
            const quint16 found = next<quint16>();
            Entry read;
            read.type = next<quint16>();
            read.count = next<quint32>();
            if (!m_ok || m_tiff.size() - m_at < 4)
                return {};
            read.bytes = m_tiff.sliced(m_at, 4);
            read.value = read.type == shortType ? next<quint16>() : next<quint32>();
            if (read.type == shortType)
                next<quint16>();
            if (found == tag)
                return m_ok ? read : Entry();
        }
        return {};
    }

    template<typename T>
    T next()
    {
        if (!m_ok || m_tiff.size() - m_at < qsizetype(sizeof(T))) {
            m_ok = false;
            return 0;
        }
        const char *at = m_tiff.data() + m_at;
        m_at += qsizetype(sizeof(T));
        return m_littleEndian ? qFromLittleEndian<T>(at) : qFromBigEndian<T>(at);
    }

    QByteArrayView m_tiff;
    qsizetype m_at = 0;
    bool m_littleEndian = false;
    bool m_ok = true;
};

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
        if (isDropped(marker, at + 2, end - at - 2))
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

// The TIFF structure of an EXIF block: the byte order, 42, and the offset of the first
// directory; each directory a count of twelve-byte entries and the offset of the next. Read
// as the toolkit reads it: directories only forwards, at most ten of them, the first
// orientation entry met deciding, and one that is not a single short of 1 to 8 deciding none.
QImageIOHandler::Transformations JpegStructure::transformation() const
{
    static const QImageIOHandler::Transformations upright[] = {
            QImageIOHandler::TransformationNone,
            QImageIOHandler::TransformationMirror,
            QImageIOHandler::TransformationRotate180,
            QImageIOHandler::TransformationFlip,
            QImageIOHandler::TransformationFlipAndRotate90,
            QImageIOHandler::TransformationRotate90,
            QImageIOHandler::TransformationMirrorAndRotate90,
            QImageIOHandler::TransformationRotate270,
    };
    ExifReader exif(QByteArrayView(m_jpeg).sliced(m_exifStart, m_exifLength));
    const int orientation = exif.orientation();
    return orientation > 0 ? upright[orientation - 1] : QImageIOHandler::TransformationNone;
}

bool JpegStructure::marksAdobeRgb() const
{
    return m_hasExif
            && ExifReader(QByteArrayView(m_jpeg).sliced(m_exifStart, m_exifLength)).marksAdobeRgb();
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

bool JpegStructure::isDropped(uchar marker, qsizetype payload, qsizetype length)
{
    if (marker == Comment)
        return true;
    if (marker == Metadata) {
        const bool exif
                = length >= 6 && std::memcmp(m_jpeg.constData() + payload, "Exif\0\0", 6) == 0;
        if (!exif || m_hasExif)
            return true;
        m_hasExif = true;
        m_exifStart = payload + 6;
        m_exifLength = length - 6;
    }
    return marker == ColourProfile && ++m_profileParts > mostProfileParts;
}
