/*
 * Reads the boxes of a HEIF file into tables looked up by item number, decoding no picture. The
 * constructor finds the meta box and hands its child boxes to the read functions, which fill the
 * tables of types, references, properties and locations; the lookups further down only read those.
 * Types and box bodies are views into the caller's bytes, so those bytes must outlive the object
 * and the views it gives out. Input that ends early leaves tables short or data null and raises no
 * error.
 */
#include "heifitems.h"

#include <QtEndian>

#include <algorithm>
#include <limits>

namespace Heif {

QList<Box> boxesIn(QByteArrayView bytes)
{
    QList<Box> boxes;
    qsizetype at = 0;
    while (bytes.size() - at >= 8) {
        // The size counts the header too. One means that a 64-bit size follows the type, zero that
        // the box runs to the end of the bytes. A plain size of 24 gives a body of 16 bytes and
        // moves the walk on by 24.
        quint64 size = qFromBigEndian<quint32>(bytes.data() + at);
        qsizetype header = 8;
        if (size == 1) {
            if (bytes.size() - at < 16)
                break;
            size = qFromBigEndian<quint64>(bytes.data() + at + 8);
            header = 16;
        } else if (size == 0) {
            size = quint64(bytes.size() - at);
        }
        // A size below the header would give a negative body and could keep the walk from
        // advancing; one past the end is a box cut off. The comparison is unsigned and comes
        // before the cast to qsizetype, so a huge size cannot turn negative. Boxes already found
        // are kept.
        if (size < quint64(header) || size > quint64(bytes.size() - at))
            break;
        boxes.append(
                {bytes.sliced(at + 4, 4), bytes.sliced(at + header, qsizetype(size) - header)});
        at += qsizetype(size);
    }
    return boxes;
}

QByteArrayView childBody(const QList<Box> &boxes, QByteArrayView type)
{
    for (const Box &box : boxes) {
        if (box.type == type)
            return box.body;
    }
    return {};
}

HeifItems::HeifItems(QByteArrayView file)
    : m_file(file)
{
    const QByteArrayView meta = childBody(boxesIn(file), "meta");
    if (meta.size() < 4)
        return;
    m_hasMeta = true;
    // A full box: its version and flags first.
    const QList<Box> boxes = boxesIn(meta.sliced(4));
    m_metaData = childBody(boxes, "idat");
    // A box that is absent gives a null view, on which the first field read fails, so each read
    // function then leaves its table empty without a check here.
    readPrimary(childBody(boxes, "pitm"));
    readInfo(childBody(boxes, "iinf"));
    readReferences(childBody(boxes, "iref"));
    readProperties(childBody(boxes, "iprp"));
    readLocations(childBody(boxes, "iloc"));
}

void HeifItems::readPrimary(QByteArrayView body)
{
    FieldReader fields(body);
    const int version = int(fields.field(1));
    fields.field(3);
    const auto item = quint32(fields.field(version == 0 ? 2 : 4));
    if (fields.isValid())
        m_primary = item;
}

void HeifItems::readInfo(QByteArrayView body)
{
    FieldReader fields(body);
    const int version = int(fields.field(1));
    fields.field(3);
    fields.field(version == 0 ? 2 : 4);
    const QList<Box> entries = boxesIn(fields.rest());
    // Counts entries of every version, and repeated ones, although only some reach m_types:
    // HeifFrames bounds this count against mostItems.
    m_itemCount = int(std::count_if(entries.cbegin(), entries.cend(),
                                    [](const Box &entry) { return entry.type == "infe"; }));
    for (const Box &entry : entries) {
        FieldReader info(entry.body);
        const int entryVersion = int(info.field(1));
        info.field(3);
        // Only the second and third versions give an item type.
        if (entry.type != "infe" || entryVersion < 2)
            continue;
        const auto item = quint32(info.field(entryVersion == 2 ? 2 : 4));
        info.field(2);
        const QByteArrayView type = info.rest().first(qMin<qsizetype>(4, info.rest().size()));
        if (info.isValid() && type.size() == 4 && !m_types.contains(item))
            m_types.insert(item, type);
    }
}

void HeifItems::readReferences(QByteArrayView body)
{
    FieldReader header(body);
    const int idSize = header.field(1) == 0 ? 2 : 4;
    header.field(3);
    const QList<Box> references = boxesIn(header.rest());
    for (const Box &reference : references) {
        FieldReader fields(reference.body);
        const auto from = quint32(fields.field(idSize));
        const int count = int(fields.field(2));
        QList<quint32> to;
        for (int i = 0; i < count && fields.isValid(); ++i)
            to.append(quint32(fields.field(idSize)));
        // Counted before the validity check, so a reference that is cut off still weighs against
        // the limit on references.
        m_referenceCount += qMax<qsizetype>(to.size(), 1);
        if (!fields.isValid())
            continue;
        // The order is kept, across several boxes from the same item too, since a grid takes its
        // tiles from the front of this list.
        if (reference.type == "dimg") {
            m_sources[from] += to;
        } else if (reference.type == "auxl") {
            // The reference runs from the auxiliary image to its master; it is stored the other
            // way round so that a master finds its auxiliaries.
            for (quint32 master : std::as_const(to))
                m_auxiliaries[master].append(from);
        }
    }
}

void HeifItems::readProperties(QByteArrayView body)
{
    const QList<Box> boxes = boxesIn(body);
    m_properties = boxesIn(childBody(boxes, "ipco"));
    for (const Box &box : boxes) {
        if (box.type != "ipma")
            continue;
        FieldReader fields(box.body);
        const int version = int(fields.field(1));
        const bool wide = fields.field(3) & 1;
        const quint64 entries = fields.field(4);
        for (quint64 i = 0; i < entries && fields.isValid(); ++i) {
            const auto item = quint32(fields.field(version < 1 ? 2 : 4));
            const int count = int(fields.field(1));
            for (int j = 0; j < count && fields.isValid(); ++j) {
                // The top bit marks the property essential; the rest counts from one.
                const quint64 index = fields.field(wide ? 2 : 1) & (wide ? 0x7fff : 0x7f);
                // A byte of 0x83 is index 3, marked essential, and is stored as 2. Index zero
                // names no property.
                if (fields.isValid() && index > 0)
                    m_associations[item].append(int(index) - 1);
            }
        }
    }
}

void HeifItems::readLocations(QByteArrayView body)
{
    FieldReader fields(body);
    const int version = int(fields.field(1));
    fields.field(3);
    const auto sizes = int(fields.field(2));
    // Four sizes of four bits each: 0x4480 gives offsets of 4 bytes, lengths of 4 and bases of 8.
    // A size of zero takes no bytes and reads as zero.
    const int offsetSize = sizes >> 12;
    const int lengthSize = sizes >> 8 & 15;
    const int baseSize = sizes >> 4 & 15;
    const int indexSize = version == 1 || version == 2 ? sizes & 15 : 0;
    const quint64 items = fields.field(version < 2 ? 2 : 4);
    // The declared count is not trusted alone: an item takes at least six bytes, so the loop ends
    // when the box runs out.
    for (quint64 i = 0; i < items && fields.isValid(); ++i) {
        const auto item = quint32(fields.field(version < 2 ? 2 : 4));
        ItemLocation location;
        quint64 method = 0;
        if (version == 1 || version == 2)
            method = fields.field(2) & 15;
        location.inMeta = method == 1;
        fields.field(2);
        const quint64 base = fields.field(baseSize);
        const quint64 extents = fields.field(2);
        for (quint64 j = 0; j < extents && fields.isValid(); ++j) {
            fields.field(indexSize);
            const quint64 offset = fields.field(offsetSize);
            const quint64 length = fields.field(lengthSize);
            // A sum past 64 bits lies beyond any file, as its largest offset does.
            const quint64 start = offset > std::numeric_limits<quint64>::max() - base
                    ? std::numeric_limits<quint64>::max()
                    : base + offset;
            location.extents.append({start, length});
        }
        // Data found through another item's is none that libheif reads.
        if (fields.isValid() && method <= 1 && !m_locations.contains(item))
            m_locations.insert(item, location);
    }
}

QList<Box> HeifItems::properties(quint32 item, QByteArrayView type) const
{
    QList<Box> found;
    const QList<int> indices = m_associations.value(item);
    for (int index : indices) {
        // An association may point past the property list, and such an index is passed over.
        if (index < m_properties.size() && m_properties.at(index).type == type)
            found.append(m_properties.at(index));
    }
    return found;
}

QByteArray HeifItems::data(quint32 item) const
{
    const auto location = m_locations.constFind(item);
    if (location == m_locations.cend())
        return QByteArray();
    const QByteArrayView source = location->inMeta ? m_metaData : m_file;
    QByteArray data;
    for (const auto &[offset, length] : location->extents) {
        // Checked first so that the subtraction below cannot wrap. In a source of 1000 bytes,
        // offset 900 leaves 100: length 0 takes those 100, length 200 gives a null array.
        if (offset > quint64(source.size()))
            return QByteArray();
        // A length of zero runs to the end.
        const quint64 left = quint64(source.size()) - offset;
        const quint64 size = length == 0 ? left : length;
        if (size > left)
            return QByteArray();
        const QByteArrayView extent = source.sliced(qsizetype(offset), qsizetype(size));
        // Shares the source's memory instead of copying it, so the array is good only as long as
        // the file's bytes are.
        if (location->extents.size() == 1)
            return QByteArray::fromRawData(extent.data(), extent.size());
        data += extent;
    }
    return data;
}

// An item without a location is not cut; data() gives a null array for it, as it does for a cut
// one, so HeifFrames asks here first to tell the two apart.
bool HeifItems::isCut(quint32 item) const
{
    const auto location = m_locations.constFind(item);
    if (location == m_locations.cend())
        return false;
    const auto size = quint64(location->inMeta ? m_metaData.size() : m_file.size());
    return std::any_of(location->extents.cbegin(), location->extents.cend(),
                       [size](const std::pair<quint64, quint64> &extent) {
                           return extent.first > size || extent.second > size - extent.first;
                       });
}

} // namespace Heif
