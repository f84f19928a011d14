#ifndef VEPRATEST_H
#define VEPRATEST_H

#include "vepratestcore.h"

#include <QColor>
#include <QEvent>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

class CanvasWidget;
class QAction;
class QPushButton;
class QLabel;
class QWidget;
class Vepra;

// What the suites share about windows, widgets and dialogs.
namespace VepraTest {

// A new main window, shown; null if it was never exposed.
std::unique_ptr<Vepra> shownWindow();
// Shows the widget; false if it was never exposed.
bool showExposed(QWidget &widget);
CanvasWidget *canvasOf(const Vepra &window);
QLabel *statusLabelOf(const Vepra &window);
// The size that one recorded resizeRequest asked for.
QSize requestedSize(const QList<QVariant> &resizeRequest);
// The menu entry with this text, or null.
QAction *entryOf(const QWidget &window, const QString &text);
// The push button in the window that reads the text, its mnemonic's marker left out, or null.
QPushButton *buttonOf(const QWidget &window, const QString &text);
// Every menu entry in the order of the menus, as "Menu|Entry|Key" with the key as the menu
// shows it; separators are left out.
QStringList menuRows(const Vepra &window);

// What the widget paints, in a format that compares with a picture made by the tests.
QImage grabbed(QWidget &widget);
// What the widget paints when it shows no picture: its background alone.
QImage blank(const QWidget &widget);
// The colour the canvas shows inside its first tile, clear of the tile's outline and label:
// white while covered, the picture's once uncovered, the background without a picture.
QColor firstTileColor(CanvasWidget *canvas);
// What the widget's window holds in its backing store, as the screen shows it: device pixels
// with the window's device pixel ratio. The offscreen platform's own window grab copies
// only the window's logical size of it, a part of the window at any other ratio.
QImage backingStoreImage(const QWidget &widget);
// The device pixels of the image that lie wholly inside the logical rectangle, with the
// image's device pixel ratio; at a fractional ratio the pixels that the rectangle shares
// with its neighbours are left out.
QImage logicalArea(const QImage &image, const QRect &area);
// Sends a mouse button event at a position between pixels or far off the widget, as a
// touchpad or a scaled screen may report it; QTest's own clicks go to whole pixels only.
void pressAt(QWidget *widget, const QPointF &position, Qt::MouseButton button = Qt::LeftButton,
             QEvent::Type type = QEvent::MouseButtonPress);

// The shown main window that each test of a suite plays on, and its canvas: the suite shows a
// new one in init() and closes it in cleanup().
class WindowFixture
{
protected:
    // False if the window was never exposed.
    bool showWindow();
    void closeWindow();

    std::unique_ptr<Vepra> window;
    CanvasWidget *canvas = nullptr;
};

// Counts the paint events a widget receives, calling back on each if given something to
// call; a repaint() delivers one before it returns.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget, std::function<void()> painted = {});

    int count() const { return m_count; }
    void reset() { m_count = 0; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::function<void()> m_painted;
    int m_count = 0;
};

// Collects the addresses the program asks the desktop to open while it lives, in place of
// opening them.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    UrlCatcher();
    ~UrlCatcher() override;

    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls.append(url); }
};

// Answers every modal dialog that opens while it lives, from inside the dialog's own event
// loop, and closes any dialog the answer left open, so that no test can wait on one.
class ModalAnswerer : public QObject
{
public:
    explicit ModalAnswerer(std::function<void(QWidget *)> answer = {});

    QStringList titles() const { return m_titles; }

private:
    void poll();

    std::function<void(QWidget *)> m_answer;
    QStringList m_titles;
    QTimer m_timer;
};

// Runs the action, answering each modal dialog it opens; gives the dialogs' titles.
QStringList answering(const std::function<void(QWidget *)> &answer,
                      const std::function<void()> &action);

// Types the path into the file dialog's file name field and presses its accept button.
void typePathAndAccept(QWidget *modal, const QString &path);
// Selects the path in the file dialog, as a click in its list does, and accepts it; false if
// the dialog would not take it.
bool selectAndAccept(QWidget *modal, const QString &path);
// Triggers the window's menu entry and picks the path in the file dialog it opens; false if
// there is no such entry, no dialog opened or the dialog would not take the path.
bool choose(const QWidget &window, const QString &command, const QString &path);
// Presses the file dialog's Cancel button.
void cancel(QWidget *modal);

} // namespace VepraTest

#endif // VEPRATEST_H
