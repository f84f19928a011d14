// Helper for the scripted game on a real X server: makes the pictures, reads the canvas, its
// labels, which of a round's pictures it shows and where their colours lie back from window
// screenshots, closes a window the way a window manager does, tells a selection's owner, stands
// in for a desktop's panel and watches which windows a program shows.

#include "fixtures.h"
#include "vepratestcore.h"

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTextStream>

#include <xcb/xcb.h>

#include <algorithm>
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

// Measures the label of every tile of a covered canvas: one line per tile, row by row, "LABEL
// HEIGHT WIDTH LEFT RIGHT ABOVE BELOW", the size of the label's ink (its pixels darker than
// mid-grey inside the outline) and its distances from the tile's lines on each side, which are
// equal when it is centred.
int measureLabels(const QImage &shot, int top, int width, int height, int mode)
{
    if (top < 0 || shot.width() < width || shot.height() < top + height)
        return fail("the canvas does not fit in the screenshot");
    const QImage canvas = shot.copy(0, top, width, height);
    const int w = width / mode;
    const int h = height / mode;
    for (int j = 0; j < mode; ++j) {
        for (int i = 0; i < mode; ++i) {
            const QString label = QString(QChar(u'A' + i)) + QChar(u'1' + j);
            const QRect tile(i * w, j * h, w, h);
            if (!isBlack(canvas.pixel(tile.center().x(), tile.top()))
                || !isBlack(canvas.pixel(tile.left(), tile.center().y())))
                return fail(label + " is not a covered tile");
            QRect ink;
            for (int y = tile.top() + 1; y <= tile.bottom(); ++y) {
                for (int x = tile.left() + 1; x <= tile.right(); ++x) {
                    if (qGray(canvas.pixel(x, y)) < 128)
                        ink |= QRect(x, y, 1, 1);
                }
            }
            if (ink.isEmpty())
                return fail(label + " has no label");
            out() << label << ' ' << ink.height() << ' ' << ink.width() << ' '
                  << ink.left() - tile.left() << ' ' << tile.right() + 1 - ink.right() << ' '
                  << ink.top() - tile.top() << ' ' << tile.bottom() + 1 - ink.bottom() << Qt::endl;
        }
    }
    return 0;
}

// Which of the round's colours the uncovered canvas shows: the centre of every tile of the finest
// grid, which lies clear of the lines of every grid, must show the same one. Prints its index.
int shownColour(const QImage &shot, int top, int width, int height, int count)
{
    if (top < 0 || shot.width() < width || shot.height() < top + height)
        return fail("the canvas does not fit in the screenshot");
    int shown = -1;
    for (int j = 0; j < 8; ++j) {
        for (int i = 0; i < 8; ++i) {
            const QColor seen
                    = shot.pixelColor((2 * i + 1) * width / 16, top + (2 * j + 1) * height / 16);
            int index = 0;
            while (index < count && !VepraTest::similar(seen, VepraTest::roundColor(index)))
                ++index;
            if (index == count || (shown >= 0 && index != shown))
                return fail(QString("the canvas shows %1 at tile %2,%3")
                                    .arg(seen.name())
                                    .arg(i)
                                    .arg(j));
            shown = index;
        }
    }
    out() << shown << Qt::endl;
    return 0;
}

// Where the round's colours show in the screenshot: for each one found, its index, and the centre
// and size of the topmost patch of it, a line each, in reading order (rows of patches from the
// top, each from the left).
int findSwatches(const QImage &shot, int count)
{
    struct Swatch
    {
        int index;
        QRect area;
    };
    QList<Swatch> swatches;
    QList<bool> claimed(shot.width() * shot.height(), false);
    for (int index = 0; index < count; ++index) {
        const QColor colour = VepraTest::roundColor(index);
        const auto matches = [&](const QPoint &point) {
            return !claimed[point.y() * shot.width() + point.x()]
                    && VepraTest::similar(shot.pixelColor(point), colour);
        };
        for (int y = 0; y < shot.height(); ++y) {
            int x = 0;
            while (x < shot.width() && !matches(QPoint(x, y)))
                ++x;
            if (x == shot.width())
                continue;
            QRect area;
            QList<QPoint> pending{QPoint(x, y)};
            claimed[y * shot.width() + x] = true;
            while (!pending.isEmpty()) {
                const QPoint point = pending.takeLast();
                area |= QRect(point, QSize(1, 1));
                for (const QPoint step :
                     {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                    const QPoint next = point + step;
                    if (shot.rect().contains(next) && matches(next)) {
                        claimed[next.y() * shot.width() + next.x()] = true;
                        pending.append(next);
                    }
                }
            }
            // A patch, not a few pixels of a label's edge.
            if (area.width() >= 16 && area.height() >= 16) {
                swatches.append({index, area});
                break;
            }
        }
    }
    std::sort(swatches.begin(), swatches.end(),
              [](const Swatch &a, const Swatch &b) { return a.area.top() < b.area.top(); });
    for (int first = 0; first < swatches.size();) {
        int end = first + 1;
        while (end < swatches.size()
               && swatches.at(end).area.top() <= swatches.at(first).area.bottom())
            ++end;
        std::sort(swatches.begin() + first, swatches.begin() + end,
                  [](const Swatch &a, const Swatch &b) { return a.area.left() < b.area.left(); });
        first = end;
    }
    for (const Swatch &swatch : swatches)
        out() << swatch.index << ' ' << swatch.area.center().x() << ' ' << swatch.area.center().y()
              << ' ' << swatch.area.width() << ' ' << swatch.area.height() << Qt::endl;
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

// Prints the window that owns the selection with the given name, 0 for none.
int selectionOwner(const QByteArray &name)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return fail("cannot connect to the X server");
    }
    xcb_get_selection_owner_reply_t *reply = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom(connection, name)), nullptr);
    const xcb_window_t owner = reply ? reply->owner : xcb_window_t(XCB_NONE);
    std::free(reply);
    xcb_disconnect(connection);
    out() << owner << Qt::endl;
    return 0;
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

