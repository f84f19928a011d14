#include "canvasWidget.h"
#include "vepra.h"

#include <QAction>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QImage makePicture(const QSize &size, bool alpha)
{
    QImage image(size, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int a = alpha ? (x * 7 + y * 3) % 256 : 255;
            image.setPixel(x, y, qRgba((x * 5) % 256, (y * 3) % 256, (x ^ y) % 256, a));
        }
    }
    return image;
}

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

void press(QWidget *widget, const QPointF &position)
{
    QMouseEvent event(QEvent::MouseButtonPress, position, position, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class tst_PaintReference : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void samePixels_data();
    void samePixels();
    void samePixelsAfterPartialRepaints();

private:
    QString savePicture(const QImage &image, const QString &name);

    QTemporaryDir dir;
};

QString tst_PaintReference::savePicture(const QImage &image, const QString &name)
{
    const QString path = dir.filePath(name + ".png");
    if (!image.save(path))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void tst_PaintReference::initTestCase()
{
    QVERIFY(dir.isValid());
}

void tst_PaintReference::samePixels_data()
{
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<QSize>("canvasSize");
    QTest::addColumn<int>("grid");
    // Percentage of tiles opened, drawn at random from a seed made of the row's name.
    QTest::addColumn<int>("opened");

    for (int grid : {4, 6, 8}) {
        for (int opened : {0, 10, 50, 90, 100}) {
            QTest::addRow("grid %d, %d%% open", grid, opened)
                    << QSize(480, 360) << false << QSize(480, 360) << grid << opened;
        }
        QTest::addRow("grid %d, strips", grid)
                << QSize(803, 597) << false << QSize(803, 597) << grid << 40;
        QTest::addRow("grid %d, picture larger", grid)
                << QSize(900, 700) << false << QSize(500, 380) << grid << 40;
        QTest::addRow("grid %d, picture smaller", grid)
                << QSize(250, 130) << false << QSize(500, 380) << grid << 40;
        QTest::addRow("grid %d, picture across half", grid)
                << QSize(510, 100) << false << QSize(500, 380) << grid << 60;
        QTest::addRow("grid %d, alpha", grid)
                << QSize(400, 400) << true << QSize(400, 400) << grid << 50;
        QTest::addRow("grid %d, alpha smaller", grid)
                << QSize(150, 333) << true << QSize(400, 400) << grid << 50;
        QTest::addRow("grid %d, tiny", grid) << QSize(20, 20) << false << QSize(3, 2) << grid << 0;
        QTest::addRow("grid %d, one-pixel tiles", grid)
                << QSize(20, 20) << false << QSize(grid, grid + 1) << grid << 50;
        QTest::addRow("grid %d, two-pixel tiles", grid)
                << QSize(20, 20) << true << QSize(2 * grid + 1, 2 * grid) << grid << 50;
        QTest::addRow("grid %d, thin", grid)
                << QSize(300, 300) << false << QSize(300, 5) << grid << 50;
    }
}

void tst_PaintReference::samePixels()
{
    QFETCH(QSize, pictureSize);
    QFETCH(bool, alpha);
    QFETCH(QSize, canvasSize);
    QFETCH(int, grid);
    QFETCH(int, opened);

    const QImage picture = makePicture(pictureSize, alpha);
    CanvasWidget canvas;
    canvas.addImage(savePicture(picture, QTest::currentDataTag()));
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
                press(&canvas, QPointF(i * w + w / 2.0, j * h + h / 2.0));
                tiles[i][j] = true;
            }
        }
    }

    const QImage painted = canvas.grab().toImage();
    QCOMPARE(painted, referencePaint(canvas, painted, picture, tiles));
}

void tst_PaintReference::samePixelsAfterPartialRepaints()
{
    const QImage picture = makePicture(QSize(803, 597), true);
    Vepra window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (window.devicePixelRatio() != 1)
        QSKIP("The offscreen platform's window grab does not scale to the device pixel ratio");
    auto *canvas = window.findChild<CanvasWidget *>();
    QVERIFY(canvas);
    canvas->addImage(savePicture(picture, "partial"));
    const auto actions = window.findChildren<QAction *>();
    const auto trigger = [&actions](const QString &text) {
        for (QAction *action : actions) {
            if (action->text() == text)
                action->trigger();
        }
    };
    trigger("Start");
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
        trigger(QString("%1x%1").arg(grid));
        Tiles tiles = allCovered(grid);
        // The strips left by a grid other than the fitted one are part of the test.
        const int w = canvas->width() / grid;
        const int h = canvas->height() / grid;
        trigger("Cover");
        for (int n = 0; n < grid * grid / 2; ++n) {
            const int i = random.bounded(grid);
            const int j = random.bounded(grid);
            // On the tile's own top-left lines as well as inside it.
            const QPointF position = n % 3 == 0
                    ? QPointF(i * w, j * h)
                    : QPointF(i * w + random.bounded(w) + 0.25, j * h + random.bounded(h) + 0.25);
            press(canvas, position);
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
