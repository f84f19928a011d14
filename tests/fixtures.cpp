#include "fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QtMath>

#include <cmath>

namespace VepraTest {

namespace {

void paintVaried(QImage &image, int tint)
{
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(x & 0xff, y & 0xff,
                           20 + (tint * 37 + (x >> 8) * 101 + (y >> 8) * 53) % 200);
    }
}

void paintPhotoLike(QImage &image, quint32 seed)
{
    const int width = image.width();
    const int height = image.height();
    QRandomGenerator random(seed);
    QList<int> across[3], down[3], diagonal[3];
    for (int c = 0; c < 3; ++c) {
        const double fx = (2 + random.bounded(7.0)) / width;
        const double fy = (2 + random.bounded(7.0)) / height;
        const double fd = (5 + random.bounded(25.0)) / (width + height);
        const double phase = random.bounded(6.28);
        for (int x = 0; x < width; ++x)
            across[c].append(int(50 * std::sin(6.28 * fx * x + phase)));
        for (int y = 0; y < height; ++y)
            down[c].append(int(40 * std::cos(6.28 * fy * y + phase)));
        for (int d = 0; d < width + height; ++d)
            diagonal[c].append(int(25 * std::sin(6.28 * fd * d)));
    }
    quint32 state = seed | 1;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            int channel[3];
            for (int c = 0; c < 3; ++c) {
                const int grain = int((state >> (8 * c)) & 15) - 8;
                channel[c] = qBound(0, 128 + across[c][x] + down[c][y] + diagonal[c][x + y] + grain,
                                    255);
            }
            line[x] = qRgb(channel[0], channel[1], channel[2]);
        }
    }
}

void paintLandscape(QImage &image)
{
    const int width = image.width();
    const int height = image.height();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(0.55, QColor(250, 180, 110));
    sky.setColorAt(1, QColor(250, 210, 150));
    painter.fillRect(image.rect(), sky);

    const QPointF sun(width * 0.68, height * 0.42);
    QRadialGradient glow(sun, height * 0.3);
    glow.setColorAt(0, QColor(255, 240, 180, 200));
    glow.setColorAt(1, QColor(255, 240, 180, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(sun, height * 0.3, height * 0.3);
    painter.setBrush(QColor(255, 235, 140));
    painter.drawEllipse(sun, height * 0.09, height * 0.09);

    const QColor hills[] = {QColor(90, 120, 140), QColor(60, 120, 80), QColor(35, 85, 50)};
    for (int layer = 0; layer < 3; ++layer) {
        const qreal base = height * (0.55 + 0.13 * layer);
        QPainterPath path(QPointF(0, height));
        for (int x = 0; x <= width; x += 4) {
            const qreal t = qreal(x) / width;
            path.lineTo(x,
                        base - height * 0.08 * qSin(t * (4 + 2 * layer) + layer * 1.7)
                                - height * 0.04 * qSin(t * 13 + layer));
        }
        path.lineTo(width, height);
        path.closeSubpath();
        painter.setBrush(hills[layer]);
        painter.drawPath(path);
    }
}

void varyAlpha(QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), (x * 7 + y * 3) % 256);
    }
}

// The TIFF header and the one directory of an EXIF block, orientation tag alone.
QByteArray orientationTiff(int orientation, QDataStream::ByteOrder order)
{
    QByteArray tiff;
    QDataStream stream(&tiff, QIODevice::WriteOnly);
    stream.setByteOrder(order);
    stream.writeRawData(order == QDataStream::LittleEndian ? "II" : "MM", 2);
    stream << quint16(42) << quint32(8);
    stream << quint16(1);
    // Orientation, type SHORT, count 1; a value shorter than four bytes is left-justified.
    stream << quint16(0x0112) << quint16(3) << quint32(1) << quint16(orientation) << quint16(0);
    stream << quint32(0);
    return tiff;
}

QByteArray exifSegment(int orientation, QDataStream::ByteOrder order)
{
    const QByteArray payload = QByteArray("Exif\0\0", 6) + orientationTiff(orientation, order);
    QByteArray segment;
    QDataStream header(&segment, QIODevice::WriteOnly);
    header << quint8(0xff) << quint8(0xe1) << quint16(2 + payload.size());
    return segment + payload;
}

} // namespace

QImage makePicture(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

QImage makePicture(const QSize &size, Pattern pattern, int variant, Alpha alpha)
{
    QImage image(size, alpha == Alpha::Varied ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    switch (pattern) {
    case Pattern::Varied:
        paintVaried(image, variant);
        break;
    case Pattern::PhotoLike:
        paintPhotoLike(image, quint32(variant));
        break;
    case Pattern::Landscape:
        paintLandscape(image);
        break;
    }
    if (alpha == Alpha::Varied)
        varyAlpha(image);
    return image;
}

bool writePicture(const QString &path, const QImage &picture, int quality)
{
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    const bool writable = QImageWriter::supportedImageFormats().contains(suffix);
    return picture.save(path, writable ? suffix.constData() : "png", quality);
}

bool writePicture(const QString &path, const QSize &size, const QColor &color)
{
    return writePicture(path, makePicture(size, color));
}

QString pictureFile(const QString &path, const QImage &picture)
{
    if (!QFile::exists(path) && !writePicture(path, picture))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray encoded(const QImage &picture, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, format, quality))
        return QByteArray();
    return bytes;
}

QByteArray noise(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

QByteArray jpegWithOrientation(const QImage &picture, int orientation, QDataStream::ByteOrder order)
{
    QByteArray jpeg = encoded(picture, "jpeg", 95);
    if (!jpeg.startsWith("\xff\xd8"))
        qFatal("the encoder wrote no start-of-image marker");
    return jpeg.insert(2, exifSegment(orientation, order));
}

} // namespace VepraTest