// A dock along the top of the screen, as a desktop's panel is: window managers keep maximized
// windows off the strut it reserves. Stays until the display goes.
int panel(const QRect &area)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return fail("cannot connect to the X server");
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    const uint32_t background = 0x404040;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, area.x(), area.y(),
                      area.width(), area.height(), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL, &background);
    const xcb_atom_t dock = atom(connection, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &dock);
    // Left, right, top and bottom, then where along each edge.
    const uint32_t strut[12] = {0,
                                0,
                                uint32_t(area.bottom() + 1),
                                0,
                                0,
                                0,
                                0,
                                0,
                                uint32_t(area.left()),
                                uint32_t(area.right()),
                                0,
                                0};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        atom(connection, "_NET_WM_STRUT_PARTIAL"), XCB_ATOM_CARDINAL, 32, 12,
                        strut);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        atom(connection, "_NET_WM_STRUT"), XCB_ATOM_CARDINAL, 32, 4, strut);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    while (xcb_generic_event_t *event = xcb_wait_for_event(connection))
        std::free(event);
    xcb_disconnect(connection);
    return 0;
}

// Runs the program to its end and prints a line for each window mapped on the screen meanwhile;
// ends with the program's exit status.
int watchMaps(const QString &program, const QStringList &arguments)
{
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return fail("cannot connect to the X server");
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    // A round trip: the server reports from here on, and after the run everything up to its end.
    const auto roundTrip = [connection] {
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    };
    roundTrip();

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    process.waitForFinished(-1);
    roundTrip();
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
        if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) {
            const auto *map = reinterpret_cast<xcb_map_notify_event_t *>(event);
            out() << "mapped " << Qt::hex << Qt::showbase << map->window << Qt::dec
                  << Qt::noshowbase << Qt::endl;
        }
        std::free(event);
    }
    xcb_disconnect(connection);
    if (process.exitStatus() != QProcess::NormalExit)
        return fail(program + " did not end normally: " + process.errorString());
    return process.exitCode();
}

int usage()
{
    return fail("usage:\n"
                "  e2ehelper picture FILE WIDTH HEIGHT VARIANT\n"
                "  e2ehelper landscape FILE WIDTH HEIGHT\n"
                "  e2ehelper colour FILE WIDTH HEIGHT INDEX\n"
                "  e2ehelper canvas SCREENSHOT WIDTH HEIGHT\n"
                "  e2ehelper tiles SCREENSHOT PICTURE TOP WIDTH HEIGHT MODE\n"
                "  e2ehelper labels SCREENSHOT TOP WIDTH HEIGHT MODE\n"
                "  e2ehelper shown SCREENSHOT TOP WIDTH HEIGHT COUNT\n"
                "  e2ehelper swatches SCREENSHOT COUNT\n"
                "  e2ehelper close WINDOW\n"
                "  e2ehelper owner SELECTION\n"
                "  e2ehelper panel X Y WIDTH HEIGHT\n"
                "  e2ehelper mapped PROGRAM [ARGUMENT...]");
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

    if ((command == "picture" && args.size() == 5)
        || (command == "landscape" && args.size() == 4)) {
        const QSize size(number(2), number(3));
        const QImage image = command == "picture"
                ? VepraTest::makePicture(size, VepraTest::Pattern::PhotoLike, number(4))
                : VepraTest::makePicture(size, VepraTest::Pattern::Landscape);
        return VepraTest::writePicture(args.at(1), image, 92) ? 0
                                                              : fail("cannot write " + args.at(1));
    }
    if (command == "colour" && args.size() == 5) {
        return VepraTest::writePicture(args.at(1), QSize(number(2), number(3)),
                                       VepraTest::roundColor(number(4)))
                ? 0
                : fail("cannot write " + args.at(1));
    }
    if (command == "shown" && args.size() == 6) {
        const QImage shot = readImage(args.at(1));
        if (shot.isNull())
            return fail("cannot read " + args.at(1));
        return shownColour(shot, number(2), number(3), number(4), number(5));
    }
    if (command == "swatches" && args.size() == 3) {
        const QImage shot = readImage(args.at(1));
        if (shot.isNull())
            return fail("cannot read " + args.at(1));
        return findSwatches(shot, number(2));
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
    if (command == "labels" && args.size() == 6) {
        const QImage shot = readImage(args.at(1));
        if (shot.isNull())
            return fail("cannot read " + args.at(1));
        const int mode = number(5);
        if (mode <= 0)
            return usage();
        return measureLabels(shot, number(2), number(3), number(4), mode);
    }
    if (command == "close" && args.size() == 2) {
        bool ok = false;
        const uint window = args.at(1).toUInt(&ok, 0);
        return ok ? requestClose(window) : usage();
    }
    if (command == "owner" && args.size() == 2)
        return selectionOwner(args.at(1).toLatin1());
    if (command == "panel" && args.size() == 5)
        return panel(QRect(number(1), number(2), number(3), number(4)));
    if (command == "mapped" && args.size() >= 2)
        return watchMaps(args.at(1), args.mid(2));
    return usage();
}
