#include "codedsizes.h"

#include "heifitems.h"

#include <limits>
#include <utility>

namespace Heif {

namespace {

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

// Both codecs code at most sixteen bits a sample.
const int deepestSample = 16;

// The frame an HEVC sequence parameter set codes, its header included; of no size if it
// cannot be read.
CodedFrame hevcCodedFrame(QByteArrayView nal)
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
        return {};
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
    CodedFrame frame;
    frame.chroma = int(qMin<quint32>(reader.golomb(), 4));
    // Coded as three planes apart, it takes the planes of 4:4:4 all the same.
    if (frame.chroma == 3)
        reader.skip(1);
    const quint32 width = reader.golomb();
    const quint32 height = reader.golomb();
    // The conformance window crops what is shown, not what is decoded.
    if (reader.bits(1)) {
        for (int i = 0; i < 4; ++i)
            reader.golomb();
    }
    const quint32 lumaDepth = reader.golomb() + 8;
    const quint32 chromaDepth = reader.golomb() + 8;
    frame.bitDepth = int(qMin<quint32>(qMax(lumaDepth, chromaDepth), deepestSample + 1));
    if (!reader.isValid() || frame.chroma > 3 || frame.bitDepth > deepestSample)
        return {};
    frame.size = codedSize(width, height);
    return frame;
}

// The largest frame an AV1 sequence header OBU's payload allows; of no size if it cannot be
// read.
CodedFrame av1CodedFrame(QByteArrayView payload)
{
    BitReader reader(payload);
    const int profile = int(reader.bits(3));
    reader.skip(1);
    const bool reduced = reader.bits(1);
    if (reduced) {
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
    // Frame numbers, then the tools, up to the colour configuration.
    if (!reduced && reader.bits(1))
        reader.skip(4 + 3);
    reader.skip(3);
    if (!reduced) {
        reader.skip(4);
        const bool orderHint = reader.bits(1);
        if (orderHint)
            reader.skip(2);
        const bool screenContent = reader.bits(1) || reader.bits(1);
        if (screenContent && !reader.bits(1))
            reader.skip(1);
        if (orderHint)
            reader.skip(3);
    }
    reader.skip(3);
    const bool highDepth = reader.bits(1);
    CodedFrame frame;
    frame.bitDepth = profile == 2 && highDepth ? (reader.bits(1) ? 12 : 10) : (highDepth ? 10 : 8);
    const bool monochrome = profile != 1 && reader.bits(1);
    int primaries = 2, transfer = 2, matrix = 2;
    if (reader.bits(1)) {
        primaries = int(reader.bits(8));
        transfer = int(reader.bits(8));
        matrix = int(reader.bits(8));
    }
    if (monochrome) {
        frame.chroma = 0;
    } else if (primaries == 1 && transfer == 13 && matrix == 0) {
        // sRGB as it is, never subsampled.
        frame.chroma = 3;
    } else {
        reader.skip(1);
        if (profile == 0) {
            frame.chroma = 1;
        } else if (profile == 1) {
            frame.chroma = 3;
        } else if (frame.bitDepth == 12) {
            const bool horizontal = reader.bits(1);
            const bool vertical = horizontal && reader.bits(1);
            frame.chroma = horizontal ? (vertical ? 1 : 2) : 3;
        } else {
            frame.chroma = 2;
        }
    }
    if (!reader.isValid())
        return {};
    frame.size = codedSize(width, height);
    return frame;
}

} // namespace

qint64 CodedFrame::planeBytes() const
{
    const qint64 luma = qint64(size.width()) * size.height();
    const qint64 halfWidth = (qint64(size.width()) + 1) / 2;
    const qint64 halfHeight = (qint64(size.height()) + 1) / 2;
    const qint64 chromaPlanes[]
            = {0, 2 * halfWidth * halfHeight, 2 * halfWidth * size.height(), 2 * luma};
    return (luma + chromaPlanes[qBound(0, chroma, 3)]) * (bitDepth > 8 ? 2 : 1);
}

QSize codedSize(quint64 width, quint64 height)
{
    const quint64 most = std::numeric_limits<int>::max();
    return QSize(int(qMin(width, most)), int(qMin(height, most)));
}

bool fitsCoded(const QSize &coded, const QSize &declared)
{
    return qint64(coded.width()) <= qint64(declared.width()) + codingPadding
            && qint64(coded.height()) <= qint64(declared.height()) + codingPadding;
}

QList<CodedFrame> hevcFrames(QByteArrayView configuration, QByteArrayView data)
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
    QList<CodedFrame> frames;
    for (QByteArrayView unit : std::as_const(units)) {
        if (unit.size() < 2)
            continue;
        const int type = quint8(unit.at(0)) >> 1 & 63;
        const int layer = (quint8(unit.at(0)) & 1) << 5 | quint8(unit.at(1)) >> 3;
        // Sequence parameter sets; libde265 drops every layer but the base one.
        if (type != 33 || layer != 0)
            continue;
        const CodedFrame frame = hevcCodedFrame(unit);
        if (!frame.size.isValid())
            return {};
        frames.append(frame);
    }
    return frames;
}

QList<CodedFrame> av1Frames(QByteArrayView configuration, QByteArrayView data)
{
    if (configuration.size() < 4)
        return {};
    QList<CodedFrame> frames;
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
                const CodedFrame frame = av1CodedFrame(obus.sliced(at, qsizetype(size)));
                if (!frame.size.isValid())
                    return {};
                frames.append(frame);
            }
            at += qsizetype(size);
        }
    }
    return frames;
}

} // namespace Heif
