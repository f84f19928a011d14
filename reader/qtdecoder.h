#ifndef QTDECODER_H
#define QTDECODER_H

#include "picturedecoder.h"

#include <QByteArrayList>
#include <QImageReader>

class JpegStructure;

// The toolkit's own image readers, for the formats the game offers and WebP.
class QtDecoder : public PictureDecoder
{
public:
    // The suffixes, in lower case, of the files the game's dialogs offer, in their order.
    static QByteArrayList offeredSuffixes();
    // The suffixes of the files read here, those and .tif and .webp, each where the toolkit's
    // reader for it is installed. Finding out loads every image-format plug-in, once.
    static QByteArrayList readSuffixes();
    // Whether the suffix is one of them; a suffix of any other format loads nothing.
    static bool readsSuffix(const QByteArray &suffix);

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
    static QString failure(const QByteArray &bytes, const QByteArray &format,
                           QImageReader::ImageReaderError error, const QStringList &warnings);
};

#endif // QTDECODER_H
