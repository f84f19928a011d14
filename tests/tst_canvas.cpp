/*
 * Drives a shown window with pictures of known size and checks, pixel by pixel, which tiles hide
 * the picture, where outlines and labels fall and which tile a mouse press opens. A typical test
 * calls play() to fit the window, send() to deliver presses and uncoveredTiles() to read the state
 * back from a grab, so tiles are judged by what is painted. Expected pictures are regenerated with
 * makePicture(), which must use the same size and pattern as picture().
 */
#include "canvasWidget.h"
#include "vepra.h"
#include "vepratest.h"

#include <QAction>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

namespace {

// Column letter first, row digit second, both counted from zero: label(2, 3) is "C4". One digit is
// enough because the grids used here have at most eight rows.
QString label(int column, int row)
{
    return QString(QChar(u'A' + column)) + QChar(u'1' + row);
}

struct Press
{
    QPointF position;
    Qt::MouseButton button = Qt::LeftButton;
    QEvent::Type type = QEvent::MouseButtonPress;
};

} // namespace

Q_DECLARE_METATYPE(Press)

using namespace VepraTest;

class tst_Canvas : public QObject, private WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void coveredGrid_data();
    void coveredGrid();
    void uncoveredTileUnderNeighbourLines();
    void clearThenCover();
    void press_data();
    void press();
    void gridStateSurvivesSwitching();
    void otherGridSizesChangeNothing_data();
    void otherGridSizesChangeNothing();
    void coverAndClearWriteAllGrids_data();
    void coverAndClearWriteAllGrids();
    void nullPicture();

private:
    QString picture(const QSize &size);
    void play(const QSize &pictureSize, int grid);
    QStringList uncoveredTiles(int grid) const;
    void send(const Press &press);

    QTemporaryDir dir;
};

QString tst_Canvas::picture(const QSize &size)
{
    const QString path = dir.filePath(QString("%1x%2.png").arg(size.width()).arg(size.height()));
    return pictureFile(path, makePicture(size, Pattern::Varied));
}

// Fits the window to a picture of the given size under the given grid.
void tst_Canvas::play(const QSize &pictureSize, int grid)
{
    // The grid is chosen before Start because the fit cuts the picture to multiples of the grid in
    // force at that moment.
    entryOf(*window, QString("%1x%1").arg(grid))->trigger();
    canvas->addImage(picture(pictureSize));
    entryOf(*window, "Start")->trigger();
    const QSize fitted(grid * (pictureSize.width() / grid), grid * (pictureSize.height() / grid));
    QTRY_COMPARE(canvas->size(), fitted);
}

// Reads each tile's state from its inside's top-left pixel: white while covered.
QStringList tst_Canvas::uncoveredTiles(int grid) const
{
    const QImage image = grabbed(*canvas);
    const int w = image.width() / grid;
    const int h = image.height() / grid;
    QStringList tiles;
    // Columns run in the outer loop, so A1, A2 and the rest of column A come out before B1, and
    // expected lists have to use that order.
    for (int i = 0; i < grid; ++i) {
        for (int j = 0; j < grid; ++j) {
            // The offset of one steps past the outline in the tile's first row and column. The
            // reading relies on tiles at least two pixels wide and high, and on a picture that is
            // not pure white at these spots.
            const QRgb pixel = image.pixel(i * w + 1, j * h + 1);
            if (pixel != qRgb(255, 255, 255))
                tiles.append(label(i, j));
        }
    }
    return tiles;
}

void tst_Canvas::send(const Press &press)
{
    pressAt(canvas, press.position, press.button, press.type);
}

void tst_Canvas::initTestCase()
{
    QVERIFY(dir.isValid());
}

void tst_Canvas::init()
{
    QVERIFY(showWindow());
}

void tst_Canvas::cleanup()
{
    closeWindow();
}

void tst_Canvas::coveredGrid_data()
{
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<int>("grid");

    QTest::newRow("4x4") << QSize(803, 597) << 4;
    QTest::newRow("6x6") << QSize(803, 597) << 6;
    QTest::newRow("8x8") << QSize(803, 597) << 8;
    QTest::newRow("8x8, oblong tiles") << QSize(640, 320) << 8;
}

