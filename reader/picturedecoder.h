#ifndef PICTUREDECODER_H
#define PICTUREDECODER_H

#include <QByteArray>

#include "picturereader.h"

// Decodes the pictures of some formats from a whole file held in memory. The reader asks each
// of its decoders in turn which format the bytes are, and the first that knows decodes them;
// the file is closed by then and no decoder sees anything but these bytes.
class PictureDecoder
{
public:
    virtual ~PictureDecoder() = default;

    // How much of the start of a file tells its format and holds its header, with the
    // comments around it and the colour table of a small picture.
    static constexpr qsizetype headSize = 64 * 1024;

    // The name of the bytes' format if this decoder reads it, or nothing.
    virtual QByteArray formatOf(const QByteArray &bytes) const = 0;
    // What decoding the bytes at the reader's scaled size takes at most, from what the file
    // declares, far quicker than decoding them: every buffer the decoder allocates and the
    // picture it gives, but not the bytes themselves.
    virtual PictureReader::Cost cost(const QByteArray &bytes, const QByteArray &format,
                                     const PictureReader &reader) const = 0;
    // Bounds its own work by what the file says it costs, asks the reader for the scaled size
    // and the most pixels, and says why when it gives no picture. The bytes are gone once it
    // returns: the picture it gives must hold pixels of its own. Whatever it throws becomes a
    // failure, and what it says through the message handler is the reader's to report.
    virtual PictureReader::Result decode(const QByteArray &bytes, const QByteArray &format,
                                         const PictureReader &reader) const = 0;
};

#endif // PICTUREDECODER_H
