#ifndef HEIFITEMS_H
#define HEIFITEMS_H

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>

#include <optional>
#include <utility>

namespace Heif {

// The boxes of an ISO base media file laid one after another, as far as they are whole.
struct Box
{
    QByteArrayView type;
    QByteArrayView body;
};

QList<Box> boxesIn(QByteArrayView bytes);
// The body of the first box of the type, or a null view.
QByteArrayView childBody(const QList<Box> &boxes, QByteArrayView type);

// Big-endian fields one after another, as the boxes lay them out.
class FieldReader
{
public:
    explicit FieldReader(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }

    bool isValid() const { return m_valid; }
    QByteArrayView rest() const { return m_bytes.sliced(qMin(m_at, m_bytes.size())); }

    // A field of so many bytes, up to eight; none is zero.
    quint64 field(int size)
    {
        if (!skip(size))
            return 0;
        quint64 value = 0;
        for (qsizetype at = m_at - size; at < m_at; ++at)
            value = value << 8 | quint8(m_bytes.at(at));
        return value;
    }

    bool skip(qsizetype size)
    {
        if (m_bytes.size() - m_at < size) {
            m_valid = false;
            m_at = m_bytes.size();
        } else {
            m_at += size;
        }
        return m_valid;
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    bool m_valid = true;
};

// Where an item's data lies: in the file or in the meta box's own data box.
struct ItemLocation
{
    bool inMeta = false;
    QList<std::pair<quint64, quint64>> extents;
};

// What the meta box says of the images in a file, read without libheif so that the coded
// frames can be sized before libheif hands them to a decoder.
class HeifItems
{
public:
    explicit HeifItems(QByteArrayView file);

    // Whether the file holds a whole meta box, without which it holds no image.
    bool hasMeta() const { return m_hasMeta; }
    // The items the file describes, of any type, and the references between them, each item
    // referred to counting once and a reference to none once too.
    int itemCount() const { return m_itemCount; }
    qint64 referenceCount() const { return m_referenceCount; }
    // The item the primary item box names.
    std::optional<quint32> primary() const { return m_primary; }
    QByteArrayView type(quint32 item) const { return m_types.value(item); }
    // The properties of the item of this type, in the order of association.
    QList<Box> properties(quint32 item, QByteArrayView type) const;
    // The images the item is derived from: the tiles of a grid, the layers of an overlay.
    QList<quint32> sources(quint32 item) const { return m_sources.value(item); }
    // The images that stand beside the item, such as its alpha channel.
    QList<quint32> auxiliaries(quint32 item) const { return m_auxiliaries.value(item); }
    // The item's data, or a null array if it lies beyond the file; in place when it lies in
    // one piece.
    QByteArray data(quint32 item) const;
    // Whether the item's data runs past the end of the file or of the meta box's data, as a copy
    // that did not finish leaves it, or lies beyond any file.
    bool isCut(quint32 item) const;

private:
    void readPrimary(QByteArrayView body);
    void readInfo(QByteArrayView body);
    void readReferences(QByteArrayView body);
    void readProperties(QByteArrayView body);
    void readLocations(QByteArrayView body);

    QByteArrayView m_file;
    QByteArrayView m_metaData;
    bool m_hasMeta = false;
    int m_itemCount = 0;
    qint64 m_referenceCount = 0;
    std::optional<quint32> m_primary;
    QHash<quint32, QByteArrayView> m_types;
    QList<Box> m_properties;
    QHash<quint32, QList<int>> m_associations;
    QHash<quint32, QList<quint32>> m_sources;
    QHash<quint32, QList<quint32>> m_auxiliaries;
    QHash<quint32, ItemLocation> m_locations;
};

} // namespace Heif

#endif // HEIFITEMS_H
