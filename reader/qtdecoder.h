#ifndef QTDECODER_H
#define QTDECODER_H

#include "picturedecoder.h"

class JpegStructure;

// The toolkit's own image readers, for the formats the game offers and WebP.
class QtDecoder : public PictureDecoder
{
public:
    QByteArray formatOf(const QByteArray &bytes) const override;
    PictureReader::Cost cost(const QByteArray &bytes, const QByteArray &format,
                             const PictureReader &reader) const override;
    PictureReader::Result decode(const QByteArray &bytes, const QByteArray &format,
                                 const PictureReader &reader) const override;

    // Why a JPEG file of this structure is not decoded, or nothing.
    static QString jpegRefusal(const JpegStructure &structure, const PictureReader &reader);

private:
    static QString screened(const QByteArray &bytes, const QByteArray &format,
                            const PictureReader &reader, QByteArray *data);
};

#endif // QTDECODER_H
