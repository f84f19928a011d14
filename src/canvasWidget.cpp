#include "canvasWidget.h"

#include "picturereader.h"

#include <QMessageBox>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

namespace {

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
    list.append(PictureReader().read(str).image);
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
