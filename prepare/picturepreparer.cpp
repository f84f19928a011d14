#include "picturepreparer.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>

namespace {

const int jpegQuality = 90;

PictureResult failure(const QString &error)
{
    return {QString(), error};
}

} // namespace

PicturePreparer::PicturePreparer(const QSize &room, bool enlarge)
    : m_fit(room, enlarge)
{
}

PictureResult PicturePreparer::prepare(const PictureJob &job) const
{
    QImageReader reader(job.source);
    reader.setAutoTransform(true);
    // Asking for the shown size up front lets the JPEG decoder skip most of the work; the size
    // is the stored one, turned or not as the file records.
    const QSize stored = reader.size();
    if (stored.isValid()) {
        const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
        const QSize scaled = m_fit.scaledSize(turned ? stored.transposed() : stored);
        reader.setScaledSize(turned ? scaled.transposed() : scaled);
    }
    QImage image;
    if (!reader.read(&image))
        return failure(reader.errorString());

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

    // NewOnly: a file that appeared meanwhile is left as it is.
    QFile file(job.stem + (transparent ? ".png" : ".jpg"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return failure(QString("cannot write %1: %2").arg(file.fileName(), file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString error
                = QString("cannot write %1: %2").arg(file.fileName(), file.errorString());
        // A part of a picture would play as a broken one; this run made the file, so it goes.
        file.remove();
        return failure(error);
    }
    return {file.fileName(), QString()};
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
