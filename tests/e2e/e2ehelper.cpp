// Helper for the scripted game on a real X server: makes the pictures, reads the canvas back
// from window screenshots and closes a window the way a window manager does.

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTextStream>
#include <QtMath>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

int fail(const QString &message)
{
    err() << "e2ehelper: " << message << Qt::endl;
    return 1;
}

QImage readImage(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    return reader.read().convertToFormat(QImage::Format_RGB32);
}

// A smooth two-way gradient with some texture, so that every tile differs from its
// neighbours and from the white of a covered tile, and a few shapes with hard edges.
QImage makePicture(int width, int height, int variant)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const qreal u = qreal(x) / width;
            const qreal v = qreal(y) / height;
            const qreal wave = qSin(u * 9 + v * 5 + variant) * 0.5 + 0.5;
            line[x] = qRgb(int(30 + 170 * u), int(40 + 150 * v), int(60 + 120 * wave));
        }
    }

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(220, 90, 40));
    painter.drawEllipse(QPointF(width * 0.3, height * 0.35), width * 0.12, height * 0.15);
    painter.setBrush(QColor(40, 140, 70));
    painter.drawPolygon(
            QPolygonF({QPointF(width * 0.55, height * 0.9), QPointF(width * 0.75, height * 0.45),
                       QPointF(width * 0.95, height * 0.9)}));
    painter.setBrush(QColor(70, 60, 160));
    painter.drawRect(QRectF(width * 0.08, height * 0.7, width * 0.25, height * 0.18));
    painter.end();
    return image;
}

// Sky, sun and layered hills, for the picture in the documentation.
QImage makeLandscape(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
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
    painter.end();
    return image;
}

bool isBlack(QRgb pixel)
{
    return qRed(pixel) < 40 && qGreen(pixel) < 40 && qBlue(pixel) < 40;
}

bool isWhite(QRgb pixel)
{
    return qRed(pixel) == 255 && qGreen(pixel) == 255 && qBlue(pixel) == 255;
}

bool samePixel(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) <= 3 && qAbs(qGreen(a) - qGreen(b)) <= 3
            && qAbs(qBlue(a) - qBlue(b)) <= 3;
}

bool hasDarkPixel(const QImage &shot, const QRect &area)
{
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(shot.pixel(x, y)) < 100)
                return true;
        }
    }
    return false;
}

// The canvas is the only place where a whole pixel row is black: the top lines of a row of
// covered tiles. Above it the menu bar and below it the status bar must show their texts.
// Prints the canvas's top edge and the height of the window below it.
int findCanvas(const QImage &shot, int width, int height)
{
    if (shot.width() != width)
        return fail(QString("screenshot is %1 wide, expected %2").arg(shot.width()).arg(width));
    for (int y = 0; y + height <= shot.height(); ++y) {
        bool black = true;
        for (int x = 0; x < width && black; ++x)
            black = isBlack(shot.pixel(x, y));
        if (!black)
            continue;
        for (int row = y; row < y + height; ++row) {
            if (!isBlack(shot.pixel(0, row)))
                return fail(QString("no left line at row %1").arg(row));
        }
        // The bottom lines of the last tile row lie just below a fitted canvas.
        if (y + height < shot.height() && isBlack(shot.pixel(0, y + height)))
            return fail(QString("the canvas goes on below row %1").arg(y + height - 1));
        if (!hasDarkPixel(shot, QRect(0, 0, width, y)))
            return fail("no menu bar above the canvas");
        if (!hasDarkPixel(shot, QRect(0, y + height, width, shot.height() - y - height)))
            return fail("no status bar text below the canvas");
        out() << y << ' ' << shot.height() - y - height << Qt::endl;
        return 0;
    }
    return fail("no covered canvas in the screenshot");
}

