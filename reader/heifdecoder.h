#ifndef HEIFDECODER_H
#define HEIFDECODER_H

#include "picturedecoder.h"

#include <QByteArrayList>

// HEIF files, the HEIC photos of phones, AVIF and their kin, through libheif: the primary
// image, upright as the file records, its size known and bounded before anything is decoded.
class HeifDecoder : public PictureDecoder
{
public:
    // The suffixes such files go by.
    static QByteArrayList suffixes();

    // Told by the file type box at the start, which names a brand of still images.
    QByteArray formatOf(const QByteArray &bytes) const override;
    PictureReader::Cost cost(const QByteArray &bytes, const QByteArray &format,
                             const PictureReader &reader) const override;
    PictureReader::Result decode(const QByteArray &bytes, const QByteArray &format,
                                 const PictureReader &reader) const override;
};

#endif // HEIFDECODER_H
