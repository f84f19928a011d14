#include "heifframes.h"

#include "picturereader.h"
#include "sizetext.h"

#include <QByteArrayView>
#include <QList>
#include <QSet>

#include <utility>

namespace Heif {

namespace {

// Whether an auxiliary image's type, a full box's version and flags and then a URN, names
// an alpha channel, in any of the spellings libheif takes for one.
bool isAlpha(QByteArrayView type)
{
    const QByteArrayView urn = type.size() > 4 ? type.sliced(4) : QByteArrayView();
    const qsizetype end = urn.indexOf('\0');
    const QByteArrayView name = end < 0 ? urn : urn.first(end);
    return name == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha"
            || name == "urn:mpeg:hevc:2015:auxid:1" || name == "urn:mpeg:avc:2015:auxid:1";
}

qint64 pixels(const QSize &size)
{
    return qint64(size.width()) * size.height();
}

// What a decoder holds beside the frame it decodes, measured on libde265 1.0 and dav1d 1.0:
// libde265 keeps a second frame to filter into and some twenty bytes of block data for every
// sixteen pixels; dav1d pads its frame, keeps a byte of block data a pixel, and its threads,
// as many as there are cores, some megabytes of their own whatever the frame.
qint64 decoderBytes(bool hevc, const CodedFrame &frame)
{
    const qint64 dav1dThreads = qint64(24) << 20;
    return hevc ? 2 * frame.planeBytes() + pixels(frame.size) * 3 / 2
                : frame.planeBytes() * 5 / 4 + pixels(frame.size) + dav1dThreads;
}

// The planes of an overlay's canvas, as libheif lays one out whatever its layers: red,
// green, blue and alpha, sixteen bits each at most.
const CodedFrame overlayFormat{QSize(), 3, 16};

} // namespace

QString cutShort()
{
    return QStringLiteral("the file ends before the picture");
}

HeifFrames::HeifFrames(const HeifItems &items, const PictureReader &reader)
    : m_items(items),
      m_reader(reader)
{
}

HeifFrames::Frame HeifFrames::refused(const QString &reason)
{
    Frame frame;
    frame.refusal = reason;
    return frame;
}

// Depth first on a stack of its own, since a file may derive images from one another far
// deeper than any call stack goes.
HeifFrames::Frame HeifFrames::frame(quint32 root)
{
    if (m_items.itemCount() > mostItems) {
        return refused(QString("a HEIF file of %1 items, more than %2")
                               .arg(m_items.itemCount())
                               .arg(mostItems));
    }
    if (m_items.referenceCount() > mostReferences) {
        return refused(QString("a HEIF file of %1 references between its items, more than %2")
                               .arg(m_items.referenceCount())
                               .arg(mostReferences));
    }
    struct Step
    {
        quint32 item;
        Frame begun;
        QList<quint32> sources;
        qsizetype next = 0;
    };
    const QString tooDeep
            = QString("a HEIF image derived through more than %1 steps").arg(deepestDerivation);
    QList<Step> path;
    QSet<quint32> onPath;
    quint32 item = root;
    Frame last;
    bool descending = true;
    for (;;) {
        if (descending) {
            const auto known = m_frames.constFind(item);
            if (known != m_frames.cend()) {
                last = path.size() + known->height > deepestDerivation ? refused(tooDeep) : *known;
            } else if (onPath.contains(item)) {
                last = refused(QStringLiteral("a HEIF image derived from itself"));
            } else if (path.size() > deepestDerivation) {
                last = refused(tooDeep);
            } else {
                Step step{item, Frame(), {}};
                step.begun = begun(item, &step.sources);
                if (step.begun.refusal.isEmpty() && !step.sources.isEmpty()) {
                    item = step.sources.first();
                    path.append(std::move(step));
                    onPath.insert(path.last().item);
                    continue;
                }
                last = step.begun.refusal.isEmpty() ? finished(item, step.begun, {}) : step.begun;
                m_frames.insert(item, last);
            }
            descending = false;
        }
        if (path.isEmpty())
            return last;
        Step &step = path.last();
        if (last.refusal.isEmpty() && ++step.next < step.sources.size()) {
            item = step.sources.at(step.next);
            descending = true;
            continue;
        }
        // A refusal of any image it is derived from is the image's own.
        if (last.refusal.isEmpty())
            last = finished(step.item, step.begun, step.sources);
        m_frames.insert(step.item, last);
        onPath.remove(step.item);
        path.removeLast();
    }
}

HeifFrames::Frame HeifFrames::begun(quint32 item, QList<quint32> *sources) const
{
    const QList<Box> extents = m_items.properties(item, "ispe");
    FieldReader fields(extents.isEmpty() ? QByteArrayView() : extents.first().body);
    fields.field(4);
    const quint64 width = fields.field(4);
    const quint64 height = fields.field(4);
    if (!fields.isValid())
        return refused(QStringLiteral("a HEIF image that declares no size"));
    if (width == 0 || height == 0)
        return refused(QStringLiteral("a HEIF image without a size"));
    if (width > quint64(longestSide) || height > quint64(longestSide)) {
        return refused(QString("a HEIF image declaring %1x%2 pixels, a side longer than %3")
                               .arg(width)
                               .arg(height)
                               .arg(longestSide));
    }
    Frame result;
    result.declared = codedSize(width, height);
    if (const QString refusal = m_reader.refusal(result.declared); !refusal.isEmpty())
        return refused(refusal);
    // Checked before any of its data is read for sizes it would then seem not to have.
    if (m_items.isCut(item))
        return refused(cutShort());

    const QByteArrayView type = m_items.type(item);
    if (type == "hvc1" || type == "hev1" || type == "av01") {
        result = coded(item, result);
    } else if (type == "grid") {
        FieldReader grid(m_items.data(item));
        const auto header = grid.field(4);
        const int cells = (int(header >> 8 & 255) + 1) * (int(header & 255) + 1);
        const QList<quint32> tiles = m_items.sources(item);
        if (!grid.isValid() || tiles.size() < cells)
            return refused(QStringLiteral("a HEIF grid without its tiles"));
        *sources = tiles.first(cells);
    } else if (type == "iovl") {
        if (!overlayCanvas(item).isValid())
            return refused(QStringLiteral("a HEIF overlay without its canvas"));
        *sources = m_items.sources(item);
    } else if (type == "iden") {
        if (m_items.sources(item).size() != 1)
            return refused(QStringLiteral("a HEIF image derived from no single image"));
        *sources = m_items.sources(item);
    } else {
        return refused(QString("a HEIF image of the unknown type '%1'")
                               .arg(QString::fromLatin1(type.toByteArray().toPercentEncoding())));
    }
    if (result.refusal.isEmpty())
        *sources += alphaChannels(item);
    return result;
}

HeifFrames::Frame HeifFrames::finished(quint32 item, const Frame &begun,
                                       const QList<quint32> &sources) const
{
    const QList<quint32> alphas = alphaChannels(item);
    const QList<quint32> derived = sources.first(sources.size() - alphas.size());
    const QByteArrayView type = m_items.type(item);
    Frame result = begun;
    if (type == "grid") {
        result = grid(item, begun, derived);
    } else if (type == "iovl") {
        result = overlay(item, begun, derived);
    } else if (type == "iden") {
        result = m_frames.value(derived.first());
        result.declared = begun.declared;
    }
    if (!result.refusal.isEmpty())
        return result;
    // libheif's own encoder declares a turned image's size turned.
    if (!fitsCoded(result.size, result.declared)
        && !fitsCoded(result.size, result.declared.transposed())) {
        return refused(QString("a HEIF file declaring %1 pixels that codes %2")
                               .arg(sizeText(result.declared), sizeText(result.size)));
    }
    if (const QString refusal = m_reader.refusal(result.size); !refusal.isEmpty())
        return refused(refusal);
    for (quint32 source : sources)
        result.height = qMax(result.height, m_frames.value(source).height + 1);
    // Each alpha channel is decoded once the image is, and its plane moved into the image's.
    for (quint32 alpha : alphas) {
        const Frame beside = m_frames.value(alpha);
        result.peak = qMax(result.peak, result.held + beside.peak);
        result.held += pixels(beside.size) * (beside.format.bitDepth > 8 ? 2 : 1) + beside.kept;
        result.kept += beside.kept;
    }
    if (isTransformed(item))
        result.peak = qMax(result.peak, 2 * result.held);
    return result;
}

HeifFrames::Frame HeifFrames::coded(quint32 item, const Frame &begun) const
{
    const bool hevc = m_items.type(item) != "av01";
    const QList<Box> configurations = m_items.properties(item, hevc ? "hvcC" : "av1C");
    if (configurations.isEmpty())
        return refused(QStringLiteral("a HEIF image without its coding configuration"));
    const QByteArray data = m_items.data(item);
    const QList<CodedFrame> frames = hevc ? hevcFrames(configurations.first().body, data)
                                          : av1Frames(configurations.first().body, data);
    if (frames.isEmpty())
        return refused(QStringLiteral("a HEIF image whose coded size cannot be read"));
    Frame result = begun;
    // libheif hands the decoder a copy of the data, which copies it again, and copies the
    // frame the decoder gives into planes of its own.
    qint64 decoder = 0;
    for (const CodedFrame &frame : frames) {
        result.size = result.size.expandedTo(frame.size);
        decoder = qMax(decoder, decoderBytes(hevc, frame));
        if (frame.planeBytes() > result.format.planeBytes())
            result.format = frame;
    }
    // dav1d's last frame, padded, outlives the decoder as long as libheif's image does.
    result.kept = hevc ? 0 : result.format.planeBytes() * 5 / 4;
    result.held = result.format.planeBytes() + result.kept;
    result.peak = 2 * data.size() + decoder + result.held;
    return result;
}

HeifFrames::Frame HeifFrames::grid(quint32 item, const Frame &begun,
                                   const QList<quint32> &tiles) const
{
    FieldReader fields(m_items.data(item));
    const auto header = fields.field(4);
    const int rows = int(header >> 8 & 255) + 1;
    const int columns = int(header & 255) + 1;
    const quint64 width = fields.field(header >> 16 & 1 ? 4 : 2);
    const quint64 height = fields.field(header >> 16 & 1 ? 4 : 2);
    if (!fields.isValid())
        return refused(QStringLiteral("a HEIF grid without its tiles"));
    // libheif lays every tile out at the size the first declares, and leaves uncovered what
    // they do not reach.
    const QSize tile = m_frames.value(tiles.first()).declared;
    const auto covers = [](quint64 side, int count, int tileSide) {
        return quint64(count) * quint64(tileSide) >= side
                && quint64(count - 1) * quint64(tileSide) < side;
    };
    if (!covers(width, columns, tile.width()) || !covers(height, rows, tile.height())) {
        return refused(QString("a HEIF grid of %1x%2 pixels laid out in %3x%4 tiles of %5")
                               .arg(width)
                               .arg(height)
                               .arg(columns)
                               .arg(rows)
                               .arg(sizeText(tile)));
    }
    // Each tile is decoded whole, one at a time, and its part copied into the grid.
    Frame result = begun;
    result.format = CodedFrame{QSize(), 3, 8};
    QSize largest;
    qint64 tilePeak = 0;
    for (quint32 part : tiles) {
        const Frame frame = m_frames.value(part);
        largest = largest.expandedTo(frame.size);
        tilePeak = qMax(tilePeak, frame.peak);
        result.kept = qMax(result.kept, frame.kept);
        // libheif lays the canvas out in 4:4:4, as deep as its tiles.
        result.format.bitDepth = qMax(result.format.bitDepth, frame.format.bitDepth);
    }
    const QSize covered = codedSize(quint64(largest.width()) * quint64(columns),
                                    quint64(largest.height()) * quint64(rows));
    if (const QString refusal = m_reader.refusal(covered); !refusal.isEmpty())
        return refused(refusal);
    result.size = codedSize(width, height);
    result.format.size = result.size;
    result.held = result.format.planeBytes() + result.kept;
    result.peak = result.held + tilePeak;
    return result;
}

HeifFrames::Frame HeifFrames::overlay(quint32 item, const Frame &begun,
                                      const QList<quint32> &layers) const
{
    const QSize canvas = overlayCanvas(item);
    // The layers are decoded one at a time, each within its own bounds, and each copied onto
    // the canvas in its layout.
    Frame result = begun;
    result.size = canvas;
    result.format = overlayFormat;
    result.format.size = canvas;
    qint64 layerPeak = 0;
    for (quint32 layer : layers) {
        const Frame frame = m_frames.value(layer);
        CodedFrame converted = overlayFormat;
        converted.size = frame.size;
        layerPeak = qMax(layerPeak, qMax(frame.peak, frame.held + converted.planeBytes()));
        result.kept = qMax(result.kept, frame.kept);
    }
    result.held = result.format.planeBytes() + result.kept;
    result.peak = result.held + layerPeak;
    return result;
}

QSize HeifFrames::overlayCanvas(quint32 item) const
{
    FieldReader fields(m_items.data(item));
    fields.field(1);
    const int fieldSize = fields.field(1) & 1 ? 4 : 2;
    // The colour the canvas is filled with.
    fields.field(8);
    const quint64 width = fields.field(fieldSize);
    const quint64 height = fields.field(fieldSize);
    return fields.isValid() ? codedSize(width, height) : QSize();
}

bool HeifFrames::isTransformed(quint32 item) const
{
    // A mirrored image is mirrored in place.
    return !m_items.properties(item, "irot").isEmpty()
            || !m_items.properties(item, "clap").isEmpty();
}

QList<quint32> HeifFrames::alphaChannels(quint32 item) const
{
    // Of the images beside it, libheif decodes the alpha channel alone.
    QList<quint32> alphas;
    const QList<quint32> auxiliaries = m_items.auxiliaries(item);
    for (quint32 auxiliary : auxiliaries) {
        const QList<Box> kinds = m_items.properties(auxiliary, "auxC");
        if (!kinds.isEmpty() && isAlpha(kinds.first().body))
            alphas.append(auxiliary);
    }
    return alphas;
}

} // namespace Heif
