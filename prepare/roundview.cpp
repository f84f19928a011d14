/*
 * Shows the round as a wrapped grid of photos and turns drags, drops and keys into changes of
 * order or requests. A drag started here carries the model's own row data; on the drop the model
 * is asked first whether the rows are its own, and moves them if so. Dropped local files and the
 * delete keys are only signalled, and whoever listens acts on them. Until setRoundModel() is
 * called, drags and drops are refused.
 */
#include "roundview.h"

#include "roundmodel.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

RoundView::RoundView(QWidget *parent)
    : QListView(parent)
{
    setViewMode(QListView::IconMode);
    // The grid reflows as the window is sized; the order is the model's, never a place.
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setWordWrap(true);
    setUniformItemSizes(true);
    setIconSize(RoundModel::thumbnailSize);
    // Room for the text grows with the font: at a line spacing of 16 a cell is 160 + 48 by 120 +
    // 48 + 8, so 208 by 176.
    const int line = fontMetrics().lineSpacing();
    setGridSize(RoundModel::thumbnailSize + QSize(3 * line, 3 * line + line / 2));
    setSpacing(line / 2);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragEnabled(true);
    setAcceptDrops(true);
    // Drags reach the viewport, which passes on to the window what it does not accept.
    viewport()->setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
}

void RoundView::setRoundModel(RoundModel *model)
{
    m_model = model;
    setModel(model);
}

QList<int> RoundView::selectedRows() const
{
    // The selection model lists indexes in no promised order, hence the sort; before a model is
    // set there is no selection model, and the list is empty.
    QList<int> rows;
    const QModelIndexList indexes
            = selectionModel() ? selectionModel()->selectedIndexes() : QModelIndexList();
    for (const QModelIndex &index : indexes)
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void RoundView::startDrag(Qt::DropActions supportedActions)
{
    Q_UNUSED(supportedActions);
    const QModelIndexList indexes = selectionModel()->selectedIndexes();
    if (indexes.isEmpty() || !m_model)
        return;
    auto *drag = new QDrag(this);
    drag->setMimeData(m_model->mimeData(indexes));
    const QModelIndex first = currentIndex().isValid() ? currentIndex() : indexes.first();
    drag->setPixmap(first.data(Qt::DecorationRole).value<QPixmap>());
    // The drop itself moves the rows: nothing is removed here afterwards.
    drag->exec(Qt::MoveAction);
}

void RoundView::dragEnterEvent(QDragEnterEvent *event)
{
    if (accepts(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void RoundView::dragMoveEvent(QDragMoveEvent *event)
{
    // Scrolls near the edges and shows where the drop goes.
    QListView::dragMoveEvent(event);
    if (accepts(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void RoundView::dropEvent(QDropEvent *event)
{
    const int row = rowBefore(event->position().toPoint());
    if (!m_model || !accepts(event->mimeData())) {
        event->ignore();
        return;
    }
    // Rows of this model are looked for first; only a drag without them is read as files, and its
    // URLs that are not local are dropped.
    const QList<int> rows = m_model->draggedRows(event->mimeData());
    if (!rows.isEmpty()) {
        m_model->moveRows(rows, row);
    } else {
        QStringList paths;
        const QList<QUrl> urls = event->mimeData()->urls();
        for (const QUrl &url : urls) {
            if (url.isLocalFile())
                paths.append(url.toLocalFile());
        }
        emit pathsDropped(paths, row);
    }
    // Reported as a copy, since a source told of a move may delete its originals, here the host's
    // files.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // The base class's handler is not called, so its scrolling, drag state and drop indicator are
    // ended here.
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

void RoundView::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace) {
        emit removeRequested();
        return;
    }
    QListView::keyPressEvent(event);
}

bool RoundView::accepts(const QMimeData *data) const
{
    return m_model && (!m_model->draggedRows(data).isEmpty() || data->hasUrls());
}

int RoundView::rowBefore(const QPoint &point) const
{
    const QModelIndex index = indexAt(point);
    if (!index.isValid())
        return -1;
    // On the right half of a photo the drop goes after it.
    const QRect rect = visualRect(index);
    // With a photo of row 4 centred at x 300, a drop at 300 gives 4 and one at 301 gives 5.
    return point.x() > rect.center().x() ? index.row() + 1 : index.row();
}
