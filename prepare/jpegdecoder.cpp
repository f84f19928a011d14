#include "jpegdecoder.h"

#include "colourconversion.h"
#include "jpegencoder.h"
#include "jpegerrors.h"
#include "jpegresampler.h"
#include "jpegstructure.h"
#include "pagemapping.h"
#include "picturefit.h"
#include "qtdecoder.h"

#include <QColorSpace>
#include <QImageIOHandler>
#include <QScopeGuard>
#include <QTransform>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace {

const QtDecoder &toolkit()
{
    static const QtDecoder decoder;
    return decoder;
}

// Damaged data the library patched up, said as the toolkit's decoder says it, so that the
// reader tells a picture read whole from one that is not.
void warned(j_common_ptr info)
{
    char message[JMSG_LENGTH_MAX];
    (*info->err->format_message)(info, message);
    qWarning("%s", message);
}

// Past the end of a file cut short, an end of image, as the toolkit's decoder has it: the
// warning is the data's that ends too soon, in the toolkit's words.
boolean endOfFile(j_decompress_ptr info)
{
    static const JOCTET end[] = {0xff, JPEG_EOI};
    info->src->next_input_byte = end;
    info->src->bytes_in_buffer = sizeof end;
    return TRUE;
}

// One decompression, in steps that each catch the library's failure. Nothing in the steps
// has a destructor, for the jump back from a failure skips them.
class Decompression
{
public:
    Decompression()
    {
        m_info.err = &m_errors.manager;
        m_errors.manager.output_message = warned;
    }
    ~Decompression()
    {
        if (m_created)
            jpeg_destroy_decompress(&m_info);
    }
    Decompression(const Decompression &) = delete;
    Decompression &operator=(const Decompression &) = delete;

    jpeg_decompress_struct &info() { return m_info; }
    QString error() const { return QString::fromLocal8Bit(m_errors.message); }

    bool readHeader(const QByteArray &data)
    {
        if (setjmp(m_errors.jump))
            return false;
        jpeg_create_decompress(&m_info);
        m_created = true;
        jpeg_mem_src(&m_info, reinterpret_cast<const uchar *>(data.constData()),
                     static_cast<unsigned long>(data.size()));
        m_info.src->fill_input_buffer = endOfFile;
        jpeg_save_markers(&m_info, JPEG_APP0 + 2, 0xffff);
        jpeg_read_header(&m_info, TRUE);
        return true;
    }

    // The profile, malloc'ed, or null. One whose parts do not fit together is left out without
    // a word against the picture, whose pixels it leaves whole, nor in place of the warnings
    // the library says only the first of.
    bool readProfile(JOCTET **profile, unsigned *length)
    {
        *profile = nullptr;
        *length = 0;
        if (setjmp(m_errors.jump))
            return false;
        const long warnings = m_errors.manager.num_warnings;
        m_errors.manager.output_message = [](j_common_ptr) {};
        jpeg_read_icc_profile(&m_info, profile, length);
        m_errors.manager.output_message = warned;
        m_errors.manager.num_warnings = warnings;
        return true;
    }

    bool start(int eighths, J_COLOR_SPACE layout)
    {
        if (setjmp(m_errors.jump))
            return false;
        m_info.scale_num = unsigned(eighths);
        m_info.scale_denom = 8;
        m_info.out_color_space = layout;
        jpeg_start_decompress(&m_info);
        return true;
    }

    bool readRow(uchar *row)
    {
        if (setjmp(m_errors.jump))
            return false;
        JSAMPROW rows[1] = {row};
        return jpeg_read_scanlines(&m_info, rows, 1) == 1;
    }

    bool finish()
    {
        if (setjmp(m_errors.jump))
            return false;
        jpeg_finish_decompress(&m_info);
        return true;
    }

private:
    jpeg_decompress_struct m_info = {};
    JpegErrors m_errors;
    bool m_created = false;
};

// A decode of this many pixels or more is scaled beside its decoding: a photo's, not a
// thumbnail's.
const qint64 threadedPixels = 1 << 20;

// Bytes of a worker's picture that are not kept for its next one: a picture of the largest
// rooms, enlarged, would otherwise be held for the rest of the run.
const qsizetype mostKeptBytes = qsizetype(32) << 20;

