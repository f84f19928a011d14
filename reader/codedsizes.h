#ifndef CODEDSIZES_H
#define CODEDSIZES_H

#include <QByteArrayView>
#include <QList>
#include <QSize>

namespace Heif {

// A frame as the sequence header of its coded data declares it: what its decoder allocates.
struct CodedFrame
{
    QSize size;
    // As both codecs number it: 0 monochrome, 1 for 4:2:0, 2 for 4:2:2, 3 for 4:4:4.
    int chroma = 1;
    int bitDepth = 8;

    // The bytes of its planes, a sample of more than eight bits taking two.
    qint64 planeBytes() const;
};

// A coded frame may exceed its image by what the codec rounds it up to: HEVC codes whole
// blocks of up to 64 pixels, and AV1 encoders pad odd sizes.
constexpr int codingPadding = 64;

// Sides a codec allows beyond any int are still a size, and far too large a one.
QSize codedSize(quint64 width, quint64 height);
bool fitsCoded(const QSize &coded, const QSize &declared);

// The frames that a decoder would allocate for an item's bitstream: every sequence header in
// its configuration and in its data, since a later one replaces an earlier. Empty if any
// cannot be read.
QList<CodedFrame> hevcFrames(QByteArrayView configuration, QByteArrayView data);
QList<CodedFrame> av1Frames(QByteArrayView configuration, QByteArrayView data);

} // namespace Heif

#endif // CODEDSIZES_H
