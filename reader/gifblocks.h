#ifndef GIFBLOCKS_H
#define GIFBLOCKS_H

#include <QByteArrayView>

// A GIF file's blocks, walked without decoding any image in them.
namespace GifBlocks {

// Whether every block is whole up to the trailer: the toolkit's reader gives what it decoded
// of a file cut short, the rest of the picture left blank.
bool isWhole(QByteArrayView gif);

} // namespace GifBlocks

#endif // GIFBLOCKS_H
