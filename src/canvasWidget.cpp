#include "canvasWidget.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QRegularExpression>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Libjpeg writes ten scans for a colour photo, encoders that tune their scans a few dozen.
// Each scan is a pass over the whole picture however short it is: a hundred take seconds on
// the largest picture the reader allows, and a file that repeats thousands of short scans
// freezes the game for minutes.
constexpr int maxJpegScans = 100;

// How much of the start of a file is read to tell its format, and room in a picture written
// as text for its header, the comments around it and the colour table of a small picture.
constexpr qint64 headSize = 64 * 1024;

// A PNG read with its text chunks left out. Libpng inflates each of them, up to a thousand
// of 8 MB, outside the reader's allocation limit, and the game shows no text.
class PngWithoutText : public QIODevice
{
public:
    explicit PngWithoutText(QIODevice *png);

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    qint64 nextChunkSize();

    QIODevice *m_png;
    qint64 m_left = 8; // what is still to pass on of the signature or of the current chunk
};

PngWithoutText::PngWithoutText(QIODevice *png)
    : m_png(png)
{
    open(QIODevice::ReadOnly);
}

qint64 PngWithoutText::readData(char *data, qint64 maxSize)
{
    if (m_left == 0)
        m_left = nextChunkSize();
    const qint64 read = m_png->read(data, qMin(maxSize, m_left));
    if (read <= 0)
        return -1;
    m_left -= read;
    return read;
}

qint64 PngWithoutText::nextChunkSize()
{
    forever {
        const QByteArray header = m_png->peek(8);
        if (header.size() < 8)
            return header.size();
        // Length, type and checksum around the data.
        const qint64 size = 12 + qint64(qFromBigEndian<quint32>(header.constData()));
        const QByteArray type = header.mid(4);
        if (type != "tEXt" && type != "zTXt" && type != "iTXt")
            return size;
        // A text chunk cut short by the end of the file ends the PNG.
        if (m_png->skip(size) != size)
            return 0;
    }
}

// Opened only as a regular file: a FIFO or a device could block or never end. Checking the
// opened descriptor leaves no moment to swap the file for another.
bool openRegularFile(QFile &file, const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat status;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)
        && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(fd);
    return false;
}

// The formats the dialogs offer, and WebP, which photos saved from the web often are
// whatever their name says. Others are not decoded at all: MNG's loops can run for ever.
bool isOffered(const QByteArray &format)
{
    static const QByteArrayList offered
            = {"gif", "jpeg", "pbm", "bmp", "pgm", "ppm", "tiff", "xbm", "png", "xpm", "webp"};
    return offered.contains(format);
}

// Every scan starts with the marker FF DA; counting the pair elsewhere too only errs on the
// safe side.
qsizetype scanMarkers(QByteArrayView bytes)
{
    qsizetype count = 0;
    for (qsizetype at = bytes.indexOf('\xff'); at >= 0 && at + 1 < bytes.size();
         at = bytes.indexOf('\xff', at + 1))
        count += bytes.at(at + 1) == '\xda';
    return count;
}

bool hasFewScans(QIODevice &jpeg)
{
    qsizetype scans = 0;
    QByteArray block;
    while (!jpeg.atEnd()) {
        // The last byte is kept so that no marker is split between two blocks.
        block = block.right(1) + jpeg.read(1024 * 1024);
        scans += scanMarkers(block);
        if (scans > maxJpegScans)
            return false;
    }
    return true;
}

// The first string of an XPM holds its width, height, number of colours and characters per
// pixel. A colour line takes well under 256 bytes and a row its pixels' characters and some
// punctuation; no table needs more colours than there are pixels.
qint64 xpmSizeLimit(const QByteArray &head)
{
    static const QRegularExpression values(
            R"(^[^"]*"\s*(\d{1,5})\s+(\d{1,5})\s+(\d{1,8})\s+(\d{1,2})[^"]*")");
    const QRegularExpressionMatch match = values.match(QString::fromLatin1(head));
    if (!match.hasMatch())
        return 0;
    const qint64 width = match.captured(1).toLongLong();
    const qint64 height = match.captured(2).toLongLong();
    const qint64 colours = match.captured(3).toLongLong();
    const qint64 charsPerPixel = match.captured(4).toLongLong();
    return headSize + 256 * qMin(colours, width * height) + height * (width * charsPerPixel + 256);
}

