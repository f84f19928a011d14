#ifndef ROUNDMODEL_H
#define ROUNDMODEL_H

#include <QAbstractListModel>
#include <QByteArray>
#include <QByteArrayList>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>

class MemoryBudget;
class PictureLoader;

// The photos of the round in the order the game will show them, each with a small copy read
// as it comes and the number the game's status bar will give it. A photo that cannot be used
// says why and takes no number, so that the round has no gaps.
class RoundModel : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role {
        // "Image 3/26", or nothing for a photo that cannot be used.
        NumberRole = Qt::UserRole + 1,
        // Why the photo cannot be used, or nothing.
        RefusalRole,
        // Whether its small copy has been read, or found unreadable.
        LoadedRole,
        // Its path in bytes.
        PathRole,
    };

    // The box the small copies fit in.
    static constexpr QSize thumbnailSize{160, 120};
    // What the rows of a drag carry.
    static const char rowsFormat[];

    // The small copies are read within the budget, if given.
    explicit RoundModel(MemoryBudget *budget, QObject *parent = nullptr);
    ~RoundModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDropActions() const override;

    // Adds the pictures not in the round yet before the row, or at the end; gives how many.
    int insertPictures(const QByteArrayList &paths, int row = -1);
    // Moves the rows, in their order, before the row, or to the end.
    void moveRows(QList<int> rows, int before);
    // The rows a drag of this model carries, or none for another's.
    QList<int> draggedRows(const QMimeData *data) const;
    void shuffle();

    // The photos that can be used, in the round's order.
    QByteArrayList pictures() const;
    int usableCount() const;
    // "path: why" for each photo that cannot be used, in the round's order.
    QStringList refusals() const;
    // Whether every small copy has been read.
    bool isLoaded() const { return m_pending == 0; }

signals:
    // The last small copy asked for has been read.
    void loadedAll();

private:
    struct Photo
    {
        quint64 key;
        QByteArray path;
        QString name;
        QPixmap thumbnail;
        QString refusal;
        bool loaded = false;
    };

    void thumbnailLoaded(quint64 key, const QImage &image, const QString &error);
    int rowOf(quint64 key) const;
    QString numberOf(int row) const;
    void numbersChanged();

    PictureLoader *m_loader;
    QList<Photo> m_photos;
    quint64 m_nextKey = 1;
    int m_pending = 0;
};

#endif // ROUNDMODEL_H
