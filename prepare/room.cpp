#include "room.h"

#include "vepra.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <limits>

namespace {

// Generous, for a loaded machine: a window system that has not shown a window by then will not.
const int placementTimeout = 30000;

// The loop a measurement waits in, which Room::abandonMeasuring() ends.
QEventLoop *waitingLoop = nullptr;
bool abandoned = false;

// The window manager has framed, placed and sized a window by the time the window system
// shows it; on Wayland the toolkit shows it only once it has taken on the compositor's first
// configuration.
class ExposeWaiter : public QObject
{
public:
    explicit ExposeWaiter(QWindow *window)
        : m_window(window)
    {
        window->installEventFilter(this);
    }

    bool wait()
    {
        if (!abandoned && !m_window->isExposed()) {
            QTimer::singleShot(placementTimeout, &m_loop, &QEventLoop::quit);
            waitingLoop = &m_loop;
            m_loop.exec();
            waitingLoop = nullptr;
        }
        return !abandoned && m_window->isExposed();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && m_window->isExposed())
            m_loop.quit();
        return false;
    }

private:
    QWindow *m_window;
    QEventLoop m_loop;
};

// The game's own window, as it is built for a round; only the title says what it is here for,
// for the moment a taskbar may show it. Where the window system can, it stays unseen.
class MeasuredWindow : public Vepra
{
public:
    explicit MeasuredWindow(QScreen *screen)
    {
        setWindowTitle("vepra-prepare");
        setWindowOpacity(0);
        if (screen) {
            setScreen(screen);
            move(screen->availableGeometry().topLeft());
        }
    }

    bool showPlaced(Qt::WindowState state)
    {
        winId();
        ExposeWaiter waiter(windowHandle());
        setWindowState(state);
        show();
        if (!waiter.wait())
            return false;
        // What the window system sent along with the exposure is taken on too.
        QGuiApplication::sync();
        QCoreApplication::processEvents();
        return !abandoned;
    }

    QSize bars() const { return size() - centralWidget()->size(); }
    QSize frame() const { return frameGeometry().size() - size(); }
};

// The screen whose whole size a maximized frame of this size fills most closely: the toolkit
// cannot always tell on which output a Wayland compositor has put a window.
QScreen *screenFilled(const QSize &frame, QScreen *fallback)
{
    QScreen *filled = fallback;
    int leastSlack = std::numeric_limits<int>::max();
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        const QSize slack = screen->size() - frame;
        if (slack.width() >= 0 && slack.height() >= 0
            && slack.width() + slack.height() < leastSlack) {
            filled = screen;
            leastSlack = slack.width() + slack.height();
        }
    }
    return filled;
}

} // namespace

QScreen *Room::screenNamed(const QString &name)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (QScreen *screen : screens) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

QStringList Room::screenList()
{
    QStringList lines;
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        lines.append(QString("%1 %2x%3")
                             .arg(screen->name())
                             .arg(screen->size().width())
                             .arg(screen->size().height()));
    }
    return lines;
}

QSize Room::measure(QScreen *screen)
{
    abandoned = false;
    // During a round the game's window keeps its size; a window manager frames such a window
    // at most as heavily as a resizable one, and a maximized one often more lightly.
    QSize frame;
    {
        MeasuredWindow window(screen);
        if (!window.showPlaced(Qt::WindowNoState))
            return {};
        frame = window.frame();
    }

    MeasuredWindow window(screen);
    const QSize asked = window.size();
    if (!window.showPlaced(Qt::WindowMaximized))
        return {};
    QScreen *placedOn = window.screen();
    // Maximized, the frame covers what the desktop leaves to windows on that screen, without
    // its panels and docks. A window system without a window manager leaves the window as it
    // was asked for; then the whole screen is the windows'.
    QSize workArea = placedOn->availableGeometry().size();
    if (window.size() != asked) {
        workArea = window.frameGeometry().size();
        placedOn = screenFilled(workArea, placedOn);
    }
    const QSize room = workArea - frame - window.bars();
    if (!screen)
        return room;
    // Where the compositor chose another output, its desktop takes as much from this one.
    return room + screen->size() - placedOn->size();
}

void Room::abandonMeasuring()
{
    abandoned = true;
    if (waitingLoop)
        waitingLoop->quit();
}

QSize Room::onScreenOfSize(const QSize &screen)
{
    // The bars come from the layout alone, which the window need not be shown for.
    Vepra window;
    window.ensurePolished();
    window.layout()->activate();
    const QSize desktop(desktopMargins.left() + desktopMargins.right(),
                        desktopMargins.top() + desktopMargins.bottom());
    return screen - desktop - (window.size() - window.centralWidget()->size());
}
