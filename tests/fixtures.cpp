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

// The stored photo: landscape, one colour, with the red block in its top-left corner and the
// blue one in its top-right corner; blocks on 16-pixel boundaries keep JPEG's colour blocks
// from bleeding.
const QSize storedSize(96, 64);
const int markSide = 16;
const QColor background(60, 160, 60);
const QColor red(220, 30, 30);
const QColor blue(30, 30, 220);

QImage storedPhoto()
{
    QImage image = makePicture(storedSize, background);
    for (int y = 0; y < markSide; ++y) {
        for (int x = 0; x < markSide; ++x) {
            image.setPixelColor(x, y, red);
            image.setPixelColor(storedSize.width() - markSide + x, y, blue);
        }
    }
    return image;
}

QByteArray encodedStored(const char *format)
{
    const QByteArray bytes = encoded(storedPhoto(), format, 95);
    if (bytes.isEmpty())
        qFatal("cannot encode %s", format);
    return bytes;
}

QByteArray tagged(int orientation, QDataStream::ByteOrder order = QDataStream::LittleEndian)
{
    return jpegWithOrientation(storedPhoto(), orientation, order);
}

// The centre of the mark in that corner of a picture of the given size, which is the upright
// size scaled by a factor.
QPoint markCentre(Qt::Corner corner, const QSize &size, const QSize &uprightSize)
{
    const int x = markSide / 2 * size.width() / uprightSize.width();
    const int y = markSide / 2 * size.height() / uprightSize.height();
    switch (corner) {
    case Qt::TopLeftCorner:
        return QPoint(x, y);
    case Qt::TopRightCorner:
        return QPoint(size.width() - x, y);
    case Qt::BottomLeftCorner:
        return QPoint(x, size.height() - y);
    case Qt::BottomRightCorner:
        return QPoint(size.width() - x, size.height() - y);
    }
    return QPoint();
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

bool writeSparseFile(const QString &path, const QByteArray &bytes, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
            && file.resize(size);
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

QByteArray progressiveJpeg(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(picture))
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

// Orientation N says how the stored pixels are turned for display: 2 mirrors left to right,
// 3 turns half round, 4 mirrors top to bottom, 5 mirrors along the main diagonal, 6 turns a
// quarter clockwise, 7 mirrors along the other diagonal, 8 turns a quarter anticlockwise.
QList<OrientedPhoto> orientedPhotos()
{
    const QSize landscape = storedSize;
    const QSize portrait = storedSize.transposed();
    const auto withTag = [](int orientation) { return QString("orientation %1").arg(orientation); };
    return {
            {"plain.jpg", encodedStored("JPEG"), landscape, Qt::TopLeftCorner, Qt::TopRightCorner},
            {"plain.png", encodedStored("PNG"), landscape, Qt::TopLeftCorner, Qt::TopRightCorner},
            {withTag(1), tagged(1), landscape, Qt::TopLeftCorner, Qt::TopRightCorner},
            {withTag(2), tagged(2), landscape, Qt::TopRightCorner, Qt::TopLeftCorner},
            {withTag(3), tagged(3), landscape, Qt::BottomRightCorner, Qt::BottomLeftCorner},
            {withTag(4), tagged(4), landscape, Qt::BottomLeftCorner, Qt::BottomRightCorner},
            {withTag(5), tagged(5), portrait, Qt::TopLeftCorner, Qt::BottomLeftCorner},
            {withTag(6), tagged(6), portrait, Qt::TopRightCorner, Qt::BottomRightCorner},
            {withTag(7), tagged(7), portrait, Qt::BottomRightCorner, Qt::TopRightCorner},
            {withTag(8), tagged(8), portrait, Qt::BottomLeftCorner, Qt::TopLeftCorner},
            // Phones of one large maker write their metadata big-endian.
            {"orientation 6, big-endian", tagged(6, QDataStream::BigEndian), portrait,
             Qt::TopRightCorner, Qt::BottomRightCorner},
            {"orientation 8, big-endian", tagged(8, QDataStream::BigEndian), portrait,
             Qt::BottomLeftCorner, Qt::TopLeftCorner},
    };
}

bool similar(const QColor &actual, const QColor &expected)
{
    const int tolerance = 40;
    return qAbs(actual.red() - expected.red()) <= tolerance
            && qAbs(actual.green() - expected.green()) <= tolerance
            && qAbs(actual.blue() - expected.blue()) <= tolerance;
}

QString uprightMismatch(const QImage &shown, const OrientedPhoto &photo)
{
    for (Qt::Corner corner :
         {Qt::TopLeftCorner, Qt::TopRightCorner, Qt::BottomLeftCorner, Qt::BottomRightCorner}) {
        const QPoint point = markCentre(corner, shown.size(), photo.uprightSize);
        QColor expected = background;
        if (corner == photo.redCorner)
            expected = red;
        else if (corner == photo.blueCorner)
            expected = blue;
        const QColor actual = shown.pixelColor(point);
        if (!similar(actual, expected))
            return QString("at (%1, %2): %3, expected %4")
                    .arg(point.x())
                    .arg(point.y())
                    .arg(actual.name(), expected.name());
    }
    if (!similar(shown.pixelColor(shown.width() / 2, shown.height() / 2), background))
        return "the middle is not the background";
    return {};
}

} // namespace VepraTest
