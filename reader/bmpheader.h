#ifndef BMPHEADER_H
#define BMPHEADER_H

#include <QByteArrayView>

// What a BMP file's headers declare of its pixels, read without decoding them.
namespace BmpHeader {

// Whether the file holds the whole pixel array its headers declare: the toolkit's reader
// gives what it decoded of a file cut short, the rest of the picture black.
bool isWhole(QByteArrayView bmp);

} // namespace BmpHeader

#endif // BMPHEADER_H
