#include "picturepreparer.h"

#include "budgetadmission.h"
#include "colourconversion.h"
#include "heifdecoder.h"
#include "jpegdecoder.h"
#include "jpegencoder.h"
#include "memorybudget.h"
#include "roundwriter.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>

#include <algorithm>

namespace {

const int jpegQuality = 90;

// Four times the largest picture the game itself holds, and more than the largest cameras
// make (some 100 megapixels). Decoding at the shown size spares most of the work but not the
// memory of a progressive JPEG, which holds every coefficient of its full size: 3 to 6 bytes
// a pixel, so that a picture of more pixels than a round can use would take gigabytes.
const qint64 maximumPixels = qint64(1) << 27;

// Bytes a pixel of what preparing adds to the picture read: the picture scaled, and the file
// written, a JPEG of noise at the quality and full chroma taking less than two (the encoder
// reserves that much), a PNG less than five.
const qint64 scaledBytes = 4;
const qint64 deepScaledBytes = 8;
const qint64 jpegBytes = 2;
const qint64 pngBytes = 5;

// Rows of a picture of another layout looked at a band at a time for transparent pixels.
const int bandRows = 256;

PictureResult failure(const QString &error)
{
    return {QString(), error};
}

// The part of the picture that is kept, in its pixels rather than a copy of them; read only,
// so that a picture shared with its decoder is not copied for it.
QImage trimmedPart(const QImage &image, const QRect &kept)
{
    if (kept == image.rect())
        return image;
    if (image.depth() < 8 || image.colorCount() > 0)
        return image.copy(kept);
    const uchar *origin = image.constBits() + qsizetype(kept.top()) * image.bytesPerLine()
            + qsizetype(kept.left()) * (image.depth() / 8);
    QImage part(origin, kept.width(), kept.height(), image.bytesPerLine(), image.format());
    part.setColorSpace(image.colorSpace());
    part.setDotsPerMeterX(image.dotsPerMeterX());
    part.setDotsPerMeterY(image.dotsPerMeterY());
    return part;
}

// Each worker keeps its encoder's buffer from one picture to the next.
JpegEncoder &workersEncoder()
{
    thread_local JpegEncoder encoder(jpegQuality);
    return encoder;
}

} // namespace

// Takes the file's size, then what decoding it takes and what preparing the picture adds.
class PicturePreparer::Admission : public BudgetAdmission
{
public:
    Admission(MemoryBudget *budget, const PictureFit &fit)
        : BudgetAdmission(budget, "to prepare"),
          m_fit(fit)
    {
    }

protected:
    qint64 afterDecoding(const PictureReader::Cost &cost) const override
    {
        const QSize shown = cost.size.isValid() ? m_fit.scaledSize(cost.size) : m_fit.room();
        const qint64 pixels = qint64(shown.width()) * shown.height();
        qint64 bytes = pixels * (cost.alpha ? pngBytes : jpegBytes);
        if (shown != cost.size)
            bytes += pixels * (cost.alpha ? deepScaledBytes : scaledBytes);
        return bytes;
    }

private:
    const PictureFit &m_fit;
};

PicturePreparer::PicturePreparer(const QSize &room, bool enlarge, RoundWriter *writer,
                                 MemoryBudget *budget)
    : m_fit(room, enlarge),
      m_writer(writer),
      m_budget(budget)
{
    // Asking for the shown size up front lets the JPEG decoder skip most of the work.
    m_reader.setScaledSize([fit = m_fit](const QSize &upright) { return fit.scaledSize(upright); });
    m_reader.setMaximumPixels(maximumPixels);
    // A photo cut short by a copy that did not finish would play with a grey part.
    m_reader.setCompleteOnly(true);
    m_reader.setKeepsColorSpace(true);
    // Phones save their photos as HEIC or AVIF, which the toolkit does not read.
    static const HeifDecoder heif;
    m_reader.addDecoder(&heif);
    // Photos are decoded straight into the size shown, with a sharper filter than the toolkit's.
    static const JpegDecoder jpeg;
    m_reader.addDecoder(&jpeg);
}

PictureResult PicturePreparer::prepare(const PictureJob &job) const
{
    Admission admission(m_budget, m_fit);
    const JpegDecoder::Encoding encoding(&workersEncoder());
    PictureReader::Result read = m_reader.read(job.source, m_budget ? &admission : nullptr);
    if (read.image.isNull())
        return failure(read.error);
    // Encoded as it was scaled, when that was all it took.
    if (encoding.isEncoded() && m_fit.scaledSize(read.image.size()) == read.image.size()) {
        const QString name = job.stem + ".jpg";
        if (const QString error = encodedWritten(name); !error.isEmpty())
            return failure(error);
        return {name, QString()};
    }
    // Held once: the trim below uses its pixels in place.
    QImage image = std::move(read.image);

    // Formats that tell their size only once decoded are scaled now.
    const QSize scaled = m_fit.scaledSize(image.size());
    if (image.size() != scaled)
        image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    convertToSrgb(image);
    const QRect kept = PictureFit::trimmed(image.size());
    if (kept.isEmpty()) {
        return failure(QString("%1x%2 pixels as shown, too small for a grid of %3x%3")
                               .arg(image.width())
                               .arg(image.height())
                               .arg(PictureFit::step));
    }
    const QImage picture = trimmedPart(image, kept);

    const bool transparent = isTransparent(picture);
    const QString name = job.stem + (transparent ? ".png" : ".jpg");
    const QString error = transparent ? writtenAsPng(name, picture) : writtenAsJpeg(name, picture);
    if (!error.isEmpty())
        return failure(error);
    return {name, QString()};
}

QString PicturePreparer::writtenAsJpeg(const QString &name, const QImage &picture) const
{
    JpegEncoder &encoder = workersEncoder();
    if (const QString error = encoder.encode(picture); !error.isEmpty()) {
        encoder.recycle();
        return error;
    }
    return encodedWritten(name);
}

QString PicturePreparer::encodedWritten(const QString &name) const
{
    JpegEncoder &encoder = workersEncoder();
    const QString error = m_writer->write(name, encoder.bytes());
    encoder.recycle();
    return error;
}

QString PicturePreparer::writtenAsPng(const QString &name, const QImage &picture) const
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(picture))
        return writer.errorString();
    return m_writer->write(name, bytes);
}

bool PicturePreparer::isTransparent(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return false;
    const bool direct = image.format() == QImage::Format_ARGB32
            || image.format() == QImage::Format_ARGB32_Premultiplied;
    for (int top = 0; top < image.height(); top += bandRows) {
        const int rows = qMin(bandRows, image.height() - top);
        const QImage band = direct
                ? image
                : image.copy(0, top, image.width(), rows).convertToFormat(QImage::Format_ARGB32);
        const int first = direct ? top : 0;
        for (int y = first; y < first + rows; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(band.constScanLine(y));
            if (std::any_of(line, line + band.width(),
                            [](QRgb pixel) { return qAlpha(pixel) < 255; }))
                return true;
        }
    }
    return false;
}