// A picture in memory that the thread reuses for its next picture once no picture given out
// uses it any more, rather than have the system find and clear fresh pages for every photo.
QImage reusedPicture(const QSize &size, QImage::Format format)
{
    using Memory = std::shared_ptr<PageMapping>;
    thread_local Memory kept;
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qsizetype bytesPerLine = (qsizetype(size.width()) * depth / 8 + 3) / 4 * 4;
    const qsizetype bytes = bytesPerLine * size.height();
    if (bytes > mostKeptBytes)
        return QImage(size, format);
    const bool unused = kept && kept.use_count() == 1;
    // What the last picture given out did with the memory is done before it is reused.
    std::atomic_thread_fence(std::memory_order_acquire);
    if (!unused || kept->size() < size_t(bytes)) {
        Memory fresh = std::make_shared<PageMapping>(size_t(bytes));
        if (!fresh->isValid())
            return QImage();
        kept = std::move(fresh);
    }
    // Each picture given out holds the memory until it goes.
    return QImage(
            reinterpret_cast<uchar *>(kept->data()), size.width(), size.height(), bytesPerLine,
            format, [](void *memory) { delete static_cast<Memory *>(memory); }, new Memory(kept));
}

// Turned as the toolkit turns a picture upright: mirrored first, then turned a quarter.
QImage upright(const QImage &image, QImageIOHandler::Transformations transformation)
{
    if (transformation == QImageIOHandler::TransformationNone)
        return image;
    if (transformation == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    const QImage mirrored = image.mirrored(transformation & QImageIOHandler::TransformationMirror,
                                           transformation & QImageIOHandler::TransformationFlip);
    if (transformation & QImageIOHandler::TransformationRotate90)
        return mirrored.transformed(QTransform().rotate(90));
    return mirrored;
}

// The thread's, while one is alive.
thread_local JpegDecoder::Encoding *currentEncoding = nullptr;

// Rows of the part of a picture kept handed to its encoder as the scaling makes them, a batch
// at a time, each where it lies in the picture.
class RowsToEncoder
{
public:
    RowsToEncoder(JpegEncoder *encoder, const QImage &picture, const QRect &kept)
        : m_encoder(encoder),
          m_first(picture.constBits() + qsizetype(kept.left()) * (picture.depth() / 8)),
          m_bytesPerLine(picture.bytesPerLine()),
          m_next(kept.top()),
          m_end(kept.top() + kept.height())
    {
    }

    void made(int rows)
    {
        const int ready = qMin(rows, m_end);
        if (ready - m_next < batchRows && ready < m_end)
            return;
        const uchar *batch[batchRows];
        while (m_next < ready) {
            const int count = qMin(batchRows, ready - m_next);
            for (int row = 0; row < count; ++row)
                batch[row] = m_first + qsizetype(m_next + row) * m_bytesPerLine;
            m_encoder->addRows(batch, count);
            m_next += count;
        }
    }

private:
    static constexpr int batchRows = 16;

    JpegEncoder *m_encoder;
    const uchar *m_first;
    qsizetype m_bytesPerLine;
    int m_next;
    int m_end;
};

int dotsPerMeter(UINT8 unit, UINT16 density)
{
    if (unit == 1)
        return qRound(density / 0.0254);
    if (unit == 2)
        return density * 100;
    return 0;
}

} // namespace

JpegDecoder::Encoding::Encoding(JpegEncoder *encoder)
    : m_encoder(encoder),
      m_outer(currentEncoding)
{
    currentEncoding = this;
}

JpegDecoder::Encoding::~Encoding()
{
    currentEncoding = m_outer;
}

int JpegDecoder::eighthsFor(const QSize &stored, const QSize &wanted)
{
    for (int eighths = 1; eighths < 8; eighths *= 2) {
        if ((stored.width() * eighths + 7) / 8 * 4 >= wanted.width() * 5
            && (stored.height() * eighths + 7) / 8 * 4 >= wanted.height() * 5)
            return eighths;
    }
    return 8;
}

QByteArrayList JpegDecoder::suffixes()
{
    return {"jpg", "jpeg"};
}

QByteArray JpegDecoder::formatOf(const QByteArray &bytes) const
{
    return bytes.startsWith("\xff\xd8") ? QByteArray("jpeg") : QByteArray();
}

// The toolkit's decoder holds more of a picture than this one, never less.
PictureReader::Cost JpegDecoder::cost(const QByteArray &bytes, const QByteArray &format,
                                      const PictureReader &reader) const
{
    return toolkit().cost(bytes, format, reader);
}

