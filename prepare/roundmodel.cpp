/*
 * Keeps the photos of a round as a flat list for Qt's item views, while their thumbnails are
 * loaded separately. insertPictures() shows the rows at once and gives each path to the loader
 * under its own key; thumbnailLoaded() finds the row again by that key, since rows may have moved
 * or gone by then. m_pending counts the photos still without a result, so insertion, removal and
 * arrival each adjust it. A photo that cannot be used stays in the list with its refusal but takes
 * no number and is left out of pictures(). Numbers are worked out from the order, so changes to it
 * end in numbersChanged().
 */
#include "roundmodel.h"

#include "filename.h"
#include "pictureloader.h"

#include <QApplication>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QPainter>
#include <QRandomGenerator>
#include <QSet>
#include <QStyle>
#include <QThread>

#include <algorithm>

namespace {

QPixmap placeholder(bool refused)
{
    QPixmap pixmap(RoundModel::thumbnailSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // drawRect() with a one-pixel pen reaches one pixel past the rectangle's size, so without this
    // the right and bottom edges would fall outside the pixmap.
    const QRect frame = pixmap.rect().adjusted(0, 0, -1, -1);
    painter.setPen(QPen(Qt::gray, 1, Qt::DashLine));
    painter.drawRect(frame);
    if (refused) {
        const QIcon icon = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
        const QSize size(48, 48);
        // Half the icon's size, 24 by 24, is taken from the centre to get its top left corner.
        icon.paint(&painter, QRect(frame.center() - QPoint(size.width(), size.height()) / 2, size));
    }
    return pixmap;
}

} // namespace

const char RoundModel::rowsFormat[] = "application/x-vepra-round-rows";

// The loader is a child of the model and is deleted with it.
RoundModel::RoundModel(MemoryBudget *budget, QObject *parent)
    : QAbstractListModel(parent),
      m_loader(new PictureLoader(budget, QThread::idealThreadCount(), this))
{
    connect(m_loader, &PictureLoader::loaded, this, &RoundModel::thumbnailLoaded);
}

RoundModel::~RoundModel() = default;

int RoundModel::rowCount(const QModelIndex &parent) const
{
    // Only the invalid root index has rows; an item has no children.
    return parent.isValid() ? 0 : int(m_photos.size());
}

QVariant RoundModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_photos.size())
        return {};
    const Photo &photo = m_photos.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QString("%1\n%2").arg(photo.refusal.isEmpty() ? numberOf(index.row())
                                                             : "Cannot be used: " + photo.refusal,
                                     photo.name);
    case Qt::DecorationRole: {
        // Made at first use, because a QPixmap needs the application object to exist. Both are
        // then shared by all rows.
        static const QPixmap pending = placeholder(false);
        static const QPixmap refused = placeholder(true);
        if (!photo.refusal.isEmpty())
            return refused;
        return photo.loaded ? photo.thumbnail : pending;
    }
    case Qt::ToolTipRole:
        return photo.refusal.isEmpty() ? FileName::printable(photo.path)
                                       : FileName::printable(photo.path) + '\n' + photo.refusal;
    case NumberRole:
        return photo.refusal.isEmpty() ? numberOf(index.row()) : QString();
    case RefusalRole:
        return photo.refusal;
    case LoadedRole:
        return photo.loaded;
    // The path as raw bytes, fit for opening the file, unlike the printable form in the tooltip.
    case PathRole:
        return photo.path;
    default:
        return {};
    }
}

// Items can be dragged but take no drops. Only the invalid index does, which stands for the space
// between and around items, so a drop gives a position and never lands on a picture.
Qt::ItemFlags RoundModel::flags(const QModelIndex &index) const
{
    const Qt::ItemFlags flags = QAbstractListModel::flags(index);
    return index.isValid() ? flags | Qt::ItemIsDragEnabled : flags | Qt::ItemIsDropEnabled;
}

