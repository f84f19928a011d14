#ifndef TEXTBOUNDS_H
#define TEXTBOUNDS_H

#include <QByteArray>

// Pictures written as text (XPM, XBM and plain PBM, PGM and PPM) are read until their decoder
// has what the header declares, however far that is: an unterminated string or an endless
// comment runs to the end of the file. What a file can need is bounded by the pixels of its
// header, and those by the most pixels the reader allocates.
namespace TextBounds {

bool isTextFormat(const QByteArray &format);
// The largest size a file in the format can need with this header, or 0 if its header says
// nothing the decoder could read or more pixels than mostPixels.
qint64 sizeLimit(const QByteArray &bytes, const QByteArray &format, qint64 mostPixels);

} // namespace TextBounds

#endif // TEXTBOUNDS_H
