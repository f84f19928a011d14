#include "picturepreparer.h"

#include "roundwriter.h"
#include "systemerror.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const int jpegQuality = 90;

PictureResult failure(const QString &error)
{
    return {QString(), error};
}

// Opens exactly the file of these bytes, which a path through QString would not for a name
// that is not UTF-8; why not, or an empty text.
QString openSource(const QByteArray &path, QFile *file)
{
    const int descriptor = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
        return systemReason(errno);
    struct stat status;
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return "not a regular file";
    }
    file->open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
    return {};
}

} // namespace

PicturePreparer::PicturePreparer(const QSize &room, bool enlarge, RoundWriter *writer)
    : m_fit(room, enlarge),
      m_writer(writer)
{
}

PictureResult PicturePreparer::prepare(const PictureJob &job) const
{
    QFile file;
    if (const QString error = openSource(job.source, &file); !error.isEmpty())
        return failure(error);
    QImageReader reader(&file);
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