bool RoundModel::removeRows(int row, int count, const QModelIndex &parent)
{
    if (parent.isValid() || row < 0 || count <= 0 || row + count > m_photos.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    // A removed photo's result may still arrive, but thumbnailLoaded() then finds no row and
    // returns before counting. Its share of m_pending has to come off here, while the photo can
    // still be looked up.
    for (int i = row; i < row + count; ++i) {
        if (!m_photos.at(i).loaded)
            --m_pending;
    }
    m_photos.remove(row, count);
    endRemoveRows();
    numbersChanged();
    // Taking away the last photo still waiting can complete the loading just as a result does.
    if (isLoaded())
        emit loadedAll();
    return true;
}

QStringList RoundModel::mimeTypes() const
{
    // File lists are named for drops from outside, though mimeData() writes only the rows format.
    return {rowsFormat, "text/uri-list"};
}

QMimeData *RoundModel::mimeData(const QModelIndexList &indexes) const
{
    QList<int> rows;
    for (const QModelIndex &index : indexes)
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    // The model's address goes first so that draggedRows() can turn away rows of another model,
    // whose numbers mean nothing here.
    stream << quintptr(this) << rows;
    auto *data = new QMimeData;
    data->setData(rowsFormat, bytes);
    return data;
}

Qt::DropActions RoundModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

// Gives the number of photos really added: with a.jpg in the list, the paths a.jpg, b.jpg and
// b.jpg add one.
int RoundModel::insertPictures(const QByteArrayList &paths, int row)
{
    QSet<QByteArray> known;
    for (const Photo &photo : std::as_const(m_photos))
        known.insert(photo.path);
    QList<Photo> added;
    for (const QByteArray &path : paths) {
        if (known.contains(path))
            continue;
        known.insert(path);
        // Keys only count up, so a late result for a removed photo cannot reach the same path
        // added again.
        added.append({m_nextKey++, path, FileName::printable(FileName::baseName(path)), QPixmap(),
                      QString()});
    }
    if (added.isEmpty())
        return 0;
    if (row < 0 || row > m_photos.size())
        row = int(m_photos.size());
    beginInsertRows(QModelIndex(), row, row + int(added.size()) - 1);
    for (int i = 0; i < added.size(); ++i)
        m_photos.insert(row + i, added.at(i));
    // Raised before any loading starts, as each result lowers it by one.
    m_pending += int(added.size());
    endInsertRows();
    numbersChanged();

    // scaled() alone would also enlarge. With a thumbnail size of 160x160, 4000x3000 would become
    // 160x120, while 40x30 would first grow to 160x120 and then be bounded back to 40x30.
    const auto chooser = [](const QSize &upright) {
        return upright.scaled(thumbnailSize, Qt::KeepAspectRatio).boundedTo(upright);
    };
    // Formats that tell their size only once decoded come whole.
    const auto finish = [](const QImage &image) {
        if (image.width() <= thumbnailSize.width() && image.height() <= thumbnailSize.height())
            return image;
        return image.scaled(thumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    };
    // Comes after endInsertRows(), so rowOf() can find each key however soon its result arrives.
    for (const Photo &photo : std::as_const(added))
        m_loader->load(photo.key, photo.path, chooser, finish);
    return int(added.size());
}

// The target counts in the order at the time of the call, from 0 to the number of rows; a value
// outside that range means the end.
void RoundModel::moveRows(QList<int> rows, int before)
{
    std::sort(rows.begin(), rows.end());
    // A row given twice would otherwise be moved twice, the second time with another photo in its
    // place.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    rows.removeIf([this](int row) { return row < 0 || row >= m_photos.size(); });
    if (rows.isEmpty())
        return;
    if (before < 0 || before > m_photos.size())
        before = int(m_photos.size());
    // Those before the target go one by one to just before it, those after it one by one to
    // just after the ones moved already, so that the moved keep their order.
    int target = before;
    for (int i = int(rows.size()) - 1; i >= 0 && rows.at(i) < before; --i) {
        const int row = rows.at(i);
        // Qt refuses a move to just before or just after the row itself. beginMoveRows() counts
        // the target with the row still in place, while QList::move() wants the final position,
        // hence one less there.
        if (row + 1 != target) {
            beginMoveRows(QModelIndex(), row, row, QModelIndex(), target);
            m_photos.move(row, target - 1);
            endMoveRows();
        }
        --target;
    }
    target = before;
    for (const int row : std::as_const(rows)) {
        if (row < before)
            continue;
        // Moving up, the places above the row do not shift, so both calls take the same number.
        if (row != target) {
            beginMoveRows(QModelIndex(), row, row, QModelIndex(), target);
            m_photos.move(row, target);
            endMoveRows();
        }
        ++target;
    }
    numbersChanged();
}

QList<int> RoundModel::draggedRows(const QMimeData *data) const
{
    if (!data->hasFormat(rowsFormat))
        return {};
    QDataStream stream(data->data(rowsFormat));
    quintptr model = 0;
    QList<int> rows;
    stream >> model >> rows;
    // Data that is cut short or comes from another model gives no rows.
    if (stream.status() != QDataStream::Ok || model != quintptr(this))
        return {};
    return rows;
}

// Reordering everything is announced as a layout change. Views hold persistent indexes, for the
// selection for example, and these have to follow their photos; the keys remember which photo each
// pointed to.
void RoundModel::shuffle()
{
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    QList<quint64> keys;
    for (const QModelIndex &index : before)
        keys.append(m_photos.at(index.row()).key);
    std::shuffle(m_photos.begin(), m_photos.end(), *QRandomGenerator::global());
    QModelIndexList after;
    // One new index for each old one, in the same order, since changePersistentIndexList() pairs
    // them by position.
    for (const quint64 key : std::as_const(keys))
        after.append(index(rowOf(key)));
    changePersistentIndexList(before, after);
    emit layoutChanged();
    numbersChanged();
}

// Photos still loading are included, as a refusal is only known once their result has come.
QByteArrayList RoundModel::pictures() const
{
    QByteArrayList paths;
    for (const Photo &photo : m_photos) {
        if (photo.refusal.isEmpty())
            paths.append(photo.path);
    }
    return paths;
}

int RoundModel::usableCount() const
{
    return int(std::count_if(m_photos.begin(), m_photos.end(),
                             [](const Photo &photo) { return photo.refusal.isEmpty(); }));
}

QStringList RoundModel::refusals() const
{
    QStringList lines;
    for (const Photo &photo : m_photos) {
        if (!photo.refusal.isEmpty())
            lines.append(QString("%1: %2").arg(FileName::printable(photo.path), photo.refusal));
    }
    return lines;
}

void RoundModel::thumbnailLoaded(quint64 key, const QImage &image, const QString &error)
{
    const int row = rowOf(key);
    // Removed meanwhile.
    if (row < 0)
        return;
    Photo &photo = m_photos[row];
    // Set on failure too: it means that a result has come, not that there is a thumbnail.
    photo.loaded = true;
    --m_pending;
    if (image.isNull()) {
        photo.refusal = error;
        // One usable photo fewer changes the total in each label and the numbers after this row,
        // so one row's signal would not do.
        numbersChanged();
    } else {
        photo.thumbnail = QPixmap::fromImage(image);
        emit dataChanged(index(row), index(row), {Qt::DecorationRole, LoadedRole});
    }
    if (isLoaded())
        emit loadedAll();
}

int RoundModel::rowOf(quint64 key) const
{
    const auto found = std::find_if(m_photos.begin(), m_photos.end(),
                                    [key](const Photo &photo) { return photo.key == key; });
    return found == m_photos.end() ? -1 : int(found - m_photos.begin());
}

// Counts the usable photos up to and including the row. With a refused photo between two usable
// ones, row 2 gives "Image 2/2". Callers check for a refusal first, since a refused row would
// repeat the number before it.
QString RoundModel::numberOf(int row) const
{
    const int number
            = int(std::count_if(m_photos.begin(), m_photos.begin() + row + 1,
                                [](const Photo &photo) { return photo.refusal.isEmpty(); }));
    return QString("Image %1/%2").arg(number).arg(usableCount());
}

void RoundModel::numbersChanged()
{
    // An empty list has no valid index to name. Leaving out the roles tells views that any of them
    // may have changed.
    if (!m_photos.isEmpty())
        emit dataChanged(index(0), index(int(m_photos.size()) - 1));
}
