#include "heifdecoder.h"

#include "heifitems.h"
#include "heifowners.h"

#include <QByteArrayView>
#include <QColorSpace>
#include <QHash>
#include <QList>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace {

using namespace Heif;

// No image in the file, tiles and thumbnails included, may have a side this long: beyond the
// widest panorama a phone takes, yet it keeps a hostile tile from declaring a frame of
// gigabytes. The primary image's pixel count is the reader's to bound.
const int longestSide = 32768;

// The brands of files whose primary image is a still picture that libheif decodes: HEVC,
// its range extensions, multiview and scalable, any codec, and AV1.
const char *const stillBrands[] = {"heic", "heix", "heim", "heis", "mif1", "mif2", "avif"};

// Reads bit fields, most significant bit first, and remembers whether it ran past the end.
class BitReader
{
public:
    explicit BitReader(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }

    bool isValid() const { return m_valid; }

    quint32 bits(int count)
    {
        quint32 value = 0;
        for (int i = 0; i < count; ++i) {
            if (m_at >= m_bytes.size() * 8) {
                m_valid = false;
                return 0;
            }
            const int bit = quint8(m_bytes.at(m_at / 8)) >> (7 - m_at % 8) & 1;
            value = value << 1 | quint32(bit);
            ++m_at;
        }
        return value;
    }

    void skip(int count)
    {
        for (int i = 0; i < count; ++i)
            bits(1);
    }

    // Leading zeros, a one, then as many bits: unsigned exponential Golomb in HEVC, uvlc() in
    // AV1. More than 31 zeros is no value either codec uses.
    quint32 golomb()
    {
        int zeros = 0;
        while (m_valid && bits(1) == 0) {
            if (++zeros > 31) {
                m_valid = false;
                return 0;
            }
        }
        return quint32((quint64(1) << zeros) - 1 + bits(zeros));
    }

private:
    QByteArrayView m_bytes;
    qsizetype m_at = 0;
    bool m_valid = true;
};

// Sides a codec allows beyond any int are still a size, and far too large a one.
QSize codedSize(quint64 width, quint64 height)
{
    const quint64 most = std::numeric_limits<int>::max();
    return QSize(int(qMin(width, most)), int(qMin(height, most)));
}

// The size an HEVC sequence parameter set codes, its header included; invalid if it cannot
// be read.
QSize hevcCodedSize(QByteArrayView nal)
{
    // Emulation prevention: 00 00 03 stands for 00 00 in the coded bytes. The fields read lie
    // well within the first few hundred bytes.
    QByteArray raw;
    raw.reserve(qMin<qsizetype>(nal.size(), 512));
    int zeros = 0;
    for (qsizetype i = 0; i < nal.size() && raw.size() < 512; ++i) {
        const char byte = nal.at(i);
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        raw.append(byte);
    }
    BitReader reader(raw);
    reader.skip(16 + 4);
    const int subLayers = int(reader.bits(3));
    if (subLayers > 6)
        return QSize();
    reader.skip(1);
    // The general profile, tier and level.
    reader.skip(96);
    QList<bool> profilePresent, levelPresent;
    for (int i = 0; i < subLayers; ++i) {
        profilePresent.append(reader.bits(1));
        levelPresent.append(reader.bits(1));
    }
    if (subLayers > 0)
        reader.skip(2 * (8 - subLayers));
    for (int i = 0; i < subLayers; ++i)
        reader.skip((profilePresent.at(i) ? 88 : 0) + (levelPresent.at(i) ? 8 : 0));
    reader.golomb();
    if (reader.golomb() == 3)
        reader.skip(1);
    const quint32 width = reader.golomb();
    const quint32 height = reader.golomb();
    return reader.isValid() ? codedSize(width, height) : QSize();
}

