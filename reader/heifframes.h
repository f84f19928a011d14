#ifndef HEIFFRAMES_H
#define HEIFFRAMES_H

#include "codedsizes.h"
#include "heifitems.h"

#include <QHash>
#include <QSize>
#include <QString>

class PictureReader;

namespace Heif {

// No image in the file, tiles and thumbnails included, may have a side this long: beyond the
// widest panorama a phone takes, yet it keeps a hostile tile from declaring a frame of
// gigabytes. The primary image's pixel count is the reader's to bound.
constexpr int longestSide = 32768;
// Phones derive a photo from its tiles, with its alpha channel beside it and at most an
// identity between: a few steps. libheif follows each on its own stack.
constexpr int deepestDerivation = 8;
// libheif's parse takes time that grows with the square of the items, under a fifth of a
// second for these many, and each reference to a tile is a tile decoded. A phone's photo of 48
// megapixels has a few hundred items, one of 200 megapixels some eight hundred, with a
// reference or two to each.
constexpr int mostItems = 2048;
constexpr int mostReferences = 4096;

// A copy that did not finish is the common case, said as the reader says it of a PNG.
QString cutShort();

// Sizes up, before libheif decodes anything, every frame that decoding an image allocates:
// each coded frame within the size its image declares and the most pixels a picture may have,
// the tiles of a grid together within those too, and the same for its alpha channel. Each item
// is sized once, however many images it is derived into.
class HeifFrames
{
public:
    HeifFrames(const HeifItems &items, const PictureReader &reader);

    // Why the item is not to be decoded, or nothing.
    QString refusal(quint32 item) { return frame(item).refusal; }
    // The most memory that libheif and its decoders hold at once while decoding the item into
    // its planes, turned and cropped as the file records, and what they hold once it is done,
    // those planes included; nothing if it is refused.
    qint64 peakBytes(quint32 item) { return frame(item).peak; }
    qint64 heldBytes(quint32 item) { return frame(item).held; }
    // The bytes of a sample of the item's decoded planes: two for more than eight bits.
    int sampleBytes(quint32 item) { return frame(item).format.bitDepth > 8 ? 2 : 1; }
    // The size the item declares, and that of its largest frame or canvas.
    QSize declaredSize(quint32 item) { return frame(item).declared; }
    QSize size(quint32 item) { return frame(item).size; }
    bool hasAlpha(quint32 item) { return !alphaChannels(item).isEmpty(); }

private:
    struct Frame
    {
        // The largest frame decoding it allocates, and the size it declares.
        QSize size;
        QSize declared;
        QString refusal;
        // The most derivation steps below it.
        int height = 0;
        // The layout of its decoded planes.
        CodedFrame format;
        qint64 peak = 0;
        qint64 held = 0;
        // Of what it holds, what its decoders keep beside its planes.
        qint64 kept = 0;
    };

    Frame frame(quint32 root);
    // What the item itself says, before the images it is derived from are sized, and those.
    Frame begun(quint32 item, QList<quint32> *sources) const;
    // The item once those are.
    Frame finished(quint32 item, const Frame &begun, const QList<quint32> &sources) const;
    Frame coded(quint32 item, const Frame &begun) const;
    Frame grid(quint32 item, const Frame &begun, const QList<quint32> &tiles) const;
    Frame overlay(quint32 item, const Frame &begun, const QList<quint32> &layers) const;
    // The size of an overlay's canvas; invalid if it cannot be read.
    QSize overlayCanvas(quint32 item) const;
    QList<quint32> alphaChannels(quint32 item) const;
    // Whether libheif turns or crops a copy of the item's planes once it is decoded.
    bool isTransformed(quint32 item) const;

    static Frame refused(const QString &reason);

    const HeifItems &m_items;
    const PictureReader &m_reader;
    QHash<quint32, Frame> m_frames;
};

} // namespace Heif

#endif // HEIFFRAMES_H
