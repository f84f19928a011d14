#include "room.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>

namespace {

const int exposeTimeout = 5000;

// The window manager has framed a window by the time it shows it.
class ExposeWaiter : public QObject
{
public:
    explicit ExposeWaiter(QWindow *window)
        : m_window(window)
    {
        window->installEventFilter(this);
    }

    void wait()
    {
        if (m_window->isExposed())
            return;
        QTimer::singleShot(exposeTimeout, &m_loop, &QEventLoop::quit);
        m_loop.exec();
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

} // namespace

bool Room::displayAvailable()
{
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")
            || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

QSize Room::measure()
{
    // A window built as the game builds its own: these menus and this label set the height of
    // its bars in the style and font of this desktop.
    QMainWindow window;
    for (const char *title : {"File", "Game", "Grid"})
        window.menuBar()->addMenu(title);
    window.setCentralWidget(new QWidget);
    window.statusBar()->addWidget(new QLabel("Ready."));
    // Only the frame needs to be on the screen; where the window system can, it stays unseen.
    window.setWindowOpacity(0);
    window.winId();
    ExposeWaiter waiter(window.windowHandle());
    window.show();
    waiter.wait();

    const QSize frame = window.frameGeometry().size() - window.size();
    const QSize bars = window.size() - window.centralWidget()->size();
    return QGuiApplication::primaryScreen()->availableGeometry().size() - frame - bars;
}