// The largest frame an AV1 sequence header OBU's payload allows; invalid if it cannot be read.
QSize av1CodedSize(QByteArrayView payload)
{
    BitReader reader(payload);
    reader.skip(3 + 1);
    if (reader.bits(1)) {
        // The reduced header of a still picture: its level alone.
        reader.skip(5);
    } else {
        bool decoderModel = false;
        int bufferDelayBits = 0;
        if (reader.bits(1)) {
            reader.skip(32 + 32);
            if (reader.bits(1))
                reader.golomb();
            decoderModel = reader.bits(1);
            if (decoderModel) {
                bufferDelayBits = int(reader.bits(5)) + 1;
                reader.skip(32 + 5 + 5);
            }
        }
        const bool displayDelay = reader.bits(1);
        const int operatingPoints = int(reader.bits(5)) + 1;
        for (int i = 0; i < operatingPoints && reader.isValid(); ++i) {
            reader.skip(12);
            if (reader.bits(5) > 7)
                reader.skip(1);
            if (decoderModel && reader.bits(1))
                reader.skip(2 * bufferDelayBits + 1);
            if (displayDelay && reader.bits(1))
                reader.skip(4);
        }
    }
    const int widthBits = int(reader.bits(4)) + 1;
    const int heightBits = int(reader.bits(4)) + 1;
    const quint64 width = quint64(reader.bits(widthBits)) + 1;
    const quint64 height = quint64(reader.bits(heightBits)) + 1;
    return reader.isValid() ? codedSize(width, height) : QSize();
}

// A coded frame may exceed its image by what the codec rounds it up to: HEVC codes whole
// blocks of up to 64 pixels, and AV1 encoders pad odd sizes.
const int codingPadding = 64;

bool fitsCoded(const QSize &coded, const QSize &declared)
{
    return qint64(coded.width()) <= qint64(declared.width()) + codingPadding
            && qint64(coded.height()) <= qint64(declared.height()) + codingPadding;
}

// The sizes of the frames that a decoder would allocate for the item's bitstream: every
// sequence header in its configuration and in its data, since a later one replaces an earlier.
// Empty if any cannot be read.
QList<QSize> hevcFrames(QByteArrayView configuration, QByteArrayView data)
{
    FieldReader fields(configuration);
    fields.field(21);
    const int lengthSize = int(fields.field(1) & 3) + 1;
    const int arrays = int(fields.field(1));
    QList<QByteArrayView> units;
    for (int i = 0; i < arrays && fields.isValid(); ++i) {
        fields.field(1);
        const int count = int(fields.field(2));
        for (int j = 0; j < count && fields.isValid(); ++j) {
            const auto length = qsizetype(fields.field(2));
            const QByteArrayView rest = fields.rest();
            if (length > rest.size())
                return {};
            units.append(rest.first(length));
            fields.skip(length);
        }
    }
    if (!fields.isValid())
        return {};
    for (qsizetype at = 0; data.size() - at >= lengthSize;) {
        quint64 length = 0;
        for (int i = 0; i < lengthSize; ++i)
            length = length << 8 | quint8(data.at(at++));
        // libheif hands nothing on past a length that runs beyond the data.
        if (length > quint64(data.size() - at))
            break;
        units.append(data.sliced(at, qsizetype(length)));
        at += qsizetype(length);
    }
    QList<QSize> frames;
    for (QByteArrayView unit : std::as_const(units)) {
        if (unit.size() < 2)
            continue;
        const int type = quint8(unit.at(0)) >> 1 & 63;
        const int layer = (quint8(unit.at(0)) & 1) << 5 | quint8(unit.at(1)) >> 3;
        // Sequence parameter sets; libde265 drops every layer but the base one.
        if (type != 33 || layer != 0)
            continue;
        const QSize frame = hevcCodedSize(unit);
        if (!frame.isValid())
            return {};
        frames.append(frame);
    }
    return frames;
}

