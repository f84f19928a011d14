#include "canvasWidget.h"
#include "vepra.h"
#include "vepratest.h"

#include <QAction>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The tile states of one grid, indexed by column and then row; true means uncovered.
using Tiles = QList<QList<bool>>;

Tiles allCovered(int grid)
{
    return Tiles(grid, QList<bool>(grid, false));
}

// Paints the canvas the plain way, at the given place in an image like the given one: the
// whole picture, then every covered tile over it.
QImage referencePaint(const CanvasWidget &canvas, const QImage &like, const QPoint &origin,
                      const QImage &picture, const Tiles &tiles)
{
    QImage image(like.size(), like.format());
    image.setDevicePixelRatio(like.devicePixelRatio());
    image.fill(canvas.palette().color(QPalette::Window));
    if (picture.isNull())
        return image;

    QPainter painter(&image);
    painter.translate(origin);
    painter.setClipRect(canvas.rect());
    painter.setFont(canvas.font());
    painter.drawImage(QPoint(0, 0), picture);
    const int grid = tiles.size();
    const int w = canvas.width() / grid;
    const int h = canvas.height() / grid;
    for (int i = 0; i < grid; ++i) {
        for (int j = 0; j < grid; ++j) {
            if (tiles.at(i).at(j))
                continue;
            const QRect tile(i * w, j * h, w, h);
            painter.setPen(QColor("black"));
            painter.fillRect(tile, Qt::white);
            painter.drawText(tile, Qt::AlignCenter, QString(QChar(u'A' + i)) + QChar(u'1' + j));
            painter.drawRects(&tile, 1);
        }
    }
    return image;
}

// The device pixels, at the given place in the shown image, that lie wholly on the picture
// where no tile covers it.
QList<QPoint> openPicturePixels(const CanvasWidget &canvas, const QImage &shown,
                                const QPoint &origin, const QImage &picture, const Tiles &tiles)
{
    // Which canvas pixels show the picture.
    const int grid = tiles.size();
    const int w = canvas.width() / grid;
    const int h = canvas.height() / grid;
    const int width = qMin(canvas.width(), picture.width());
    const int height = qMin(canvas.height(), picture.height());
    QList<bool> open(width * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            open[y * width + x] = x >= grid * w || y >= grid * h || tiles[x / w][y / h];
    }
    const auto isOpen = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < width && y < height && open.at(y * width + x);
    };

    // The first and last canvas pixel that each device column or row covers.
    const qreal ratio = shown.devicePixelRatio();
    const auto spans = [ratio](int size, int offset) {
        QList<QPair<int, int>> spans(size);
        for (int d = 0; d < size; ++d)
            spans[d] = {qFloor(d / ratio) - offset, qCeil((d + 1) / ratio) - 1 - offset};
        return spans;
    };
    const QList<QPair<int, int>> columns = spans(shown.width(), origin.x());
    const QList<QPair<int, int>> rows = spans(shown.height(), origin.y());

    QList<QPoint> pixels;
    for (int dy = 0; dy < rows.size(); ++dy) {
        const auto [top, bottom] = rows.at(dy);
        for (int dx = 0; dx < columns.size(); ++dx) {
            const auto [left, right] = columns.at(dx);
            if (isOpen(left, top) && isOpen(right, bottom) && isOpen(right, top)
                && isOpen(left, bottom))
                pixels.append(QPoint(dx, dy));
        }
    }
    return pixels;
}

// The picture as the canvas shows it, on the window's background.
QImage pictureOnBackground(const CanvasWidget &canvas, const QImage &picture)
{
    QImage seen(picture.size(), QImage::Format_RGB32);
    seen.fill(canvas.palette().color(QPalette::Window));
    QPainter(&seen).drawImage(0, 0, picture);
    return seen;
}

// Whether the colour is that of a picture pixel that the device pixel, at the given place and
// scale, lies on. Scaling may sample a neighbour of the picture pixel that the device pixel
// lies on, so the neighbours count as the picture too.
bool fromPicture(const QImage &seen, const QPoint &device, qreal ratio, const QPoint &origin,
                 QRgb colour)
{
    const int left = qFloor(device.x() / ratio) - origin.x();
    const int top = qFloor(device.y() / ratio) - origin.y();
    const int right = qCeil((device.x() + 1) / ratio) - 1 - origin.x();
    const int bottom = qCeil((device.y() + 1) / ratio) - 1 - origin.y();
    for (int y = qMax(top - 1, 0); y <= qMin(bottom + 1, seen.height() - 1); ++y) {
        const auto *source = reinterpret_cast<const QRgb *>(seen.constScanLine(y));
        for (int x = qMax(left - 1, 0); x <= qMin(right + 1, seen.width() - 1); ++x) {
            if (source[x] == colour)
                return true;
        }
    }
    return false;
}

