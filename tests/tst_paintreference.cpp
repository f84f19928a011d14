#include "canvasWidget.h"
#include "vepra.h"
#include "vepratest.h"

#include <QAction>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The tile states of one grid, indexed by column and then row; true means uncovered.
using Tiles = QList<QList<bool>>;

Tiles allCovered(int grid)
{
    return Tiles(grid, QList<bool>(grid, false));
}

// Paints the canvas the plain way: the whole picture, then every covered tile over it.
QImage referencePaint(const CanvasWidget &canvas, const QImage &like, const QImage &picture,
                      const Tiles &tiles)
{
    QImage image(like.size(), like.format());
    image.setDevicePixelRatio(like.devicePixelRatio());
    image.fill(canvas.palette().color(QPalette::Window));
    if (picture.isNull())
        return image;

    QPainter painter(&image);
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

    const QImage painted = canvas.grab().toImage();
    QCOMPARE(painted, referencePaint(canvas, painted, picture, tiles));
}

void tst_PaintReference::samePixelsAfterPartialRepaints()
{
    const QImage picture = makePicture(QSize(803, 597), Pattern::Varied, 0, Alpha::Varied);
    Vepra window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (window.devicePixelRatio() != 1)
        QSKIP("The offscreen platform's window grab does not scale to the device pixel ratio");
    CanvasWidget *canvas = canvasOf(window);
    QVERIFY(canvas);
    canvas->addImage(pictureFile(dir.filePath("partial.png"), picture));
    entryOf(window, "Start")->trigger();
    QTRY_COMPARE(canvas->size(), QSize(800, 592));
    QCoreApplication::processEvents();

    // What the window's backing store holds, as the screen would show it.
    const auto shown = [&window, canvas]() {
        const QRect area(canvas->mapTo(&window, QPoint(0, 0)), canvas->size());
        const QImage all = window.screen()->grabWindow(window.winId()).toImage();
        const qreal ratio = all.devicePixelRatio();
        QImage part = all.copy(QRect(area.topLeft() * ratio, area.size() * ratio));
        part.setDevicePixelRatio(ratio);
        return part;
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
            if (n % 5 == 0) {
                const QImage now = shown();
                QCOMPARE(now, referencePaint(*canvas, now, picture, tiles));
            }
        }
        const QImage now = shown();
        QCOMPARE(now, referencePaint(*canvas, now, picture, tiles));
    }
}

QTEST_MAIN(tst_PaintReference)
#include "tst_paintreference.moc"
