/*
 * Shows one photo with the game's tiles laid over it. A new path or room goes through reload(),
 * which has the loader fit the photo and write it to a numbered scratch file; loaded() then feeds
 * that file to a CanvasWidget outside the layout, and drawTiles() grabs the canvas as a pixmap for
 * Area to paint. Results bearing an older number are dropped. A change of mode needs no reload,
 * only a new grab.
 */
#include "tilepreview.h"

#include "canvasWidget.h"
#include "filename.h"
#include "picturefit.h"
#include "pictureloader.h"

#include <QButtonGroup>
#include <QFile>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// How strongly the tiles cover the photo beneath them.
const qreal tileOpacity = 0.6;

// The picture fitted to the room and trimmed as its copy in the round is; null when a side
// is shorter than a step.
QImage fitted(const QImage &image, const PictureFit &fit)
{
    const QSize scaled = fit.scaledSize(image.size());
    // An image already at the scaled size skips the smoothing, so its pixels stay as they are.
    const QImage shown = image.size() == scaled
            ? image
            : image.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QRect kept = PictureFit::trimmed(shown.size());
    return kept.isEmpty() ? QImage() : shown.copy(kept);
}

} // namespace

// The photo as large as the room beside the grid choice leaves it, in its shape, the tiles
// over it.
class TilePreview::Area : public QWidget
{
public:
    // A null picture blanks the area, as paintEvent() then draws nothing.
    void show(const QImage &picture, const QPixmap &tiles)
    {
        m_picture = picture;
        m_tiles = tiles;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        Q_UNUSED(event);
        if (m_picture.isNull())
            return;
        // A 1600x900 picture in an area of 400x180 becomes 320x180, with 40 pixels free on either
        // side; spare height is left at the bottom.
        const QSize shown = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - shown.width()) / 2, 0), shown);
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(target, m_picture);
        painter.setOpacity(tileOpacity);
        // Drawn into the same rectangle as the photo, so that each tile lies over the part it
        // covers in the game.
        painter.drawPixmap(target, m_tiles);
    }

private:
    QImage m_picture;
    QPixmap m_tiles;
};

TilePreview::TilePreview(MemoryBudget *budget, QWidget *parent)
    : QWidget(parent),
      m_loader(new PictureLoader(budget, 1, this)),
      m_area(new Area),
      m_modes(new QButtonGroup(this)),
      m_message(new QLabel)
{
    setObjectName("tilePreview");
    connect(m_loader, &PictureLoader::loaded, this, &TilePreview::loaded);
    auto *modes = new QVBoxLayout;
    for (const int mode : {4, 6, 8}) {
        auto *button = new QRadioButton(QString("%1x%1").arg(mode));
        button->setChecked(mode == m_mode);
        // The mode serves as the button's id, so idClicked hands setMode() the number of tiles
        // directly.
        m_modes->addButton(button, mode);
        modes->addWidget(button);
    }
    // idClicked comes from the user's clicks and not from setChecked(), so setMode() can check a
    // button without being called again.
    connect(m_modes, &QButtonGroup::idClicked, this, &TilePreview::setMode);
    m_message->setWordWrap(true);
    m_message->setMinimumWidth(fontMetrics().averageCharWidth() * 20);
    modes->addWidget(m_message);
    modes->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_area, 1);
    layout->addLayout(modes);
    setMinimumHeight(fontMetrics().lineSpacing() * 12);
}

// Defined here, where CanvasWidget is a complete type, as the unique_ptr needs to delete it; the
// header only declares it.
TilePreview::~TilePreview() = default;

void TilePreview::setRoom(const QSize &room, bool enlarge)
{
    if (room == m_room && enlarge == m_enlarge)
        return;
    m_room = room;
    m_enlarge = enlarge;
    reload();
}

void TilePreview::showPhoto(const QByteArray &path)
{
    if (path == m_path)
        return;
    m_path = path;
    reload();
}

void TilePreview::setMode(int mode)
{
    m_mode = mode;
    if (QAbstractButton *button = m_modes->button(mode))
        button->setChecked(true);
    // Without a canvas the mode is just remembered, and loaded() applies it to the next one.
    if (m_canvas) {
        m_canvas->setMode(mode);
        drawTiles();
    }
}

void TilePreview::reload()
{
    m_loader->clear();
    // Makes isShowing() false until the new photo has arrived.
    m_canvas.reset();
    m_message->clear();
    m_area->show(QImage(), QPixmap());
    if (m_path.isEmpty() || !m_room.isValid())
        return;
    const PictureFit fit(m_room, m_enlarge);
    // A number of its own for each request keeps a late result from overwriting the file of a
    // newer one.
    const QString file = scratchFile(++m_request);
    m_loader->load(
            m_request, m_path, [fit](const QSize &upright) { return fit.scaledSize(upright); },
            [fit, file](const QImage &image) {
                const QImage picture = fitted(image, fit);
                // The canvas reads its pictures from files, as the game loads them; a PNG
                // written without compressing keeps every pixel and is quick to write.
                QImageWriter writer(file, "png");
                writer.setQuality(100);
                // Null when a side is too short or the file could not be written, so loaded()
                // builds a canvas only for a file that was written.
                return picture.isNull() || writer.write(picture) ? picture : QImage();
            });
}

void TilePreview::loaded(quint64 key, const QImage &image, const QString &error)
{
    const QString file = scratchFile(key);
    // The photo or room has changed since this was asked for; its file is still there and has to
    // go.
    if (key != m_request) {
        QFile::remove(file);
        return;
    }
    if (image.isNull()) {
        m_message->setText(QString("Cannot be shown: %1.").arg(error));
        emit shown();
        return;
    }
    // The game's own canvas, shown the picture as the game is shown the round's copy.
    m_canvas = std::make_unique<CanvasWidget>();
    // Connected before the canvas gets its picture, so that no request for a size is missed. No
    // window resizes this canvas, and its size decides that of the grab.
    connect(m_canvas.get(), &CanvasWidget::resizeRequest, m_canvas.get(),
            [this](int width, int height) { m_canvas->resize(width, height); });
    m_canvas->addImage(file);
    // Relies on addImage() having read the file by the time it returns.
    QFile::remove(file);
    m_canvas->setMode(m_mode);
    m_canvas->start();
    m_picture = image;
    m_message->setText(
            QString("%1x%2 pixels on the screen")
                    .arg(QString::number(image.width()), QString::number(image.height())));
    // Comes after m_picture is set, which it paints, and before shown(), so that listeners find
    // the preview finished.
    drawTiles();
    emit shown();
}

void TilePreview::drawTiles()
{
    // Needs a canvas: setMode() tests for one and loaded() has just made it. grab() renders a
    // widget even while it is hidden.
    m_area->show(m_picture, m_canvas->grab());
}

QString TilePreview::scratchFile(quint64 key) const
{
    // The path follows from the key alone, so loaded() finds the file reload() named: key 3 gives
    // shown-3.png.
    return m_scratch.filePath(QString("shown-%1.png").arg(key));
}

QString TilePreview::message() const
{
    return m_message->text();
}
