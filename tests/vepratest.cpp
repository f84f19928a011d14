/*
 * Lets tests drive a real Vepra window: it finds widgets and menu entries, reads pixels, sends
 * mouse events and answers dialogs. A modal dialog holds up the call that opens it, so answering()
 * keeps a ModalAnswerer alive around the action, whose timer runs the answer from within the
 * dialog's event loop. choose() joins these steps, from the menu entry to the accepted path.
 * Lookups that find nothing return null, which callers have to check.
 */
#include "vepratest.h"

#include "canvasWidget.h"
#include "vepra.h"

#include <QAction>
#include <QApplication>
#include <QBackingStore>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QtMath>
#include <QtTest>

namespace VepraTest {

namespace {

QPushButton *dialogButton(QWidget *modal, QDialogButtonBox::StandardButton which)
{
    auto *buttons = modal->findChild<QDialogButtonBox *>();
    return buttons ? buttons->button(which) : nullptr;
}

} // namespace

std::unique_ptr<Vepra> shownWindow()
{
    auto window = std::make_unique<Vepra>();
    // A window that was not exposed is destroyed on return, as the pointer still owns it.
    return showExposed(*window) ? std::move(window) : nullptr;
}

bool showExposed(QWidget &widget)
{
    widget.show();
    return QTest::qWaitForWindowExposed(&widget);
}

CanvasWidget *canvasOf(const Vepra &window)
{
    return window.findChild<CanvasWidget *>();
}

QLabel *statusLabelOf(const Vepra &window)
{
    return window.statusBar()->findChild<QLabel *>();
}

QSize requestedSize(const QList<QVariant> &resizeRequest)
{
    return QSize(resizeRequest.at(0).toInt(), resizeRequest.at(1).toInt());
}

QAction *entryOf(const QWidget &window, const QString &text)
{
    const auto actions = window.findChildren<QAction *>();
    for (QAction *action : actions) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

QPushButton *buttonOf(const QWidget &window, const QString &text)
{
    const auto buttons = window.findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        // Every ampersand goes, so "&Open" is compared as "Open", and a doubled one standing for a
        // real ampersand disappears too.
        if (QString(button->text()).remove('&') == text)
            return button;
    }
    return nullptr;
}

QStringList menuRows(const Vepra &window)
{
    QStringList rows;
    const auto menus = window.menuBar()->actions();
    for (QAction *menuAction : menus) {
        // Each action in the menu bar must have a menu, since menu() is null for a plain action. A
        // submenu gives one row and is not entered.
        const auto entries = menuAction->menu()->actions();
        for (QAction *entry : entries) {
            if (entry->isSeparator())
                continue;
            rows.append(menuAction->text() + '|' + entry->text() + '|'
                        + entry->shortcut().toString(QKeySequence::NativeText));
        }
    }
    return rows;
}

QImage grabbed(QWidget &widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage blank(const QWidget &widget)
{
    QImage background(widget.size(), QImage::Format_RGB32);
    background.fill(widget.palette().color(QPalette::Window));
    return background;
}

QColor firstTileColor(CanvasWidget *canvas)
{
    return canvas->grab().toImage().pixelColor(2, 2);
}

QImage backingStoreImage(const QWidget &widget)
{
    QBackingStore *store = widget.window()->backingStore();
    QPaintDevice *device = store ? store->paintDevice() : nullptr;
    // The cast below is valid only for a backing store that paints into a QImage; for other kinds
    // the result is a null image.
    if (!device || device->devType() != QInternal::Image)
        return QImage();
    return static_cast<const QImage *>(device)->convertToFormat(QImage::Format_RGB32);
}

QImage logicalArea(const QImage &image, const QRect &area)
{
    const qreal ratio = image.devicePixelRatio();
    // Rounds inwards. At ratio 1.5, an area 3 wide from x = 1 spans 1.5 to 6 in device pixels, so
    // pixels 2 to 5 are taken; end lies one past the last of them.
    const QPoint topLeft(qCeil(area.left() * ratio), qCeil(area.top() * ratio));
    const QPoint end(qFloor((area.right() + 1) * ratio), qFloor((area.bottom() + 1) * ratio));
    QImage part = image.copy(QRect(topLeft, end - QPoint(1, 1)));
    part.setDevicePixelRatio(ratio);
    return part;
}

void pressAt(QWidget *widget, const QPointF &position, Qt::MouseButton button, QEvent::Type type)
{
    // Mapped by hand: positions far off the widget would overflow the toolkit's whole pixels.
    const QPointF global = widget->mapToGlobal(QPoint()).toPointF() + position;
    // The held buttons are those after the event, so a release reports none.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, position, global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

bool WindowFixture::showWindow()
{
    window = VepraTest::shownWindow();
    canvas = window ? canvasOf(*window) : nullptr;
    return canvas;
}

void WindowFixture::closeWindow()
{
    // The canvas is a child of the window and is destroyed with it, so its pointer must not be
    // kept.
    window.reset();
    canvas = nullptr;
}

PaintCounter::PaintCounter(QWidget *widget, std::function<void()> painted)
    : m_painted(std::move(painted))
{
    widget->installEventFilter(this);
}

bool PaintCounter::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Paint) {
        ++m_count;
        if (m_painted)
            m_painted();
    }
    // The filter sees the event before the widget does; false passes it on, so the widget still
    // paints.
    return false;
}

UrlCatcher::UrlCatcher()
{
    QDesktopServices::setUrlHandler("file", this, "open");
}

UrlCatcher::~UrlCatcher()
{
    QDesktopServices::unsetUrlHandler("file");
}

ModalAnswerer::ModalAnswerer(std::function<void(QWidget *)> answer)
    : m_answer(std::move(answer))
{
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
    // A zero interval fires whenever the event loop has dealt with its pending events, so dialogs
    // that open one after another are each answered.
    m_timer.start(0);
}

void ModalAnswerer::poll()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible())
        return;
    m_titles.append(modal->windowTitle());
    if (m_answer)
        m_answer(modal);
    if (auto *dialog = qobject_cast<QDialog *>(modal); dialog && dialog->isVisible())
        dialog->reject();
}

QStringList answering(const std::function<void(QWidget *)> &answer,
                      const std::function<void()> &action)
{
    const ModalAnswerer answerer(answer);
    action();
    return answerer.titles();
}

void typePathAndAccept(QWidget *modal, const QString &path)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    // A failed QVERIFY returns from this function only; the caller goes on.
    QVERIFY(dialog);
    auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(edit);
    edit->setText(path);
    QPushButton *open = dialogButton(dialog, QDialogButtonBox::Open);
    QVERIFY(open && open->isEnabled());
    open->click();
}

bool selectAndAccept(QWidget *modal, const QString &path)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    if (!dialog)
        return false;
    dialog->selectFile(path);
    // QFileDialog makes accept() protected while QDialog has it public. The call is virtual, so
    // the file dialog's own checks still run, and a path they refuse leaves it visible.
    static_cast<QDialog *>(dialog)->accept();
    return !dialog->isVisible();
}

bool choose(const QWidget &window, const QString &command, const QString &path)
{
    QAction *action = entryOf(window, command);
    if (!action)
        return false;
    bool taken = false;
    // With no dialog taken stays false; with several, the last one decides.
    answering([&](QWidget *modal) { taken = selectAndAccept(modal, path); },
              [action] { action->trigger(); });
    return taken;
}

void cancel(QWidget *modal)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    QVERIFY(dialog);
    QPushButton *cancelButton = dialogButton(dialog, QDialogButtonBox::Cancel);
    QVERIFY(cancelButton);
    cancelButton->click();
}

} // namespace VepraTest