void tst_Canvas::coveredGrid()
{
    QFETCH(QSize, pictureSize);
    QFETCH(int, grid);

    play(pictureSize, grid);
    const QImage image = grabbed(*canvas);
    const int w = image.width() / grid;
    const int h = image.height() / grid;
    const QRgb black = qRgb(0, 0, 0);

    // Each tile's first row and column is outline, right across the canvas.
    for (int k = 0; k < grid; ++k) {
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(image.pixel(x, k * h), black);
        for (int y = 0; y < image.height(); ++y)
            QCOMPARE(image.pixel(k * w, y), black);
    }
    // Anywhere else, away from the labels, there is no line; the canvas's last row and
    // column belong to the last tiles' insides.
    for (int k = 0; k < grid; ++k) {
        // Two pixels below a line, only the vertical outlines are black. The width is an exact
        // multiple of w, so x % w == 0 marks the left edge of a tile and leaves out the canvas's
        // last column.
        for (int x = 0; x < image.width(); ++x)
            QCOMPARE(image.pixel(x, k * h + 2) == black, x % w == 0);
        for (int y = 0; y < image.height(); ++y)
            QCOMPARE(image.pixel(k * w + 2, y) == black, y % h == 0);
    }
    for (int y = 0; y < image.height(); ++y) {
        if (y % h != 0)
            QCOMPARE(image.pixel(image.width() - 1, y), qRgb(255, 255, 255));
    }
    for (int x = 0; x < image.width(); ++x) {
        if (x % w != 0)
            QCOMPARE(image.pixel(x, image.height() - 1), qRgb(255, 255, 255));
    }

    // Inside its outline each tile is its label, centred in black on white.
    for (int i = 0; i < grid; ++i) {
        for (int j = 0; j < grid; ++j) {
            QImage expected(w, h, QImage::Format_RGB32);
            expected.fill(Qt::white);
            QPainter painter(&expected);
            painter.setFont(canvas->font());
            painter.setPen(QColor("black"));
            // Centring uses the full w by h rectangle, outline row and column included; centring
            // in the inside alone could shift the text by a pixel. Those edges are left out only
            // when comparing.
            painter.drawText(expected.rect(), Qt::AlignCenter, label(i, j));
            painter.end();
            const QRect inside(1, 1, w - 1, h - 1);
            QCOMPARE(image.copy(inside.translated(i * w, j * h)), expected.copy(inside));
        }
    }
}

void tst_Canvas::uncoveredTileUnderNeighbourLines()
{
    // 640x480 under 8 needs no cutting and gives 80x60 tiles, so the presses at (170, 130) and
    // (250, 130) fall in C3 and D3.
    play(QSize(640, 480), 8);
    const QImage picture = makePicture(QSize(640, 480), Pattern::Varied);
    const int w = 80;
    const int h = 60;
    send({QPointF(2 * w + 10, 2 * h + 10)});
    send({QPointF(3 * w + 10, 2 * h + 10)});
    QCOMPARE(uncoveredTiles(8), (QStringList{"C3", "D3"}));

    const QImage image = grabbed(*canvas);
    const QRgb black = qRgb(0, 0, 0);
    for (int y = 2 * h; y < 3 * h; ++y) {
        for (int x = 2 * w; x < 4 * w; ++x) {
            // The left neighbour's right line and the upper neighbours' bottom lines lie on
            // the opened tiles; between the two opened tiles no line is left.
            const bool onLine = x == 2 * w || y == 2 * h;
            // At y = 130 the boundary column x = 240 has to show the picture, while x = 160 is
            // black because the covered B3 draws its outline one pixel into C3.
            QCOMPARE(image.pixel(x, y), onLine ? black : picture.pixel(x, y));
        }
    }
    // The right neighbour's own left line closes the opened pair.
    QCOMPARE(image.pixel(4 * w, 2 * h + 10), black);
    QCOMPARE(image.pixel(2 * w + 10, 3 * h), black);
}

void tst_Canvas::clearThenCover()
{
    play(QSize(803, 597), 8);
    const QImage covered = grabbed(*canvas);

    entryOf(*window, "Clear")->trigger();
    // The picture is cut, not scaled: the canvas shows its top-left 800x592 pixels one to one.
    QCOMPARE(grabbed(*canvas), makePicture(QSize(803, 597), Pattern::Varied).copy(0, 0, 800, 592));

    entryOf(*window, "Cover")->trigger();
    QCOMPARE(grabbed(*canvas), covered);
}

