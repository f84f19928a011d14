#ifndef JPEGDECODER_H
#define JPEGDECODER_H

#include "picturedecoder.h"

#include <QByteArrayList>

class JpegEncoder;

// Decodes JPEG photos through libjpeg-turbo at the least eighth of their size that is a quarter
// larger than the size asked for, scaling the rows down to it as they come: neither the decoded
// picture nor a copy of it in another layout is held whole. Screens the files as the toolkit's
// own decoder does, which takes those whose colours the library cannot give as RGB.
class JpegDecoder : public PictureDecoder
{
public:
    class Encoding;

    // The suffixes such files go by.
    static QByteArrayList suffixes();
    // The eighths of its size the stored picture is decoded at: the least whose sides are a
    // quarter longer than those asked for, which leaves the filter enough pixels to make each
    // one of. Only an eighth, a quarter and a half, whose reduced transforms the library has
    // fast code for: three eighths take longer than a half, and a larger decode comes out
    // nearer the exact fit.
    static int eighthsFor(const QSize &stored, const QSize &wanted);

    QByteArray formatOf(const QByteArray &bytes) const override;
    PictureReader::Cost cost(const QByteArray &bytes, const QByteArray &format,
                             const PictureReader &reader) const override;
    PictureReader::Result decode(const QByteArray &bytes, const QByteArray &format,
                                 const PictureReader &reader) const override;
};

// While one is alive, the thread's photos that need no more than scaling to come out upright
// in sRGB are encoded as their rows are scaled, trimmed as the round keeps them: the encoding
// runs beside the decoding, as the scaling does, rather than after it.
class JpegDecoder::Encoding
{
public:
    explicit Encoding(JpegEncoder *encoder);
    ~Encoding();
    Encoding(const Encoding &) = delete;
    Encoding &operator=(const Encoding &) = delete;

    // Whether the picture last decoded is in the encoder's bytes, whole.
    bool isEncoded() const { return m_encoded; }

private:
    friend class JpegDecoder;

    JpegEncoder *m_encoder;
    Encoding *m_outer;
    bool m_encoded = false;
};

#endif // JPEGDECODER_H
