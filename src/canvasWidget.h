/*
 * Shows one picture from a list beneath a grid of labelled tiles that a press uncovers. Each
 * change of picture first asks the window for a fitting size, then covers the tiles, then reports
 * the status.
 */
#ifndef CANVASWIDGET_H
#define CANVASWIDGET_H

#include <QImage>
#include <QList>
#include <QWidget>

class CanvasWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CanvasWidget(QWidget *parent = nullptr);
    ~CanvasWidget() override;

    void addImage(const QString &str);
    void setMode(int m);

public slots:
    void start();
    void coverMatrices();
    void clearMatrices();
    void next();
    void prev();

signals:
    void resizeRequest(int width, int height);
    void statusRequest(const QString &status);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool **currentMatrix() const;
    void fillMatrices(bool uncovered);
    void makeCurrent(const QString &status);

    QList<QImage> list;
    QImage actualImage;
    int mode;
    /* Indexed column first, then row; true means the tile is uncovered. */
    bool **matrix4;
    bool **matrix6;
    bool **matrix8;
    int currentIndex;
};

#endif
