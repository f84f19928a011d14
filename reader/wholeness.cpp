#include "wholeness.h"

#include "bmpheader.h"
#include "gifblocks.h"
#include "jpegstructure.h"
#include "netpbmdata.h"
#include "pngchunks.h"
#include "tiffdirectory.h"

#include <QByteArrayView>
#include <QtEndian>

namespace {

// "RIFF", the size of what follows, then "WEBP" and the chunks.
bool isWholeRiff(QByteArrayView webp)
{
    return webp.size() >= 8 && qFromLittleEndian<quint32>(webp.constData() + 4) <= webp.size() - 8;
}

// XBM and XPM are C arrays: the file ends with the brace that closes the array, its semicolon
// and maybe a comment.
bool isClosedArray(QByteArrayView text)
{
    text = text.trimmed();
    while (text.endsWith("*/")) {
        const qsizetype comment = text.lastIndexOf("/*");
        if (comment < 0)
            return false;
        text = text.first(comment).trimmed();
    }
    if (text.endsWith(';'))
        text.chop(1);
    return text.trimmed().endsWith('}');
}

} // namespace

namespace Wholeness {

bool isWhole(const QByteArray &bytes, const QByteArray &format)
{
    if (format == "jpeg")
        return JpegStructure(bytes).isWhole();
    if (format == "png")
        return PngChunks(bytes).isComplete();
    if (format == "gif")
        return GifBlocks::isWhole(bytes);
    if (format == "bmp")
        return BmpHeader::isWhole(bytes);
    if (format == "pbm" || format == "pgm" || format == "ppm")
        return NetpbmData::isWhole(bytes);
    if (format == "tiff")
        return TiffDirectory(bytes).isWhole();
    if (format == "webp")
        return isWholeRiff(bytes);
    if (format == "xbm" || format == "xpm")
        return isClosedArray(bytes);
    return true;
}

} // namespace Wholeness
