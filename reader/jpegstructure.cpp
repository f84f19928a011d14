#include "jpegstructure.h"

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
    Fill = 0xff,
};

bool standsAlone(uchar marker)
{
    return marker == Temporary || (marker >= FirstRestart && marker <= StartOfImage);
}

// Frame headers: every marker from C0 to CF but the tables DHT (C4), JPG (C8) and DAC (CC).
bool isFrame(uchar marker)
{
    return marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
}

} // namespace

// Walks the markers as the decoder does: the payload of every segment, comments and metadata
// too, is skipped by its length, so that no bytes in it count; between segments and in the
// data of a scan, a marker is a 0xff that any number of fill bytes 0xff may precede.
JpegStructure::JpegStructure(QByteArrayView jpeg)
{
    const auto *data = reinterpret_cast<const uchar *>(jpeg.data());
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
        if (marker == EndOfImage)
            return;
        if (marker == Stuffed || standsAlone(marker))
            continue;
        if (at + 2 > size)
            return;
        const qsizetype length = qFromBigEndian<quint16>(data + at);
        if (length < 2)
            return;
        if (isFrame(marker) && m_size.isEmpty() && length >= 8 && at + 7 <= size) {
            m_size = QSize(qFromBigEndian<quint16>(data + at + 5),
                           qFromBigEndian<quint16>(data + at + 3));
        }
        if (marker == StartOfScan)
            ++m_scans;
        at += length;
    }
}