QList<QSize> av1Frames(QByteArrayView configuration, QByteArrayView data)
{
    if (configuration.size() < 4)
        return {};
    QList<QSize> frames;
    for (QByteArrayView obus : {configuration.sliced(4), data}) {
        for (qsizetype at = 0; at < obus.size();) {
            const auto header = quint8(obus.at(at++));
            const int type = header >> 3 & 15;
            if (header & 4)
                ++at;
            quint64 size = 0;
            if (header & 2) {
                // leb128: seven bits a byte, least significant first.
                for (int i = 0; i < 8 && at < obus.size(); ++i) {
                    const auto byte = quint8(obus.at(at++));
                    size |= quint64(byte & 127) << (7 * i);
                    if (!(byte & 128))
                        break;
                }
            } else {
                size = quint64(qMax<qsizetype>(obus.size() - at, 0));
            }
            if (at > obus.size() || size > quint64(obus.size() - at))
                break;
            // Sequence headers.
            if (type == 1) {
                const QSize frame = av1CodedSize(obus.sliced(at, qsizetype(size)));
                if (!frame.isValid())
                    return {};
                frames.append(frame);
            }
            at += qsizetype(size);
        }
    }
    return frames;
}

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

// A copy that did not finish is the common case, said as the reader says it of a PNG.
QString cutShort()
{
    return QStringLiteral("the file ends before the picture");
}

QString sizeText(const QSize &size)
{
    return QString("%1x%2").arg(size.width()).arg(size.height());
}

// Sizes up, before libheif decodes anything, every frame that decoding an image allocates:
// each coded frame within the size its image declares and the most pixels a picture may have,
// the tiles of a grid together within those too, and the same for its alpha channel.
class FrameCheck
{
public:
    FrameCheck(const HeifItems &items, const PictureReader &reader)
        : m_items(items),
          m_reader(reader)
    {
    }

    // Why the item is not to be decoded, or nothing.
    QString refusal(quint32 item) { return frame(item).refusal; }

private:
    struct Frame
    {
        QSize size;
        QString refusal;
    };

    Frame frame(quint32 item);
    Frame checked(quint32 item);
    Frame coded(quint32 item);
    Frame grid(quint32 item);
    Frame overlay(quint32 item);

    static Frame refused(const QString &reason) { return {QSize(), reason}; }

    const HeifItems &m_items;
    const PictureReader &m_reader;
    // Each item is sized once, however many images it is derived into.
    QHash<quint32, Frame> m_frames;
    QSet<quint32> m_sizing;
};

FrameCheck::Frame FrameCheck::frame(quint32 item)
{
    if (const auto known = m_frames.constFind(item); known != m_frames.cend())
        return *known;
    if (m_sizing.contains(item))
        return refused(QStringLiteral("a HEIF image derived from itself"));
    m_sizing.insert(item);
    const Frame result = checked(item);
    m_sizing.remove(item);
    m_frames.insert(item, result);
    return result;
}

FrameCheck::Frame FrameCheck::checked(quint32 item)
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
    const QSize declared = codedSize(width, height);
    if (const QString refusal = m_reader.refusal(declared); !refusal.isEmpty())
        return refused(refusal);
    // Checked before any of its data is read for sizes it would then seem not to have.
    if (m_items.isCut(item))
        return refused(cutShort());

    const QByteArrayView type = m_items.type(item);
    Frame result;
    if (type == "hvc1" || type == "hev1" || type == "av01")
        result = coded(item);
    else if (type == "grid")
        result = grid(item);
    else if (type == "iovl")
        result = overlay(item);
    else if (type == "iden")
        result = m_items.sources(item).size() == 1
                ? frame(m_items.sources(item).first())
                : refused(QStringLiteral("a HEIF image derived from no single image"));
    else
        result = refused(QString("a HEIF image of the unknown type '%1'")
                                 .arg(QString::fromLatin1(type.toByteArray().toPercentEncoding())));
    if (!result.refusal.isEmpty())
        return result;
    // libheif's own encoder declares a turned image's size turned.
    if (!fitsCoded(result.size, declared) && !fitsCoded(result.size, declared.transposed())) {
        return refused(QString("a HEIF file declaring %1 pixels that codes %2")
                               .arg(sizeText(declared), sizeText(result.size)));
    }
    if (const QString refusal = m_reader.refusal(result.size); !refusal.isEmpty())
        return refused(refusal);
    // Of the images beside it, libheif decodes the alpha channel alone.
    const QList<quint32> auxiliaries = m_items.auxiliaries(item);
    for (quint32 auxiliary : auxiliaries) {
        const QList<Box> kinds = m_items.properties(auxiliary, "auxC");
        if (kinds.isEmpty() || !isAlpha(kinds.first().body))
            continue;
        if (const Frame beside = frame(auxiliary); !beside.refusal.isEmpty())
            return beside;
    }
    return result;
}

