#include "qtdecoder.h"

#include "decodermessages.h"
#include "jpegstructure.h"
#include "pngchunks.h"
#include "printedmessages.h"
#include "textbounds.h"
#include "tiffdirectory.h"
#include "wholeness.h"

#include <QBuffer>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>

namespace {

// Libjpeg writes ten scans for a colour photo, encoders that tune their scans a few more.
// Each scan is a pass over every block of the picture, so the scans are a budget of passes
// over its pixels: as many as an ordinary photo's thrice over at any size, and a few
// megapixel-passes more for small pictures, whose scans cost next to nothing.
constexpr qint64 jpegPasses = 32;
constexpr qint64 jpegSmallPicturePasses = qint64(16) << 20;

qsizetype mostJpegScans(const QSize &size)
{
    const qint64 pixels = qMax<qint64>(1, qint64(size.width()) * size.height());
    return qsizetype(jpegPasses + jpegSmallPicturePasses / pixels);
}

// The formats read, by the suffixes their files go by: first the game's dialogs' own, in the
// order they offer them, then those the companion takes besides, .tif and WebP's, which photos
// saved from the web often are whatever their name says. Others are not decoded at all: MNG's
// loops can run for ever.
struct Suffix
{
    const char *suffix;
    const char *format;
    bool offered;
};

constexpr Suffix suffixTable[]
        = {{"gif", "gif", true},   {"jpeg", "jpeg", true}, {"pbm", "pbm", true},
           {"bmp", "bmp", true},   {"pgm", "pgm", true},   {"ppm", "ppm", true},
           {"tiff", "tiff", true}, {"xbm", "xbm", true},   {"png", "png", true},
           {"xpm", "xpm", true},   {"jpg", "jpeg", true},  {"tif", "tiff", false},
           {"webp", "webp", false}};

bool isOffered(const QByteArray &format)
{
    return std::any_of(std::begin(suffixTable), std::end(suffixTable),
                       [&format](const Suffix &entry) { return format == entry.format; });
}

const QString cutShort = QStringLiteral("cut short: the file ends before its picture does");

// Libtiff's words for a file of a kind it or the plug-in does not decode, rather than damage.
bool isUnreadableKind(const QString &warning)
{
    static const QStringList words = {"Sorry",          "not supported",  "not implemented",
                                      "not configured", "can not handle", "cannot handle"};
    return std::any_of(words.cbegin(), words.cend(), [&warning](const QString &word) {
        return warning.contains(word, Qt::CaseInsensitive);
    });
}

// The most pixels the toolkit allocates for a picture, at four bytes each.
qint64 mostDecodedPixels()
{
    const int megabytes = QImageReader::allocationLimit();
    return megabytes > 0 ? (qint64(megabytes) << 20) / 4 : PictureReader::maximumFileSize;
}

// The bytes of a text picture as a device read through the toolkit's own read buffer. Its
// text decoders take a character at a time, which on an unbuffered QBuffer runs eight times
// slower than on a file; they read straight on, so the device need not seek.
class TextDevice : public QIODevice
{
public:
    explicit TextDevice(const QByteArray &bytes)
        : m_bytes(bytes)
    {
        open(QIODevice::ReadOnly);
    }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override
    {
        return m_bytes.size() - m_at + QIODevice::bytesAvailable();
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 count = qMin(maxSize, m_bytes.size() - m_at);
        if (count <= 0)
            return -1;
        std::memcpy(data, m_bytes.constData() + m_at, size_t(count));
        m_at += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray m_bytes;
    qint64 m_at = 0;
};

} // namespace

QByteArrayList QtDecoder::offeredSuffixes()
{
    QByteArrayList suffixes;
    for (const Suffix &entry : suffixTable) {
        if (entry.offered)
            suffixes.append(entry.suffix);
    }
    return suffixes;
}

QByteArrayList QtDecoder::readSuffixes()
{
    // Asked once: the toolkit loads every image-format plug-in to answer.
    static const QByteArrayList readable = [] {
        const QByteArrayList installed = QImageReader::supportedImageFormats();
        QByteArrayList suffixes;
        for (const Suffix &entry : suffixTable) {
            if (installed.contains(entry.format))
                suffixes.append(entry.suffix);
        }
        return suffixes;
    }();
    return readable;
}

bool QtDecoder::readsSuffix(const QByteArray &suffix)
{
    const bool listed
            = std::any_of(std::begin(suffixTable), std::end(suffixTable),
                          [&suffix](const Suffix &entry) { return suffix == entry.suffix; });
    return listed && readSuffixes().contains(suffix);
}

// Told from the head alone: the XBM reader tells by decoding, as far as the file goes.
QByteArray QtDecoder::formatOf(const QByteArray &bytes) const
{
    QBuffer buffer;
    buffer.setData(bytes.left(PictureDecoder::headSize));
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    return isOffered(format) ? format : QByteArray();
}

// What the toolkit's readers allocate: the stored picture, or for JPEG the picture at the
// eighth libjpeg decodes at; the picture scaled from it; a copy turned upright; and a JPEG's
// coefficients when its scans are decoded from all of them.
PictureReader::Cost QtDecoder::cost(const QByteArray &bytes, const QByteArray &format,
                                    const PictureReader &reader) const
{
    // A JPEG is screened and sized from one walk of its markers, without the toolkit's decoder.
    const bool jpeg = format == "jpeg";
    const JpegStructure structure(jpeg ? bytes : QByteArray());
    QByteArray data;
    if (const QString refusal
        = jpeg ? jpegRefusal(structure, reader) : screened(bytes, format, reader, &data);
        !refusal.isEmpty())
        return {0, QSize(), refusal};
    // The whole file, as a TIFF may keep its directory at the end.
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    TextDevice text(data);
    QImageReader header(
            TextBounds::isTextFormat(format) ? static_cast<QIODevice *>(&text) : &buffer, format);
    header.setAutoTransform(true);
    const PrintedMessages printed;
    const QSize stored = jpeg ? structure.size() : header.size();
    const bool turned = (jpeg ? structure.transformation() : header.transformation())
            & QImageIOHandler::TransformationRotate90;
    const QImage::Format given = jpeg ? QImage::Format_Invalid : header.imageFormat();
    // Its reader finds out as it decodes, within the toolkit's allocation limit.
    if (stored.isEmpty())
        return {3 * 4 * mostDecodedPixels(), QSize(), QString()};
    if (const QString refusal = reader.refusal(stored); !refusal.isEmpty())
        return {0, QSize(), refusal};
    const QSize scaled = reader.scaledSize(stored, turned);
    const qint64 storedPixels = qint64(stored.width()) * stored.height();
    const qint64 scaledPixels = qint64(scaled.width()) * scaled.height();
    qint64 bytesNeeded = 0;
    if (jpeg) {
        // A side of the eighth decoded at is less than twice the scaled one, plus a block; the
        // decoder's rows hold sixteen lines of each component at most.
        const qint64 decoded
                = qMin(storedPixels, 4 * (qint64(scaled.width()) + 8) * (scaled.height() + 8));
        bytesNeeded = 4 * decoded + (structure.isBuffered() ? structure.coefficientBytes() : 0)
                + qint64(stored.width()) * 16 * 2 * qMax(1, structure.components())
                + 8 * scaledPixels;
    } else {
        // Sixteen bits a channel decode to eight bytes a pixel, and a picture not of four bytes
        // a pixel is converted before it is scaled.
        bytesNeeded = 12 * storedPixels + 16 * scaledPixels;
    }
    // A palette may hold transparent colours.
    const bool opaque = jpeg
            || (given != QImage::Format_Invalid && given != QImage::Format_Indexed8
                && QImage::toPixelFormat(given).alphaUsage() == QPixelFormat::IgnoresAlpha);
    return {bytesNeeded, turned ? scaled.transposed() : scaled, QString(), !opaque};
}

// This decode's messages are the reader's too, and tell why it failed if it did.
PictureReader::Result QtDecoder::decode(const QByteArray &bytes, const QByteArray &format,
                                        const PictureReader &reader) const
{
    QByteArray data;
    if (const QString refusal = screened(bytes, format, reader, &data); !refusal.isEmpty())
        return PictureReader::failure(refusal);
    const DecoderMessages messages;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    TextDevice text(data);
    QImageReader decoder(
            TextBounds::isTextFormat(format) ? static_cast<QIODevice *>(&text) : &buffer, format);
    decoder.setAutoTransform(true);
    std::optional<PrintedMessages> printed(std::in_place);
    const QSize stored = decoder.size();
    if (const QString refusal = reader.refusal(stored); !refusal.isEmpty())
        return PictureReader::failure(refusal);
    const QSize scaled = reader.scaledSize(
            stored, decoder.transformation() & QImageIOHandler::TransformationRotate90);
    if (scaled != stored)
        decoder.setScaledSize(scaled);
    QImage image;
    const bool read = decoder.read(&image);
    printed.reset();
    // The toolkit gives up without a word on a picture within its allocation limit that it has
    // no room for.
    const qint64 pixels = qint64(stored.width()) * stored.height();
    if (!read && pixels > 0 && pixels <= mostDecodedPixels()
        && !PictureReader::canAllocate(4 * pixels))
        return PictureReader::failure(QStringLiteral("not enough memory to read it"));
    if (!read)
        return PictureReader::failure(failure(bytes, format, decoder.error(), messages.warnings()));
    return {image, QString(), {}};
}

// What the decoder is given: the file without what it would keep in memory and no one sees,
// once it is known not to hang the decoder nor to hold more than the picture can.
QString QtDecoder::screened(const QByteArray &bytes, const QByteArray &format,
                            const PictureReader &reader, QByteArray *data)
{
    *data = bytes;
    if (format == "jpeg") {
        const JpegStructure structure(bytes);
        if (const QString refusal = jpegRefusal(structure, reader); !refusal.isEmpty())
            return refusal;
        *data = structure.withoutText();
    } else if (format == "png") {
        const PngChunks chunks(bytes);
        if (!chunks.isComplete())
            return cutShort;
        *data = chunks.withoutText();
    } else if (format == "tiff") {
        const TiffDirectory directory(bytes);
        if (!directory.hasDecoder())
            return QString("a kind of TIFF this program does not read (compression %1)")
                    .arg(directory.compression());
    } else if (TextBounds::isTextFormat(format)) {
        if (TextBounds::isWrittenAsText(bytes, format) && bytes.size() > TextBounds::mostBytes)
            return QString("%1 MB of text, more than a picture written as text is read")
                    .arg(bytes.size() >> 20);
        if (bytes.size() > TextBounds::sizeLimit(bytes, format, mostDecodedPixels()))
            return QStringLiteral("larger than its header says it can need");
    }
    // The game shows what the toolkit decodes of a picture cut short, as far as it goes. Where
    // a JPEG and a PNG end is known from their walks above.
    if (reader.isCompleteOnly() && format != "jpeg" && format != "png"
        && !Wholeness::isWhole(bytes, format))
        return cutShort;
    return QString();
}

// In words a host understands, the toolkit's own being the same for every failure; what the
// decoder said last, which is what it gave up on, after them.
QString QtDecoder::failure(const QByteArray &bytes, const QByteArray &format,
                           QImageReader::ImageReaderError error, const QStringList &warnings)
{
    if (!Wholeness::isWhole(bytes, format))
        return cutShort;
    if (error == QImageReader::UnsupportedFormatError)
        return QStringLiteral("a kind of picture the toolkit here does not read");
    const QString said = warnings.value(warnings.size() - 1);
    const auto saying = [&said](const QString &reason) {
        return said.isEmpty() ? reason : QString("%1 (%2)").arg(reason, said);
    };
    if (std::any_of(warnings.cbegin(), warnings.cend(),
                    [](const QString &warning) { return warning.contains("out of memory"); }))
        return QStringLiteral("not enough memory to read it");
    if (std::any_of(warnings.cbegin(), warnings.cend(),
                    [](const QString &warning) { return warning.contains("allocation limit"); }))
        return QString("more than the %1 MB a decoded picture may take")
                .arg(QImageReader::allocationLimit());
    if (format == "tiff" && std::any_of(warnings.cbegin(), warnings.cend(), isUnreadableKind))
        return saying(QStringLiteral("a kind of TIFF this program does not read"));
    return saying(QStringLiteral("damaged data"));
}

QString QtDecoder::jpegRefusal(const JpegStructure &structure, const PictureReader &reader)
{
    if (reader.isCompleteOnly() && !structure.isWhole())
        return cutShort;
    const QSize size = structure.size();
    if (size.isEmpty())
        return QStringLiteral("a JPEG file without a frame to decode");
    if (const QString refusal = reader.refusal(size); !refusal.isEmpty())
        return refusal;
    const qsizetype most = mostJpegScans(size);
    if (structure.scans() == 0)
        return QStringLiteral("a JPEG file without a scan to decode");
    if (structure.scans() > most)
        return QString("a JPEG file of %1 scans, more than %2 for a picture of its size")
                .arg(structure.scans())
                .arg(most);
    return QString();
}
