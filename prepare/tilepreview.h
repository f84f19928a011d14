#ifndef TILEPREVIEW_H
#define TILEPREVIEW_H

#include <QByteArray>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>

class CanvasWidget;
class MemoryBudget;
class PictureLoader;
class QButtonGroup;
class QLabel;

// A photo as the game will show it on the chosen screen: fitted and trimmed as the round's
// copy is, under the game's own canvas with its tiles and their labels, which are drawn over
// it translucent so that the host sees which tiles hold what gives the photo away.
class TilePreview : public QWidget
{
    Q_OBJECT

public:
    explicit TilePreview(MemoryBudget *budget, QWidget *parent = nullptr);
    ~TilePreview() override;

    // The canvas's room on the chosen screen, and whether smaller photos are enlarged.
    void setRoom(const QSize &room, bool enlarge);
    // Shows the photo at this path; an empty one shows nothing.
    void showPhoto(const QByteArray &path);
    // 4, 6 or 8 tiles a side, as the game's grid entries choose.
    void setMode(int mode);
    int mode() const { return m_mode; }
    // Whether the photo asked for is shown.
    bool isShowing() const { return m_canvas != nullptr; }
    // Why it cannot be, or what size it is shown at.
    QString message() const;

signals:
    // The photo asked for is shown, or cannot be.
    void shown();

private:
    class Area;

    void loaded(quint64 key, const QImage &image, const QString &error);
    void drawTiles();
    void reload();
    QString scratchFile(quint64 key) const;

    PictureLoader *m_loader;
    Area *m_area;
    QButtonGroup *m_modes;
    QLabel *m_message;
    QTemporaryDir m_scratch;
    std::unique_ptr<CanvasWidget> m_canvas;
    QByteArray m_path;
    QSize m_room;
    bool m_enlarge = false;
    int m_mode = 8;
    quint64 m_request = 0;
    QImage m_picture;
};

#endif // TILEPREVIEW_H
