#include "vepratest.h"

#include "canvasWidget.h"
#include "vepra.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QtTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace VepraTest {

namespace {

const char sizeHintsWarning[] = "This plugin does not support propagateSizeHints()";

QtMessageHandler previousHandler = nullptr;

void sizeHintsDropper(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message != QLatin1String(sizeHintsWarning))
        previousHandler(type, context, message);
}

QPushButton *dialogButton(QWidget *modal, QDialogButtonBox::StandardButton which)
{
    auto *buttons = modal->findChild<QDialogButtonBox *>();
    return buttons ? buttons->button(which) : nullptr;
}

} // namespace

CanvasWidget *canvasOf(const Vepra &window)
{
    return window.findChild<CanvasWidget *>();
}

QLabel *statusLabelOf(const Vepra &window)
{
    return window.statusBar()->findChild<QLabel *>();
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

bool writePicture(const QString &path, const QSize &size, const QColor &color)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(color);
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    const bool writable = QImageWriter::supportedImageFormats().contains(suffix);
    return picture.save(path, writable ? suffix.constData() : "png");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void dropSizeHintWarnings()
{
    if (!previousHandler)
        previousHandler = qInstallMessageHandler(sizeHintsDropper);
}

void failOnOtherWarnings()
{
    QTest::failOnWarning(QRegularExpression(
            QString("^(?!%1$)").arg(QRegularExpression::escape(sizeHintsWarning))));
}

ScratchSettings::ScratchSettings()
    : m_previous(qgetenv("XDG_CONFIG_HOME")),
      m_hadPrevious(qEnvironmentVariableIsSet("XDG_CONFIG_HOME"))
{
    if (m_directory.isValid())
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_directory.path()));
}

ScratchSettings::~ScratchSettings()
{
    if (m_hadPrevious)
        qputenv("XDG_CONFIG_HOME", m_previous);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

PaintCounter::PaintCounter(QWidget *widget)
{
    widget->installEventFilter(this);
}

bool PaintCounter::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Paint)
        ++m_count;
    return false;
}

ModalAnswerer::ModalAnswerer(std::function<void(QWidget *)> answer)
    : m_answer(std::move(answer))
{
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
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
    QVERIFY(dialog);
    auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
    QVERIFY(edit);
    edit->setText(path);
    QPushButton *open = dialogButton(dialog, QDialogButtonBox::Open);
    QVERIFY(open && open->isEnabled());
    open->click();
}

void cancel(QWidget *modal)
{
    auto *dialog = qobject_cast<QFileDialog *>(modal);
    QVERIFY(dialog);
    QPushButton *cancelButton = dialogButton(dialog, QDialogButtonBox::Cancel);
    QVERIFY(cancelButton);
    cancelButton->click();
}

HangWatchdog::HangWatchdog(int seconds, const QStringList &fifos)
    : m_thread([this, seconds, fifos] { watch(seconds, fifos); })
{
}

HangWatchdog::~HangWatchdog()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
}

void HangWatchdog::setContext(const QString &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_context = text.toStdString();
}

bool HangWatchdog::hasFired() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fired;
}

bool HangWatchdog::waitForFinish(int seconds, std::unique_lock<std::mutex> &lock)
{
    return m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; });
}

void HangWatchdog::watch(int seconds, const QStringList &fifos)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (waitForFinish(seconds, lock))
        return;
    if (!fifos.isEmpty()) {
        m_fired = true;
        for (const QString &fifo : fifos) {
            const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        }
        if (waitForFinish(seconds, lock))
            return;
    }
    std::fprintf(stderr, "watchdog: hung in %s\n", m_context.c_str());
    std::abort();
}

} // namespace VepraTest