void tst_Canvas::press_data()
{
    QTest::addColumn<QSize>("pictureSize");
    QTest::addColumn<int>("fitGrid");
    QTest::addColumn<int>("playGrid");
    QTest::addColumn<QList<Press>>("presses");
    QTest::addColumn<QStringList>("uncovered");
    QTest::addColumn<int>("repaints");

    const QSize fourByFour(800, 600);
    // Each press that hits a tile is expected to cause one repaint and a miss none, so a row
    // without uncovered tiles expects zero.
    const auto row
            = [&](const char *name, const QList<Press> &presses, const QStringList &uncovered) {
                  QTest::newRow(name) << fourByFour << 4 << 4 << presses << uncovered
                                      << int(uncovered.isEmpty() ? 0 : presses.size());
              };
    // Tiles are 200 by 150 pixels here. 450.7 / 200 lies in column 2 and 149.9 / 150 in row 0,
    // giving C1; rounding 149.9 up to 150 first would give C2.
    row("fractional", {{QPointF(450.7, 149.9)}}, {"C1"});
    row("on both lines", {{QPointF(200, 150)}}, {"B2"});
    row("just before the lines", {{QPointF(199.99, 149.99)}}, {"A1"});
    row("first pixel", {{QPointF(0, 0)}}, {"A1"});
    row("last tile", {{QPointF(799.5, 599.5)}}, {"D4"});
    row("right button", {{QPointF(10, 160), Qt::RightButton}}, {"A2"});
    row("middle button", {{QPointF(10, 310), Qt::MiddleButton}}, {"A3"});
    row("double-click", {{QPointF(610, 460), Qt::LeftButton, QEvent::MouseButtonDblClick}}, {"D4"});
    row("twice", {{QPointF(210, 10)}, {QPointF(220, 20)}}, {"B1"});
    // Dropping the fraction takes -0.5 to 0, hence column A. At -200 the column would be -1, and
    // nothing opens.
    row("just left of the canvas", {{QPointF(-0.5, 10)}}, {"A1"});
    row("just above the canvas", {{QPointF(10, -0.5)}}, {"A1"});
    row("left of the canvas", {{QPointF(-200, 10)}}, {});
    row("below the canvas", {{QPointF(10, 600)}}, {});

    const qreal nan = std::numeric_limits<qreal>::quiet_NaN();
    const qreal inf = std::numeric_limits<qreal>::infinity();
    // Converting such values to int is undefined in C++, and NaN compares false with both < and
    // >=. They are expected to open nothing and cause no repaint.
    const QList<qreal> extremes = {nan, inf, -inf, 1e300, -1e300};
    const char *names[] = {"nan", "inf", "-inf", "1e300", "-1e300"};
    for (int k = 0; k < extremes.size(); ++k) {
        const qreal e = extremes.at(k);
        QTest::addRow("x %s", names[k])
                << fourByFour << 4 << 4 << QList<Press>{{QPointF(e, 10)}} << QStringList() << 0;
        QTest::addRow("y %s", names[k])
                << fourByFour << 4 << 4 << QList<Press>{{QPointF(10, e)}} << QStringList() << 0;
        QTest::addRow("both %s", names[k])
                << fourByFour << 4 << 4 << QList<Press>{{QPointF(e, e)}} << QStringList() << 0;
    }

    // Fitted for 8x8 and played on 6x6: tiles of 133 by 101 leave strips of 2 pixels.
    const QSize strips(800, 608);
    QTest::newRow("right strip") << strips << 8 << 6 << QList<Press>{{QPointF(798.5, 10)}}
                                 << QStringList() << 0;
    QTest::newRow("bottom strip") << strips << 8 << 6 << QList<Press>{{QPointF(10, 606)}}
                                  << QStringList() << 0;
    // Six tiles end at x = 798 and y = 606, so 797.9 / 133 and 605.9 / 101 are both just under 6
    // and give F6.
    QTest::newRow("beside the strips")
            << strips << 8 << 6 << QList<Press>{{QPointF(797.9, 605.9)}} << QStringList{"F6"} << 1;
    // Fitted for 6x6 and played on 8x8: the tiles would be 0 pixels wide or high.
    QTest::newRow("narrower than the grid")
            << QSize(6, 600) << 6 << 8
            << QList<Press>{{QPointF(0, 0)}, {QPointF(3, 300)}, {QPointF(5.5, 599)}}
            << QStringList() << 0;
    QTest::newRow("lower than the grid")
            << QSize(600, 6) << 6 << 8 << QList<Press>{{QPointF(0, 0)}, {QPointF(300, 5.5)}}
            << QStringList() << 0;
}

void tst_Canvas::press()
{
    QFETCH(QSize, pictureSize);
    QFETCH(int, fitGrid);
    QFETCH(int, playGrid);
    QFETCH(QList<Press>, presses);
    QFETCH(QStringList, uncovered);
    QFETCH(int, repaints);

    play(pictureSize, fitGrid);
    entryOf(*window, QString("%1x%1").arg(playGrid))->trigger();
    // Created after the grid change, since choosing a grid paints too and would blur the count of
    // repaints caused by presses.
    PaintCounter paints(canvas);
    for (const Press &press : presses)
        send(press);
    QCOMPARE(paints.count(), repaints);
    // uncoveredTiles() samples one pixel in from the tile's corner, so tiles of 0 or 1 pixel
    // cannot be read; such rows check only the repaints.
    if (canvas->width() / playGrid > 1 && canvas->height() / playGrid > 1)
        QCOMPARE(uncoveredTiles(playGrid), uncovered);
}

