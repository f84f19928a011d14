#ifndef PNGCHECK_H
#define PNGCHECK_H

#include <QByteArray>
#include <QString>

// Libpng prints the error it gives up on to the terminal, and the toolkit's PNG reader gives it
// no handler of its own that would take it. So a PNG is first decoded here, a row at a time and
// none kept, through libpng with handlers of this program's: what it gives up on is told before
// the toolkit's reader meets it, and the reader meets only PNGs that libpng decodes.
namespace PngCheck {

// What libpng gives up on in the file, or nothing. A picture of more than so many pixels is
// left to the toolkit's reader, which refuses it by its header before it inflates any data.
QString failure(const QByteArray &png, qint64 mostPixels);

} // namespace PngCheck

#endif // PNGCHECK_H