// The most a pixel takes in a text picture: an XBM byte, "0x00, ", holds eight pixels, a plain
// PBM pixel is "0 ", a plain PGM pixel up to "65535 " and a plain PPM pixel three of those.
int bytesPerPixel(const QByteArray &format)
{
    if (format == "xbm")
        return 1;
    if (format == "pbm")
        return 2;
    if (format == "pgm")
        return 6;
    return 18;
}

// The header alone is read, from the head: an endless comment in it ends there.
qint64 textSizeLimit(const QByteArray &head, const QByteArray &format)
{
    QBuffer buffer;
    buffer.setData(head);
    const QSize size = QImageReader(&buffer, format).size();
    if (size.isEmpty())
        return 0;
    return headSize + 256 * qint64(size.height())
            + qint64(size.width()) * size.height() * bytesPerPixel(format);
}

// A text picture is read until its decoder has what the header declares, however far that is
// (an unterminated string, an endless comment), so a file larger than its header says it can
// need is refused.
bool isWithinTextSize(const QFile &file, const QByteArray &head, const QByteArray &format)
{
    const qint64 limit = format == "xpm" ? xpmSizeLimit(head) : textSizeLimit(head, format);
    return file.size() <= limit;
}

bool isWithinLimits(QFile &file, const QByteArray &head, const QByteArray &format)
{
    if (format == "jpeg")
        return hasFewScans(file);
    if (format == "xpm" || format == "xbm" || format == "pbm" || format == "pgm" || format == "ppm")
        return isWithinTextSize(file, head, format);
    return true;
}

// Told from the head alone: the XBM reader tells by decoding, as far as the file goes.
QByteArray formatOf(const QByteArray &head)
{
    QBuffer buffer;
    buffer.setData(head);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer);
}

// Comments or a colour profile would be kept with the picture all game long and never shown.
QImage pixelsOnly(QImage image)
{
    const QStringList keys = image.textKeys();
    for (const QString &key : keys)
        image.setText(key, QString());
    image.setColorSpace(QColorSpace());
    return image;
}

// The format is told from the contents, so that no name decides which decoder runs.
QImage readPicture(const QString &path)
{
    QFile file;
    if (!openRegularFile(file, path))
        return QImage();
    const QByteArray head = file.peek(headSize);
    const QByteArray format = formatOf(head);
    if (!isOffered(format) || !isWithinLimits(file, head, format) || !file.seek(0))
        return QImage();
    PngWithoutText png(&file);
    QImageReader reader(format == "png" ? static_cast<QIODevice *>(&png) : &file, format);
    reader.setAutoTransform(true);
    return pixelsOnly(reader.read());
}

bool **newMatrix(int size)
{
    bool **matrix = new bool *[size];
    for (int i = 0; i < size; ++i)
        matrix[i] = new bool[size]();
    return matrix;
}

void deleteMatrix(bool **matrix, int size)
{
    for (int i = 0; i < size; ++i)
        delete[] matrix[i];
    delete[] matrix;
}

void fillMatrix(bool **matrix, int size, bool value)
{
    for (int i = 0; i < size; ++i)
        std::fill_n(matrix[i], size, value);
}

QString tileLabel(int column, int row)
{
    return QString(QChar(u'A' + column)) + QChar(u'1' + row);
}

} // namespace

CanvasWidget::CanvasWidget(QWidget *parent)
    : QWidget(parent),
      mode(8),
      currentIndex(0)
{
    setAutoFillBackground(true);
    matrix8 = newMatrix(8);
    matrix6 = newMatrix(6);
    matrix4 = newMatrix(4);
}

CanvasWidget::~CanvasWidget()
{
    deleteMatrix(matrix8, 8);
    deleteMatrix(matrix6, 6);
    deleteMatrix(matrix4, 4);
}