void tst_Canvas::gridStateSurvivesSwitching()
{
    // 480 divides evenly by 4, 6 and 8, so switching leaves no strips. With 60-pixel tiles (475,
    // 100) is H2; with 80-pixel tiles (250, 250) is D4.
    play(QSize(480, 480), 8);
    send({QPointF(5, 5)});
    send({QPointF(475, 100)});
    QCOMPARE(uncoveredTiles(8), (QStringList{"A1", "H2"}));

    entryOf(*window, "6x6")->trigger();
    QCOMPARE(uncoveredTiles(6), QStringList());
    send({QPointF(250, 250)});
    QCOMPARE(uncoveredTiles(6), QStringList{"D4"});

    entryOf(*window, "4x4")->trigger();
    QCOMPARE(uncoveredTiles(4), QStringList());
    entryOf(*window, "8x8")->trigger();
    QCOMPARE(uncoveredTiles(8), (QStringList{"A1", "H2"}));
    entryOf(*window, "6x6")->trigger();
    QCOMPARE(uncoveredTiles(6), QStringList{"D4"});
}

void tst_Canvas::otherGridSizesChangeNothing_data()
{
    QTest::addColumn<int>("size");

    for (int size : {-1, 1, 2, 3, 0, 5, 7, 9, 64, std::numeric_limits<int>::min(),
                     std::numeric_limits<int>::max()})
        QTest::addRow("%d", size) << size;
}

void tst_Canvas::otherGridSizesChangeNothing()
{
    QFETCH(int, size);

    play(QSize(480, 480), 6);
    send({QPointF(100, 20)});
    const QImage before = grabbed(*canvas);

    canvas->setMode(size);
    QCOMPARE(grabbed(*canvas), before);
    // A press shows that 6x6 is still in use for input as well as painting: with 80-pixel tiles
    // (250, 410) is column 3, row 5, or D6.
    send({QPointF(250, 410)});
    QCOMPARE(uncoveredTiles(6), (QStringList{"B1", "D6"}));
}

void tst_Canvas::coverAndClearWriteAllGrids_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("uncovered");

    QTest::newRow("Cover") << "Cover" << false;
    QTest::newRow("Clear") << "Clear" << true;
}

void tst_Canvas::coverAndClearWriteAllGrids()
{
    QFETCH(QString, command);
    QFETCH(bool, uncovered);

    play(QSize(480, 480), 8);
    const QImage covered = grabbed(*canvas);
    const QImage picture = makePicture(QSize(480, 480), Pattern::Varied);
    // Opens the first and last tile of each grid: 470 lies in index 7, 5 and 3 for tiles of 60, 80
    // and 120 pixels. Each grid then has both open and covered tiles for the command to overwrite.
    for (int grid : {8, 6, 4}) {
        entryOf(*window, QString("%1x%1").arg(grid))->trigger();
        send({QPointF(5, 5)});
        send({QPointF(470, 470)});
    }

    entryOf(*window, "6x6")->trigger();
    entryOf(*window, command)->trigger();
    for (int grid : {4, 6, 8}) {
        entryOf(*window, QString("%1x%1").arg(grid))->trigger();
        if (uncovered) {
            QCOMPARE(grabbed(*canvas), picture);
        } else {
            QCOMPARE(uncoveredTiles(grid), QStringList());
            // The reference grab was taken under 8x8, so outlines and labels match it in that grid
            // only.
            if (grid == 8)
                QCOMPARE(grabbed(*canvas), covered);
        }
    }
}

void tst_Canvas::nullPicture()
{
    play(QSize(320, 240), 8);
    const QSize canvasSize = canvas->size();
    canvas->addImage(dir.filePath("missing.png"));
    entryOf(*window, "Next")->trigger();
    QCoreApplication::processEvents();

    const QImage background = blank(*canvas);
    QCOMPARE(grabbed(*canvas), background);

    for (const QPointF &position : {QPointF(1, 1), QPointF(100, 100), QPointF(-5, 1e300)})
        send({position});
    QCOMPARE(grabbed(*canvas), background);

    // With two entries Next wraps round to the first picture, whose canvas size returns with all
    // tiles covered.
    entryOf(*window, "Next")->trigger();
    QTRY_COMPARE(canvas->size(), canvasSize);
    QCOMPARE(uncoveredTiles(8), QStringList());
}

QTEST_MAIN(tst_Canvas)
#include "tst_canvas.moc"