// The first of the given device pixels of the shown image that shows anything but the picture
// or a neighbour's black outline; empty if there is none.
QString foreignPixel(const QImage &seen, const QImage &shown, const QPoint &origin,
                     const QList<QPoint> &pixels)
{
    const QImage image = shown.convertToFormat(QImage::Format_RGB32);
    for (const QPoint &device : pixels) {
        const QRgb pixel = image.pixel(device);
        if (pixel != qRgb(0, 0, 0)
            && !fromPicture(seen, device, shown.devicePixelRatio(), origin, pixel))
            return QString("device pixel %1,%2 is %3")
                    .arg(device.x())
                    .arg(device.y())
                    .arg(pixel, 8, 16);
    }
    return QString();
}

// Compares what the canvas shows at the given place in the image with the reference paint
// at the same place and scale, and checks that no seam or other stray pixel shows in the
// open area.
void verifyShown(const CanvasWidget &canvas, const QImage &shown, const QPoint &origin,
                 const QImage &picture, const Tiles &tiles)
{
    QCOMPARE(shown.devicePixelRatio(), canvas.devicePixelRatio());
    const QRect area(origin, canvas.size());
    const QImage seen = pictureOnBackground(canvas, picture);
    QImage expected = referencePaint(canvas, shown, origin, picture, tiles);
    // Where device pixels do not line up with the picture's, which of the picture pixels a
    // device pixel lies on it shows is the toolkit's choice, and Qt 6.8 makes it differently
    // for each rectangle of the clip. There, a device pixel may differ from the reference
    // only where both show such a picture pixel; outlines, labels, tiles and the background
    // must match.
    const qreal ratio = shown.devicePixelRatio();
    if (ratio != qFloor(ratio)) {
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                const QPoint device(x, y);
                const QRgb pixel = shown.pixel(device);
                if (pixel != expected.pixel(device) && pixel != qRgb(0, 0, 0)
                    && fromPicture(seen, device, ratio, origin, pixel)
                    && fromPicture(seen, device, ratio, origin, expected.pixel(device)))
                    expected.setPixel(device, pixel);
            }
        }
    }
    QCOMPARE(VepraTest::logicalArea(shown, area), VepraTest::logicalArea(expected, area));
    const QList<QPoint> open = openPicturePixels(canvas, shown, origin, picture, tiles);
    const QString foreign = foreignPixel(seen, shown, origin, open);
    QVERIFY2(foreign.isEmpty(), qPrintable(foreign));
}

} // namespace

using namespace VepraTest;

class tst_PaintReference : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void samePixels_data();
    void samePixels();
    void samePixelsAfterPartialRepaints();

private:
    QTemporaryDir dir;
};