FrameCheck::Frame FrameCheck::coded(quint32 item)
{
    const bool hevc = m_items.type(item) != "av01";
    const QList<Box> configurations = m_items.properties(item, hevc ? "hvcC" : "av1C");
    if (configurations.isEmpty())
        return refused(QStringLiteral("a HEIF image without its coding configuration"));
    const QByteArray data = m_items.data(item);
    const QList<QSize> frames = hevc ? hevcFrames(configurations.first().body, data)
                                     : av1Frames(configurations.first().body, data);
    if (frames.isEmpty())
        return refused(QStringLiteral("a HEIF image whose coded size cannot be read"));
    QSize largest;
    for (const QSize &frame : frames)
        largest = largest.expandedTo(frame);
    return {largest, QString()};
}

FrameCheck::Frame FrameCheck::grid(quint32 item)
{
    FieldReader fields(m_items.data(item));
    const auto header = fields.field(4);
    const int rows = int(header >> 8 & 255) + 1;
    const int columns = int(header & 255) + 1;
    const quint64 width = fields.field(header >> 16 & 1 ? 4 : 2);
    const quint64 height = fields.field(header >> 16 & 1 ? 4 : 2);
    const QList<quint32> tiles = m_items.sources(item);
    if (!fields.isValid() || tiles.size() < rows * columns)
        return refused(QStringLiteral("a HEIF grid without its tiles"));
    // Each tile is decoded whole, one at a time, and its part copied into the grid.
    QSize largest;
    for (quint32 tile : tiles.first(rows * columns)) {
        const Frame part = frame(tile);
        if (!part.refusal.isEmpty())
            return part;
        largest = largest.expandedTo(part.size);
    }
    const QSize covered = codedSize(quint64(largest.width()) * quint64(columns),
                                    quint64(largest.height()) * quint64(rows));
    if (const QString refusal = m_reader.refusal(covered); !refusal.isEmpty())
        return refused(refusal);
    return {codedSize(width, height), QString()};
}

FrameCheck::Frame FrameCheck::overlay(quint32 item)
{
    FieldReader fields(m_items.data(item));
    fields.field(1);
    const int fieldSize = fields.field(1) & 1 ? 4 : 2;
    // The colour the canvas is filled with.
    fields.field(8);
    const quint64 width = fields.field(fieldSize);
    const quint64 height = fields.field(fieldSize);
    if (!fields.isValid())
        return refused(QStringLiteral("a HEIF overlay without its canvas"));
    // The layers are decoded one at a time, each within its own bounds.
    const QList<quint32> layers = m_items.sources(item);
    for (quint32 layer : layers) {
        if (const Frame part = frame(layer); !part.refusal.isEmpty())
            return part;
    }
    return {codedSize(width, height), QString()};
}

// Why libheif refused the file, told by its codes in this program's words: its own texts speak
// of its workings and change from one version to the next.
QString reason(const heif_error &error)
{
    switch (error.subcode) {
    case heif_suberror_End_of_data:
        return cutShort();
    case heif_suberror_Invalid_image_size:
        return QStringLiteral("a HEIF image of an impossible size");
    case heif_suberror_Security_limit_exceeded:
        return QStringLiteral("a HEIF file beyond the limits its decoder keeps to");
    case heif_suberror_Unsupported_codec:
        return QStringLiteral("a HEIF image in a coding that no decoder here reads");
    case heif_suberror_Unsupported_bit_depth:
        return QStringLiteral("a HEIF image of a bit depth its decoder does not read");
    default:
        break;
    }
    switch (error.code) {
    case heif_error_Memory_allocation_error:
        return QStringLiteral("not enough memory to decode it");
    case heif_error_Unsupported_feature:
    case heif_error_Unsupported_filetype:
        return QStringLiteral("a HEIF file using features its decoder does not support");
    case heif_error_Decoder_plugin_error:
    case heif_error_Plugin_loading_error:
        return QStringLiteral("a HEIF image that its decoder failed on");
    default:
        return QStringLiteral("a damaged HEIF file");
    }
}

