#ifndef TEXTBOUNDS_H
#define TEXTBOUNDS_H

#include <QByteArray>

// Pictures written as text (XPM, XBM and plain PBM, PGM and PPM) are read until their decoder
// has what the header declares, however far that is: an unterminated string or an endless
// comment runs to the end of the file. What a file can need is bounded by the pixels of its
// header, and those by the most pixels the reader allocates.
namespace TextBounds {

// The toolkit reads a text picture a character at a time, some 50 MB a second, so a larger
// file would freeze the game for seconds, whatever its header says. It holds a plain PBM of
// 16 megapixels and a plain PPM of 8-bit values of more than two.
constexpr qint64 mostBytes = qint64(32) << 20;

// Formats whose decoder reads on until it has what the header declares; PBM, PGM and PPM
// also have raw variants, bounded alike.
bool isTextFormat(const QByteArray &format);
// Whether the file is written as text, rather than as raw PBM, PGM or PPM.
bool isWrittenAsText(const QByteArray &bytes, const QByteArray &format);
// The largest size a file in the format can need with this header, or 0 if its header says
// nothing the decoder could read or more pixels than mostPixels.
qint64 sizeLimit(const QByteArray &bytes, const QByteArray &format, qint64 mostPixels);

} // namespace TextBounds

#endif // TEXTBOUNDS_H
