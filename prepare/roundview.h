#ifndef ROUNDVIEW_H
#define ROUNDVIEW_H

#include <QListView>
#include <QStringList>

class RoundModel;

// The round as a grid of its photos, which the host puts in order by dragging them, and adds
// to by dropping files or folders on it.
class RoundView : public QListView
{
    Q_OBJECT

public:
    explicit RoundView(QWidget *parent = nullptr);

    void setRoundModel(RoundModel *model);
    RoundModel *roundModel() const { return m_model; }
    // The rows selected, in their order.
    QList<int> selectedRows() const;

signals:
    // Files or folders dropped, to go before the row, or at the end for -1.
    void pathsDropped(const QStringList &paths, int row);
    // The host asked to remove the photos selected.
    void removeRequested();

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool accepts(const QMimeData *data) const;
    // The row a drop at the point goes before, or -1 for the end.
    int rowBefore(const QPoint &point) const;

    RoundModel *m_model = nullptr;
};

#endif // ROUNDVIEW_H
