/*
 * Walks a PNG by its chunks' length fields, copying the runs between text chunks and noting
 * whether the closing chunk is reached.
 */
#include "pngchunks.h"

#include <QByteArrayView>
#include <QtEndian>

namespace {

constexpr qsizetype signatureSize = 8;
// Length, type and checksum around a chunk's data.
constexpr qsizetype chunkFrame = 12;

bool isText(QByteArrayView type)
{
    return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

} // namespace

PngChunks::PngChunks(const QByteArray &png)
{
    qsizetype kept = 0; // where the bytes not yet copied start
    qsizetype at = signatureSize;
    while (at + chunkFrame <= png.size()) {
        // Summed in 64 bits, so a length near 4 GB cannot wrap and pass the check below.
        const qint64 size = chunkFrame + qint64(qFromBigEndian<quint32>(png.constData() + at));
        const QByteArrayView type(png.constData() + at + 4, 4);
        if (size > png.size() - at)
            break;
        if (isText(type)) {
            m_withoutText.append(QByteArrayView(png).sliced(kept, at - kept));
            kept = at + size;
        }
        at += size;
        if (type == "IEND") {
            m_complete = true;
            break;
        }
    }
    // Chunks start at 8 or later, so zero means no text was dropped and the array is shared
    // uncopied.
    if (kept == 0)
        m_withoutText = png;
    else
        m_withoutText.append(QByteArrayView(png).sliced(kept));
}