PictureReader::Result failure(const heif_error &error)
{
    return PictureReader::failure(reason(error));
}

#if LIBHEIF_HAVE_VERSION(1, 19, 0)
// As many pixels as the reader takes, within the longest side squared when it sets no bound.
quint64 pixelLimit(const PictureReader &reader)
{
    const qint64 most = reader.maximumPixels();
    return most > 0 ? quint64(most) : quint64(longestSide) * quint64(longestSide);
}
#endif

// A decoded picture of another size than the file declares. libheif from 1.19 on refuses one
// itself, without saying what it held.
PictureReader::Result heldOtherSize(const QSize &declared, const QString &held)
{
    return PictureReader::failure(
            QString("a HEIF file declaring %1 pixels that holds %2").arg(sizeText(declared), held));
}

// The ICC profile the file gives the picture, if any. Colour given as coding parameters alone
// is taken as sRGB, as a JPEG without a profile is.
QColorSpace colorSpace(const heif_image_handle *handle)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return QColorSpace();
    QByteArray profile(qsizetype(heif_image_handle_get_raw_color_profile_size(handle)),
                       Qt::Uninitialized);
    if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        return QColorSpace();
    return QColorSpace::fromIccProfile(profile);
}

} // namespace

QByteArrayList HeifDecoder::suffixes()
{
    return {"heic", "heif", "hif", "avif"};
}

QByteArray HeifDecoder::formatOf(const QByteArray &bytes) const
{
    if (bytes.size() < 16 || bytes.mid(4, 4) != "ftyp")
        return QByteArray();
    const QByteArray box = bytes.left(qFromBigEndian<quint32>(bytes.constData()));
    const auto isStill = [](const QByteArray &brand) {
        return std::any_of(std::begin(stillBrands), std::end(stillBrands),
                           [&brand](const char *still) { return brand == still; });
    };
    // The major brand, the minor version, then the compatible brands.
    bool still = isStill(box.mid(8, 4));
    for (qsizetype at = 16; !still && at + 4 <= box.size(); at += 4)
        still = isStill(box.mid(at, 4));
    return still ? QByteArrayLiteral("heif") : QByteArray();
}

PictureReader::Cost HeifDecoder::cost(const QByteArray &bytes, const QByteArray &,
                                      const PictureReader &reader) const
{
    const HeifItems items(bytes);
    const std::optional<quint32> primaryItem = items.primary();
    if (!items.hasMeta() || !primaryItem)
        return {};
    FrameCheck frames(items, reader);
    if (const QString refusal = frames.refusal(*primaryItem); !refusal.isEmpty())
        return {0, QSize(), refusal};
    const QList<Box> extents = items.properties(*primaryItem, "ispe");
    FieldReader fields(extents.isEmpty() ? QByteArrayView() : extents.first().body);
    fields.field(4);
    const QSize declared = codedSize(fields.field(4), fields.field(4));
    return {qint64(declared.width()) * declared.height() * 4 * 3,
            reader.scaledSize(declared, false), QString()};
}

