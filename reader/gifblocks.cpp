#include "gifblocks.h"

namespace {

enum Block : uchar {
    Extension = 0x21,
    Image = 0x2c,
    Trailer = 0x3b,
};

// The signature and the logical screen descriptor.
constexpr qsizetype headerSize = 13;
// The image descriptor after its introducer: position, size and flags.
constexpr qsizetype imageDescriptorSize = 9;

// A colour table follows its descriptor's flags if their top bit is set, of three bytes a
// colour and two to the power of one more than their lowest three bits colours.
qsizetype colourTableSize(uchar flags)
{
    return flags & 0x80 ? 3 * (qsizetype(2) << (flags & 7)) : 0;
}

// Data sub-blocks, each a length byte and as many bytes, up to one of length 0; where they end,
// or past the end of the file if they do not.
qsizetype afterSubBlocks(QByteArrayView gif, qsizetype at)
{
    while (at < gif.size()) {
        const uchar length = uchar(gif.at(at++));
        if (length == 0)
            return at;
        at += length;
    }
    return gif.size() + 1;
}

} // namespace

namespace GifBlocks {

// A block of a kind no GIF has is damage the decoder judges, not an end.
bool isWhole(QByteArrayView gif)
{
    if (gif.size() < headerSize)
        return false;
    qsizetype at = headerSize + colourTableSize(uchar(gif.at(10)));
    while (at < gif.size()) {
        const uchar block = uchar(gif.at(at++));
        if (block == Trailer)
            return true;
        if (block == Extension) {
            at = afterSubBlocks(gif, at + 1);
        } else if (block == Image) {
            if (at + imageDescriptorSize >= gif.size())
                return false;
            at += imageDescriptorSize + colourTableSize(uchar(gif.at(at + 8)));
            // The smallest code size of its compressed data comes before the data itself.
            at = afterSubBlocks(gif, at + 1);
        } else {
            return true;
        }
    }
    return false;
}

} // namespace GifBlocks
