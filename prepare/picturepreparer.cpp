#include "picturepreparer.h"

#include "heifdecoder.h"
#include "roundwriter.h"

#include <QBuffer>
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

PictureResult failure(const QString &error)
{
    return {QString(), error};
}

} // namespace

PicturePreparer::PicturePreparer(const QSize &room, bool enlarge, RoundWriter *writer)
    : m_fit(room, enlarge),
      m_writer(writer)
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
}

PictureResult PicturePreparer::prepare(const PictureJob &job) const
{
    const PictureReader::Result read = m_reader.read(job.source);
    if (read.image.isNull())
        return failure(read.error);
    QImage image = read.image;

    // Formats that tell their size only once decoded are scaled now.
    const QSize scaled = m_fit.scaledSize(image.size());
    if (image.size() != scaled)
        image = image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QRect kept = PictureFit::trimmed(image.size());
    if (kept.isEmpty()) {
        return failure(QString("%1x%2 pixels as shown, too small for a grid of %3x%3")
                               .arg(image.width())
                               .arg(image.height())
                               .arg(PictureFit::step));
    }
    image = image.copy(kept);

    const bool transparent = isTransparent(image);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, transparent ? "png" : "jpeg");
    if (!transparent)
        writer.setQuality(jpegQuality);
    if (!writer.write(image))
        return failure(writer.errorString());

    const QString name = job.stem + (transparent ? ".png" : ".jpg");
    if (const QString error = m_writer->write(name, bytes); !error.isEmpty())
        return failure(error);
    return {name, QString()};
}

bool PicturePreparer::isTransparent(const QImage &image)
{
    if (!image.hasAlphaChannel())
        return false;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        if (std::any_of(line, line + argb.width(), [](QRgb pixel) { return qAlpha(pixel) < 255; }))
            return true;
    }
    return false;
}