PictureReader::Result HeifDecoder::decode(const QByteArray &bytes, const QByteArray &,
                                          const PictureReader &reader) const
{
    // Sized up before libheif reads anything: from 1.19 on it reads lazily, refusing some
    // files in its own words before it would give this check the chance to.
    const HeifItems items(bytes);
    if (!items.hasMeta())
        return PictureReader::failure(QStringLiteral("a HEIF file without a whole 'meta' box"));
    const std::optional<quint32> primaryItem = items.primary();
    if (!primaryItem)
        return PictureReader::failure(QStringLiteral("a HEIF file that names no primary image"));
    FrameCheck frames(items, reader);
    if (const QString refusal = frames.refusal(*primaryItem); !refusal.isEmpty())
        return PictureReader::failure(refusal);

    // libheif reads the bytes in place, and they outlive the context.
    const HeifOwner<heif_context> context(heif_context_alloc());
#if LIBHEIF_HAVE_VERSION(1, 19, 0)
    // From 1.19 on, the call that bounded each side bounds the area to the side squared: the
    // sides are bounded by the check above, and the area by the reader's own bound.
    heif_context_get_security_limits(context.get())->max_image_size_pixels = pixelLimit(reader);
#else
    heif_context_set_maximum_image_size_limit(context.get(), longestSide);
#endif
    // The companion decodes a picture on every core already; tiles decoded in this thread
    // keep one picture's memory to one frame at a time.
    heif_context_set_max_decoding_threads(context.get(), 0);
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                                  size_t(bytes.size()), nullptr);
    if (error.code != heif_error_Ok)
        return failure(error);
    heif_image_handle *primary = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &primary);
    const HeifOwner<heif_image_handle> handle(primary);
    if (error.code != heif_error_Ok)
        return failure(error);

    // The size as shown: libheif turns and crops the stored one as the file records.
    const QSize size(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary));
    if (size.isEmpty())
        return PictureReader::failure(QStringLiteral("a HEIF file without a size to decode"));
    if (const QString refusal = reader.refusal(size); !refusal.isEmpty())
        return PictureReader::failure(refusal);
    // The image libheif decodes is the one checked, whatever it took for the primary one.
    heif_item_id primaryId = 0;
    error = heif_context_get_primary_image_ID(context.get(), &primaryId);
    if (error.code != heif_error_Ok)
        return failure(error);
    if (const QString refusal = frames.refusal(primaryId); !refusal.isEmpty())
        return PictureReader::failure(refusal);

    const HeifOwner<heif_decoding_options> options(heif_decoding_options_alloc());
    // The turn, the mirror and the crop the file records are applied; a picture the decoder
    // would have to patch up is an error rather than a picture with a hole.
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;
    options->strict_decoding = 1;
    // Four bytes a pixel, opaque ones too: the toolkit scales these without converting first.
    heif_image *decoded = nullptr;
    error = heif_decode_image(primary, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                              options.get());
    const HeifOwner<heif_image> image(decoded);
    if (error.subcode == heif_suberror_Invalid_image_size)
        return heldOtherSize(size, QStringLiteral("a picture of another size"));
    if (error.code != heif_error_Ok)
        return failure(error);
    int stride = 0;
    const uint8_t *pixels
            = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const QSize held(heif_image_get_width(decoded, heif_channel_interleaved),
                     heif_image_get_height(decoded, heif_channel_interleaved));
    if (!pixels || held != size)
        return heldOtherSize(size, sizeText(held));

    QImage::Format format = QImage::Format_RGBX8888;
    if (heif_image_handle_has_alpha_channel(primary)) {
        format = heif_image_handle_is_premultiplied_alpha(primary)
                ? QImage::Format_RGBA8888_Premultiplied
                : QImage::Format_RGBA8888;
    }
    // HEVC and AV1 decode only at their full size: the picture is scaled once decoded, with
    // the filter every other picture is scaled with, into a picture of its own before
    // libheif's pixels go.
    const QImage view(pixels, size.width(), size.height(), stride, format);
    const QSize scaled = reader.scaledSize(size, false);
    QImage picture = scaled != size
            ? view.scaled(scaled, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            : view.copy();
    if (picture.isNull())
        return PictureReader::failure(QStringLiteral("not enough memory to decode it"));
    picture.setColorSpace(colorSpace(primary));
    return {picture, QString(), {}};
}