// 'C' for a covered tile (black top and left lines, white around a dark label), 'O' for an
// uncovered one (the picture's own pixels inside its lines), '?' for anything else.
char tileState(const QImage &shot, const QImage &picture, const QRect &tile)
{
    const QPoint centre = tile.center();
    const int labelHalfWidth = tile.width() / 4;
    const int labelHalfHeight = tile.height() / 4;
    bool covered = true;
    bool label = false;
    bool uncovered = true;
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
        for (int x = tile.left(); x <= tile.right(); ++x) {
            const QRgb pixel = shot.pixel(x, y);
            const bool inside = x > tile.left() && y > tile.top();
            if (inside && (!picture.valid(x, y) || !samePixel(pixel, picture.pixel(x, y))))
                uncovered = false;
            if (x == tile.left() || y == tile.top())
                covered = covered && isBlack(pixel);
            else if (qAbs(x - centre.x()) <= labelHalfWidth
                     && qAbs(y - centre.y()) <= labelHalfHeight)
                label = label || isBlack(pixel);
            else
                covered = covered && isWhite(pixel);
        }
    }
    if (covered && label)
        return 'C';
    return uncovered ? 'O' : '?';
}

int readTiles(const QImage &shot, const QImage &picture, int top, int width, int height, int mode)
{
    if (top < 0 || shot.width() < width || shot.height() < top + height)
        return fail("the canvas does not fit in the screenshot");
    const QImage canvas = shot.copy(0, top, width, height);
    const int w = width / mode;
    const int h = height / mode;
    QString states;
    for (int j = 0; j < mode; ++j) {
        if (j > 0)
            states += '/';
        for (int i = 0; i < mode; ++i)
            states += tileState(canvas, picture, QRect(i * w, j * h, w, h));
    }
    out() << states << Qt::endl;
    return 0;
}

xcb_atom_t atom(xcb_connection_t *connection, const QByteArray &name)
{
    const xcb_intern_atom_cookie_t cookie
            = xcb_intern_atom(connection, false, name.size(), name.constData());
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t result = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return result;
}

// What a window manager sends when the user clicks a window's close button.
int requestClose(xcb_window_t window)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return fail("cannot connect to the X server");
    }
    xcb_client_message_event_t event = {};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t cookie
            = xcb_send_event_checked(connection, false, window, XCB_EVENT_MASK_NO_EVENT,
                                     reinterpret_cast<const char *>(&event));
    xcb_generic_error_t *error = xcb_request_check(connection, cookie);
    const bool sent = !error;
    std::free(error);
    xcb_disconnect(connection);
    return sent ? 0 : fail("the close request was not delivered");
}

int usage()
{
    return fail("usage:\n"
                "  e2ehelper picture FILE WIDTH HEIGHT VARIANT\n"
                "  e2ehelper landscape FILE WIDTH HEIGHT\n"
                "  e2ehelper canvas SCREENSHOT WIDTH HEIGHT\n"
                "  e2ehelper tiles SCREENSHOT PICTURE TOP WIDTH HEIGHT MODE\n"
                "  e2ehelper close WINDOW");
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.first();
    const auto number = [&args](int index) { return args.value(index).toInt(); };

    if (command == "picture" && args.size() == 5) {
        const QImage image = makePicture(number(2), number(3), number(4));
        return image.save(args.at(1), nullptr, 92) ? 0 : fail("cannot write " + args.at(1));
    }
    if (command == "landscape" && args.size() == 4) {
        const QImage image = makeLandscape(number(2), number(3));
        return image.save(args.at(1), nullptr, 92) ? 0 : fail("cannot write " + args.at(1));
    }
    if (command == "canvas" && args.size() == 4) {
        const QImage shot = readImage(args.at(1));
        if (shot.isNull())
            return fail("cannot read " + args.at(1));
        return findCanvas(shot, number(2), number(3));
    }
    if (command == "tiles" && args.size() == 7) {
        const QImage shot = readImage(args.at(1));
        const QImage picture = readImage(args.at(2));
        if (shot.isNull() || picture.isNull())
            return fail("cannot read " + args.at(1) + " or " + args.at(2));
        const int mode = number(6);
        if (mode <= 0)
            return usage();
        return readTiles(shot, picture, number(3), number(4), number(5), mode);
    }
    if (command == "close" && args.size() == 2) {
        bool ok = false;
        const uint window = args.at(1).toUInt(&ok, 0);
        return ok ? requestClose(window) : usage();
    }
    return usage();
}