void tst_PaintReference::initTestCase()
{
    QVERIFY(dir.isValid());
    // The runs at other display scales set the toolkit's scale factor; make sure the canvas
    // really paints at it.
    QCOMPARE(qApp->devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR", "1").toDouble());
}

void tst_PaintReference::samePixels_data()
{
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<Alpha>("alpha");
    QTest::addColumn<QSize>("canvasSize");
    QTest::addColumn<int>("grid");
    // Percentage of tiles opened, drawn at random from a seed made of the row's name.
    QTest::addColumn<int>("opened");

    for (int grid : {4, 6, 8}) {
        for (int opened : {0, 10, 50, 90, 100}) {
            QTest::addRow("grid %d, %d%% open", grid, opened)
                    << QSize(480, 360) << Alpha::Opaque << QSize(480, 360) << grid << opened;
        }
        QTest::addRow("grid %d, strips", grid)
                << QSize(803, 597) << Alpha::Opaque << QSize(803, 597) << grid << 40;
        QTest::addRow("grid %d, picture larger", grid)
                << QSize(900, 700) << Alpha::Opaque << QSize(500, 380) << grid << 40;
        QTest::addRow("grid %d, picture smaller", grid)
                << QSize(250, 130) << Alpha::Opaque << QSize(500, 380) << grid << 40;
        QTest::addRow("grid %d, picture across half", grid)
                << QSize(510, 100) << Alpha::Opaque << QSize(500, 380) << grid << 60;
        QTest::addRow("grid %d, alpha", grid)
                << QSize(400, 400) << Alpha::Varied << QSize(400, 400) << grid << 50;
        QTest::addRow("grid %d, alpha smaller", grid)
                << QSize(150, 333) << Alpha::Varied << QSize(400, 400) << grid << 50;
        QTest::addRow("grid %d, tiny", grid)
                << QSize(20, 20) << Alpha::Opaque << QSize(3, 2) << grid << 0;
        QTest::addRow("grid %d, one-pixel tiles", grid)
                << QSize(20, 20) << Alpha::Opaque << QSize(grid, grid + 1) << grid << 50;
        QTest::addRow("grid %d, two-pixel tiles", grid)
                << QSize(20, 20) << Alpha::Varied << QSize(2 * grid + 1, 2 * grid) << grid << 50;
        QTest::addRow("grid %d, thin", grid)
                << QSize(300, 300) << Alpha::Opaque << QSize(300, 5) << grid << 50;
    }
}

void tst_PaintReference::samePixels()
{
    QFETCH(QSize, pictureSize);
    QFETCH(Alpha, alpha);
    QFETCH(QSize, canvasSize);
    QFETCH(int, grid);
    QFETCH(int, opened);

    const QImage picture = makePicture(pictureSize, Pattern::Varied, 0, alpha);
    CanvasWidget canvas;
    canvas.addImage(pictureFile(dir.filePath(QTest::currentDataTag() + QString(".png")), picture));
    canvas.setMode(grid);
    canvas.start();
    canvas.resize(canvasSize);
    canvas.show();
    QVERIFY(QTest::qWaitForWindowExposed(&canvas));
    QTRY_COMPARE(canvas.size(), canvasSize);

    QRandomGenerator random(qHash(QByteArray(QTest::currentDataTag())));
    Tiles tiles = allCovered(grid);
    const int w = canvasSize.width() / grid;
    const int h = canvasSize.height() / grid;
    for (int i = 0; i < grid; ++i) {
        for (int j = 0; j < grid; ++j) {
            if (w > 0 && h > 0 && int(random.bounded(100)) < opened) {
                pressAt(&canvas, QPointF(i * w + w / 2.0, j * h + h / 2.0));
                tiles[i][j] = true;
            }
        }
    }

    // The presses repainted their tiles alone; a grab paints the whole canvas at once.
    verifyShown(canvas, backingStoreImage(canvas), QPoint(), picture, tiles);
    if (QTest::currentTestFailed())
        return;
    verifyShown(canvas, canvas.grab().toImage(), QPoint(), picture, tiles);
}

void tst_PaintReference::samePixelsAfterPartialRepaints()
{
    const QImage picture = makePicture(QSize(803, 597), Pattern::Varied, 0, Alpha::Varied);
    Vepra window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    CanvasWidget *canvas = canvasOf(window);
    QVERIFY(canvas);
    canvas->addImage(pictureFile(dir.filePath("partial.png"), picture));
    entryOf(window, "Start")->trigger();
    QTRY_COMPARE(canvas->size(), QSize(800, 592));
    QCoreApplication::processEvents();

    // At a fractional scale the canvas's edges lie between the window's device pixels.
    const QPoint origin = canvas->mapTo(&window, QPoint(0, 0));
    const auto verifyWindow = [&](const Tiles &tiles) {
        verifyShown(*canvas, backingStoreImage(window), origin, picture, tiles);
    };

    QRandomGenerator random(8);
    for (int grid : {8, 6, 4, 8}) {
        entryOf(window, QString("%1x%1").arg(grid))->trigger();
        Tiles tiles = allCovered(grid);
        // The strips left by a grid other than the fitted one are part of the test.
        const int w = canvas->width() / grid;
        const int h = canvas->height() / grid;
        entryOf(window, "Cover")->trigger();
        for (int n = 0; n < grid * grid / 2; ++n) {
            const int i = random.bounded(grid);
            const int j = random.bounded(grid);
            // On the tile's own top-left lines as well as inside it.
            const QPointF position = n % 3 == 0
                    ? QPointF(i * w, j * h)
                    : QPointF(i * w + random.bounded(w) + 0.25, j * h + random.bounded(h) + 0.25);
            pressAt(canvas, position);
            tiles[i][j] = true;
            if (n % 5 == 0)
                verifyWindow(tiles);
            if (QTest::currentTestFailed())
                return;
        }
        verifyWindow(tiles);
        if (QTest::currentTestFailed())
            return;
        // Choosing the grid again paints the whole canvas at once.
        entryOf(window, QString("%1x%1").arg(grid))->trigger();
        verifyWindow(tiles);
        if (QTest::currentTestFailed())
            return;
    }
}

QTEST_MAIN(tst_PaintReference)
#include "tst_paintreference.moc"