void CanvasWidget::addImage(const QString &str)
{
    list.append(readPicture(str));
}

void CanvasWidget::setMode(int m)
{
    // Painting and presses index the matrix of this size; there is none for other sizes.
    if (m != 4 && m != 6 && m != 8)
        return;
    mode = m;
    repaint();
}

void CanvasWidget::start()
{
    currentIndex = 0;
    if (list.isEmpty()) {
        QMessageBox::warning(nullptr, "Warning", "No images inserted");
        return;
    }
    makeCurrent("Image 1/" + QString::number(list.size()));
}

void CanvasWidget::coverMatrices()
{
    fillMatrices(false);
    repaint();
}

void CanvasWidget::clearMatrices()
{
    fillMatrices(true);
    repaint();
}

void CanvasWidget::next()
{
    if (list.isEmpty())
        return;
    currentIndex = (currentIndex + 1) % list.size();
    makeCurrent(QString("Image %1/%2").arg(currentIndex + 1).arg(list.size()));
}

void CanvasWidget::prev()
{
    if (list.isEmpty())
        return;
    if (--currentIndex < 0)
        currentIndex = list.size() - 1;
    makeCurrent(QString("Image %1/%2").arg(currentIndex + 1).arg(list.size()));
}

void CanvasWidget::paintEvent(QPaintEvent *event)
{
    if (actualImage.isNull())
        return;

    QPainter painter(this);
    const int w = width() / mode;
    const int h = height() / mode;
    bool **mat = currentMatrix();

    // The white tiles hide the picture beneath them, so only the rest of it is drawn. It is
    // drawn once through a clip: at a fractional scale, pieces drawn one by one would each
    // round their edges alone and leave seams of background between them.
    QRegion visible(actualImage.rect());
    for (int i = 0; i < mode; ++i) {
        for (int j = 0; j < mode; ++j) {
            if (!mat[i][j])
                visible -= QRect(i * w, j * h, w, h);
        }
    }
    painter.setClipRegion(visible);
    painter.drawImage(0, 0, actualImage);
    painter.setClipping(false);

    painter.setPen(QColor("black"));
    for (int i = 0; i < mode; ++i) {
        for (int j = 0; j < mode; ++j) {
            if (mat[i][j])
                continue;
            const QRect tile(i * w, j * h, w, h);
            // The outline reaches one pixel past the tile on each side that counts.
            if (!event->region().intersects(tile.adjusted(-1, -1, 1, 1)))
                continue;
            painter.fillRect(tile, Qt::white);
            painter.drawText(tile, Qt::AlignCenter, tileLabel(i, j));
            painter.drawRects(&tile, 1);
        }
    }
    painter.end();
}

void CanvasWidget::mousePressEvent(QMouseEvent *event)
{
    const int w = width() / mode;
    const int h = height() / mode;
    if (w == 0 || h == 0)
        return;

    const qreal x = event->position().x() / w;
    const qreal y = event->position().y() / h;
    // Range-check before converting: far-off or non-finite positions cannot be made ints.
    if (!(x > -1 && x < mode && y > -1 && y < mode))
        return;
    const int matX = int(x);
    const int matY = int(y);

    currentMatrix()[matX][matY] = true;
    // Only this tile and the outlines along its edges change. At a scale other than 1 a
    // one-pixel outline also darkens device pixels of the pixel before its line.
    repaint(matX * w - 1, matY * h - 1, w + 2, h + 2);
}

bool **CanvasWidget::currentMatrix() const
{
    if (mode == 8)
        return matrix8;
    if (mode == 6)
        return matrix6;
    return matrix4;
}

void CanvasWidget::fillMatrices(bool uncovered)
{
    fillMatrix(matrix8, 8, uncovered);
    fillMatrix(matrix6, 6, uncovered);
    fillMatrix(matrix4, 4, uncovered);
}

void CanvasWidget::makeCurrent(const QString &status)
{
    actualImage = list.at(currentIndex);
    emit resizeRequest(actualImage.width(), actualImage.height());
    coverMatrices();
    emit statusRequest(status);
}