PictureReader::Result JpegDecoder::decode(const QByteArray &bytes, const QByteArray &format,
                                          const PictureReader &reader) const
{
    Encoding *encoding = currentEncoding;
    if (encoding)
        encoding->m_encoded = false;
    const JpegStructure structure(bytes);
    if (const QString refusal = QtDecoder::jpegRefusal(structure, reader); !refusal.isEmpty())
        return PictureReader::failure(refusal);
    const QByteArray data = structure.withoutText();
    const QImageIOHandler::Transformations transformation = structure.transformation();

    Decompression decompression;
    jpeg_decompress_struct &info = decompression.info();
    if (!decompression.readHeader(data))
        return PictureReader::failure(decompression.error());
    // Printers' CMYK, which the library gives only as such.
    const bool grey = info.jpeg_color_space == JCS_GRAYSCALE;
    if (!grey && info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB)
        return toolkit().decode(bytes, format, reader);
    JOCTET *icc = nullptr;
    unsigned iccLength = 0;
    if (!decompression.readProfile(&icc, &iccLength))
        return PictureReader::failure(decompression.error());
    const QByteArray profile(reinterpret_cast<const char *>(icc), qsizetype(iccLength));
    std::free(icc);
    // A camera's Adobe RGB photo may carry no profile, only the mark in its EXIF block.
    const QColorSpace colours = !profile.isEmpty() ? QColorSpace::fromIccProfile(profile)
            : structure.marksAdobeRgb()            ? QColorSpace(QColorSpace::AdobeRgb)
                                                   : QColorSpace();
    const int xDensity = dotsPerMeter(info.density_unit, info.X_density);
    const int yDensity = dotsPerMeter(info.density_unit, info.Y_density);

    const QSize stored(int(info.image_width), int(info.image_height));
    const QSize wanted
            = reader.scaledSize(stored, transformation & QImageIOHandler::TransformationRotate90);
    const J_COLOR_SPACE layout = grey         ? JCS_GRAYSCALE
            : Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX
                                              : JCS_EXT_XRGB;
    if (!decompression.start(eighthsFor(stored, wanted), layout))
        return PictureReader::failure(decompression.error());
    const QSize decoded(int(info.output_width), int(info.output_height));
    const int channels = grey ? 1 : 4;

    const QSize scaled = wanted.isEmpty() ? decoded : wanted;
    const QImage::Format pixels = grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32;
    QImage image;
    // The encoding begun beside the scaling, given up unless it ends.
    JpegEncoder *encodedTo = nullptr;
    const auto abandoned = qScopeGuard([&encodedTo] {
        if (encodedTo)
            encodedTo->abandon();
    });
    if (decoded == scaled) {
        image = reusedPicture(scaled, pixels);
        if (image.isNull())
            return PictureReader::failure(QStringLiteral("not enough memory to read it"));
        for (int y = 0; y < image.height(); ++y) {
            if (!decompression.readRow(image.scanLine(y)))
                return PictureReader::failure(decompression.error());
        }
        image = upright(image, transformation);
    } else {
        // Turned upright as the rows land, rather than in a copy.
        const bool turned = transformation & QImageIOHandler::TransformationRotate90;
        image = reusedPicture(turned ? scaled.transposed() : scaled, pixels);
        if (image.isNull())
            return PictureReader::failure(QStringLiteral("not enough memory to read it"));
        JpegResampler resampler(decoded, &image, channels, transformation);
        const QRect kept = PictureFit::trimmed(image.size());
        const bool topDown = !(
                transformation
                & (QImageIOHandler::TransformationFlip | QImageIOHandler::TransformationRotate90));
        if (encoding && topDown && hasSrgbColours(colours) && !kept.isEmpty()) {
            encodedTo = encoding->m_encoder;
            encodedTo->begin(kept.size(), pixels, xDensity > 0 ? xDensity : image.dotsPerMeterX(),
                             yDensity > 0 ? yDensity : image.dotsPerMeterY());
            resampler.setRowsMade([rows = RowsToEncoder(encodedTo, image, kept)](int made) mutable {
                rows.made(made);
            });
        }
        if (qint64(decoded.width()) * decoded.height() >= threadedPixels)
            resampler.scaleOnThread();
        for (int y = 0; y < decoded.height(); ++y) {
            if (!decompression.readRow(resampler.nextRow()))
                return PictureReader::failure(decompression.error());
            resampler.rowAdded();
        }
        resampler.finish();
    }
    if (!decompression.finish())
        return PictureReader::failure(decompression.error());
    if (encodedTo) {
        encoding->m_encoded = encodedTo->end().isEmpty();
        encodedTo = nullptr;
    }

    image.setColorSpace(colours);
    if (xDensity > 0)
        image.setDotsPerMeterX(xDensity);
    if (yDensity > 0)
        image.setDotsPerMeterY(yDensity);
    return {image, QString(), {}};
}
