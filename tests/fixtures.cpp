/*
 * Paints test pictures, encodes or hand-assembles them into image files in memory, and judges
 * whether what a reader shows resembles what was painted. The pictures come from formulas and
 * seeds, so the same arguments give the same pixels. Small builders for PNG chunks, JPEG segments,
 * TIFF directories and HEIF boxes form the bottom layer; whole files are put together from them or
 * made by cutting and patching an encoder's output, and the lists near the end pair such files
 * with the outcome to expect. A builder that cannot do its work returns an empty result for the
 * caller to check, or stops the run through qFatal() where a test could not go on. Encoding
 * through libheif is compiled only with VEPRA_TEST_HEIF, while patching the bytes of a ready HEIF
 * file needs no library.
 */
#include "fixtures.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QLinearGradient>
#include <QList>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <QtEndian>
#include <QtMath>

#ifdef VEPRA_TEST_HEIF
#include "heifowners.h"
#endif

#include <cmath>
#include <functional>
#include <memory>

#include <sys/stat.h>

namespace VepraTest {

namespace {

// Red repeats the column and green the row modulo 256, so a pixel tells its own place within a
// block of 256x256; blue tells the blocks and the tints apart. With tint 1 the pixel at (300, 10)
// gets red 44, green 10 and blue 20 + (37 + 101) % 200 = 158.
void paintVaried(QImage &image, int tint)
{
    for (int y = 0; y < image.height(); ++y) {
        // Writing whole QRgb values into the line needs a format of 32 bits a pixel, which
        // makePicture() provides with RGB32 and ARGB32.
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(x & 0xff, y & 0xff,
                           20 + (tint * 37 + (x >> 8) * 101 + (y >> 8) * 53) % 200);
    }
}

// Sums slow waves along the columns, the rows and the diagonals, separately for each channel, and
// lays fine grain over them, so that the result compresses like a photo and not like a drawing.
// The seed settles both the waves and the grain.
void paintPhotoLike(QImage &image, quint32 seed)
{
    const int width = image.width();
    const int height = image.height();
    QRandomGenerator random(seed);
    // The waves are tabulated by column, by row and by x + y, so that the loop over the pixels
    // only adds integers and calls no sine.
    QList<int> across[3], down[3], diagonal[3];
    for (int c = 0; c < 3; ++c) {
        // Between 2 and 9 waves fit across the width whatever the width is, because the frequency
        // is divided by it; the same holds for the height below, and the diagonal gets 5 to 30
        // waves.
        const double fx = (2 + random.bounded(7.0)) / width;
        const double fy = (2 + random.bounded(7.0)) / height;
        const double fd = (5 + random.bounded(25.0)) / (width + height);
        const double phase = random.bounded(6.28);
        for (int x = 0; x < width; ++x)
            across[c].append(int(50 * std::sin(6.28 * fx * x + phase)));
        for (int y = 0; y < height; ++y)
            down[c].append(int(40 * std::cos(6.28 * fy * y + phase)));
        // The diagonal's index is x + y, at most width + height - 2, so this length covers the far
        // corner.
        for (int d = 0; d < width + height; ++d)
            diagonal[c].append(int(25 * std::sin(6.28 * fd * d)));
    }
    // A xorshift generator stays at zero for good once its state is zero, so the lowest bit is
    // set. Seeds 6 and 7 therefore share their grain, but not their waves, which come from the
    // seed itself.
    quint32 state = seed | 1;
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            int channel[3];
            for (int c = 0; c < 3; ++c) {
                // Four bits from a separate byte of the state for each channel give a grain of -8
                // to 7, so the channels are not grey noise in step.
                const int grain = int((state >> (8 * c)) & 15) - 8;
                // The waves reach at most 50 + 40 + 25 = 115 from the middle, so the sums stay
                // between 5 and 250 and the bounds clip nothing at these amplitudes; they matter
                // once an amplitude is raised.
                channel[c] = qBound(0, 128 + across[c][x] + down[c][y] + diagonal[c][x + y] + grain,
                                    255);
            }
            line[x] = qRgb(channel[0], channel[1], channel[2]);
        }
    }
}

// Paints from back to front: sky, the sun's glow, the sun, then three ranges of hills that each
// cover part of what is behind. Positions and radii are fractions of the picture's sides, so the
// scene keeps its composition at other sizes.
void paintLandscape(QImage &image)
{
    const int width = image.width();
    const int height = image.height();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, QColor(40, 90, 170));
    sky.setColorAt(0.55, QColor(250, 180, 110));
    sky.setColorAt(1, QColor(250, 210, 150));
    painter.fillRect(image.rect(), sky);

    const QPointF sun(width * 0.68, height * 0.42);
    QRadialGradient glow(sun, height * 0.3);
    glow.setColorAt(0, QColor(255, 240, 180, 200));
    glow.setColorAt(1, QColor(255, 240, 180, 0));
    // The painter's default pen would draw a dark outline round the glow, the sun and the hills.
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawEllipse(sun, height * 0.3, height * 0.3);
    painter.setBrush(QColor(255, 235, 140));
    painter.drawEllipse(sun, height * 0.09, height * 0.09);

    const QColor hills[] = {QColor(90, 120, 140), QColor(60, 120, 80), QColor(35, 85, 50)};
    for (int layer = 0; layer < 3; ++layer) {
        // The ranges start at 0.55, 0.68 and 0.81 of the height, so a later one lies lower and
        // leaves the ridge of the one before in view.
        const qreal base = height * (0.55 + 0.13 * layer);
        // The outline begins in the bottom left corner, follows the ridge in steps of 4 pixels and
        // comes down to the bottom right corner, so that closing it along the bottom edge encloses
        // the hill.
        QPainterPath path(QPointF(0, height));
        for (int x = 0; x <= width; x += 4) {
            const qreal t = qreal(x) / width;
            path.lineTo(x,
                        base - height * 0.08 * qSin(t * (4 + 2 * layer) + layer * 1.7)
                                - height * 0.04 * qSin(t * 13 + layer));
        }
        path.lineTo(width, height);
        path.closeSubpath();
        painter.setBrush(hills[layer]);
        painter.drawPath(path);
    }
}

// Hue runs once round the colour circle from left to right, while saturation and brightness fall
// towards the bottom. Halfway down, paler is 0.3, which gives a saturation of 0.7 and a value of
// 0.85; the last row stays short of 0.4 and 0.7.
void paintColours(QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        const float paler = 0.6f * y / image.height();
        for (int x = 0; x < image.width(); ++x) {
            const float hue = float(x) / image.width();
            image.setPixelColor(x, y, QColor::fromHsvF(hue, 1 - paler, 1 - paler / 2));
        }
    }
}

// Replaces the alpha alone and leaves the colours unscaled, which is right for ARGB32 but would
// not be for a premultiplied format. The pixel at (40, 0) gets 280 % 256 = 24, so neighbours
// differ and the values run from clear to opaque.
void varyAlpha(QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgba(qRed(line[x]), qGreen(line[x]), qBlue(line[x]), (x * 7 + y * 3) % 256);
    }
}

// The picture as a writer set up so writes it, or nothing.
QByteArray written(const QImage &picture, const char *format,
                   const std::function<void(QImageWriter &)> &setUp)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // The options have to be set before write(), which is when the writer hands them to the
    // format's handler.
    setUp(writer);
    if (!writer.write(picture))
        return QByteArray();
    return bytes;
}

// The checksum that PNG puts at the end of a chunk: the reflected CRC-32, started with all bits
// set and inverted at the end. The nine characters 123456789 give 0xcbf43926, a quick test after a
// change.
quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (char byte : bytes) {
        // Without the cast a byte from 0x80 up would be sign-extended where char is signed, and
        // would flip the upper 24 bits as well.
        crc ^= quint8(byte);
        // Subtracting the lowest bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out was set.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A JPEG from the toolkit's encoder holds 0xff followed by another byte than 0 only in its
// markers: its tables have no such values at the default quality, and its scans stuff a 0
// after every 0xff.
QByteArray withFillBefore(QByteArray jpeg, const QByteArray &marker, int fill, qsizetype from)
{
    const QByteArray bytes(fill, '\xff');
    // The search goes on behind the marker just moved, or it would find the same one again without
    // end. With a fill of 2 and a marker at 10, the marker moves to 12 and the search resumes at
    // 14.
    for (qsizetype at = jpeg.indexOf(marker, from); at >= 0;
         at = jpeg.indexOf(marker, at + fill + marker.size()))
        jpeg.insert(at, bytes);
    return jpeg;
}

// The TIFF header and the one directory of an EXIF block, orientation tag alone.
QByteArray orientationTiff(int orientation, QDataStream::ByteOrder order)
{
    // Tag 0x0112 is the orientation, type 3 a number of 16 bits, and the count is 1. The block
    // comes to 8 + 2 + 12 + 4 = 26 bytes.
    return exifTiff({{{0x0112, 3, 1, quint16(orientation)}}}, order);
}

// Frames a payload as a marker segment. The length field counts its own two bytes but not the
// marker's, so 10 bytes of payload are declared as 12. It has 16 bits, which limits a payload to
// 65533 bytes; longer data must be split first, as jpegWithComment() does.
QByteArray jpegSegment(uchar marker, const QByteArray &payload)
{
    QByteArray header("\xff\0\0\0", 4);
    header[1] = char(marker);
    qToBigEndian<quint16>(quint16(payload.size() + 2), header.data() + 2);
    return header + payload;
}

// EXIF data travels in an APP1 segment, 0xe1, behind a six-byte signature. Offsets within the TIFF
// block count from the block's own first byte, so the signature does not shift them.
QByteArray exifSegment(int orientation, QDataStream::ByteOrder order)
{
    return jpegSegment(0xe1, QByteArray("Exif\0\0", 6) + orientationTiff(orientation, order));
}

// The stored photo: landscape, one colour, with the red block in its top-left corner and the
// blue one in its top-right corner; blocks on 16-pixel boundaries keep JPEG's colour blocks
// from bleeding.
const QSize storedSize(96, 64);
// Half of this, 8, is also how far a mark's centre lies from its corner's two edges, on which
// markCentre() builds.
const int markSide = 16;
// These three colours differ from each other by more than the tolerance of similar() in at least
// two channels, so a mark cannot pass for the background or for the other mark even after JPEG's
// losses. Keep that distance when changing one.
const QColor background(60, 160, 60);
const QColor red(220, 30, 30);
const QColor blue(30, 30, 220);

// It takes two marks to tell the orientations apart: tags 1 and 5 both leave the red one at the
// top left, and only the blue one, at the top right or the bottom left, shows which was applied.
QImage storedPhoto()
{
    QImage image = makePicture(storedSize, background);
    for (int y = 0; y < markSide; ++y) {
        for (int x = 0; x < markSide; ++x) {
            image.setPixelColor(x, y, red);
            image.setPixelColor(storedSize.width() - markSide + x, y, blue);
        }
    }
    return image;
}

// Stops the run when the format has no encoder, as an empty file in the list of photos would look
// like a fault of the reader under test.
QByteArray encodedStored(const char *format)
{
    const QByteArray bytes = encoded(storedPhoto(), format, 95);
    if (bytes.isEmpty())
        qFatal("cannot encode %s", format);
    return bytes;
}

// The pixels are stored the same way for every orientation; only the tag differs, so a reader that
// ignores it shows the marks in the wrong corners.
QByteArray tagged(int orientation, QDataStream::ByteOrder order = QDataStream::LittleEndian)
{
    return jpegWithOrientation(storedPhoto(), orientation, order);
}

// Orientation N says how the stored pixels are turned for display: 2 mirrors left to right,
// 3 turns half round, 4 mirrors top to bottom, 5 mirrors along the main diagonal, 6 turns a
// quarter clockwise, 7 mirrors along the other diagonal, 8 turns a quarter anticlockwise.
// The corners are where the red and the blue mark land once the photo is upright.
struct Orientation
{
    int tag;
    // The quarter turns and the diagonal mirrorings, tags 5 to 8, swap the sides: 96x64 as stored
    // is shown as 64x96.
    bool turned;
    Qt::Corner redCorner;
    Qt::Corner blueCorner;
};

// The entry for tag N must stay at index N - 1, since orientedPhotos() looks entries up that way.
// To check one: tag 6 turns a quarter clockwise, which takes the top left corner, red, to the top
// right, and the top right corner, blue, to the bottom right.
const Orientation orientations[] = {
        {1, false, Qt::TopLeftCorner, Qt::TopRightCorner},
        {2, false, Qt::TopRightCorner, Qt::TopLeftCorner},
        {3, false, Qt::BottomRightCorner, Qt::BottomLeftCorner},
        {4, false, Qt::BottomLeftCorner, Qt::BottomRightCorner},
        {5, true, Qt::TopLeftCorner, Qt::BottomLeftCorner},
        {6, true, Qt::TopRightCorner, Qt::BottomRightCorner},
        {7, true, Qt::BottomRightCorner, Qt::TopRightCorner},
        {8, true, Qt::BottomLeftCorner, Qt::TopLeftCorner},
};

// Works out the upright size from the stored one, so that a test can expect the right shape as
// well as the right corners.
OrientedPhoto oriented(const QString &name, const QByteArray &bytes, const Orientation &orientation)
{
    return {name, bytes, orientation.turned ? storedSize.transposed() : storedSize,
            orientation.redCorner, orientation.blueCorner};
}

// The centre of the mark in that corner of a picture of the given size, which is the upright
// size scaled by a factor.
QPoint markCentre(Qt::Corner corner, const QSize &size, const QSize &uprightSize)
{
    // Multiplying before dividing keeps the integers from losing the scale: at 48x32 for an
    // upright 96x64 this is 8 * 48 / 96 = 4, where 48 / 96 taken first would be 0.
    const int x = markSide / 2 * size.width() / uprightSize.width();
    const int y = markSide / 2 * size.height() / uprightSize.height();
    switch (corner) {
    case Qt::TopLeftCorner:
        return QPoint(x, y);
    case Qt::TopRightCorner:
        // Counted back from the far edge: at full size 96 - 8 = 88, within the mark's columns 80
        // to 95.
        return QPoint(size.width() - x, y);
    case Qt::BottomLeftCorner:
        return QPoint(x, size.height() - y);
    case Qt::BottomRightCorner:
        return QPoint(size.width() - x, size.height() - y);
    }
    return QPoint();
}

// A box of an ISO base media file: its size, its type and its body.
QByteArray heifBox(const char *type, const QByteArray &body)
{
    QByteArray box(4, '\0');
    // The size includes the eight bytes of the size and type fields themselves, so a body of 12
    // bytes is declared as 20. That only adds up for a type of exactly four characters.
    qToBigEndian(quint32(body.size() + 8), box.data());
    return box + type + body;
}

// A box with a version and flags, none set, before its body.
QByteArray heifFullBox(const char *type, const QByteArray &body, char version = 0)
{
    return heifBox(type, version + QByteArray(3, '\0') + body);
}

// Keeps the lowest bytes of the number, for sizes up to four, and drops the rest without notice:
// 0x1234 in two bytes is 12 34, and 0x10005 in two bytes is 00 05. Callers have to choose a field
// wide enough.
QByteArray bigEndian(quint32 value, int size)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes.right(size);
}

// The first box of the type, whole, in a file that names the type nowhere before.
QByteArray heifBoxOf(const QByteArray &heif, const char *type)
{
    // A box starts four bytes before its type, with its size. If the type is not found, indexOf()
    // gives -1 and the result is -5, so one test below covers that case and a type too near the
    // start.
    const qsizetype at = heif.indexOf(type) - 4;
    if (at < 0)
        qFatal("no %s box", type);
    return heif.mid(at, qFromBigEndian<quint32>(heif.constData() + at));
}

// Where the location box of a HEIC of one image as libheif writes it starts its list: one
// item, a base offset and one extent, offsets and lengths all of four bytes.
qsizetype heicLocation(const QByteArray &heic)
{
    const qsizetype iloc = heic.indexOf("iloc");
    // The eight bytes after the type are version and flags, all zero, a byte whose halves give
    // four-byte offsets and lengths, a byte for four-byte base offsets, and a count of one item.
    // Any other layout would put the fields read later in other places, so it ends the run.
    if (iloc < 0 || heic.mid(iloc + 4, 8) != QByteArray::fromHex("0000000044400001"))
        qFatal("not a HEIC of one image as libheif writes it");
    return iloc + 12;
}

// Where that list gives the length of the image's data.
qsizetype heicDataLength(const QByteArray &heic)
{
    // An entry holds the item's number and a data reference of two bytes each, the base offset of
    // four, the extent count of two, then the extent's offset and length of four each. The length
    // thus begins at 2 + 2 + 4 + 2 + 4 = 14.
    return heicLocation(heic) + 14;
}

// The image's data, at its base offset plus its extent's.
QByteArray heicData(const QByteArray &heic)
{
    const qsizetype location = heicLocation(heic);
    const auto field
            = [&heic](qsizetype at) { return qFromBigEndian<quint32>(heic.constData() + at); };
    // Both offsets count from the start of the file, so their sum can index the bytes directly.
    return heic.mid(field(location + 4) + field(location + 10), field(location + 14));
}

#ifdef VEPRA_TEST_HEIF
using HeifHandle = HeifOwner<heif_image_handle>;

// The picture's pixels as libheif takes them: red, green, blue and, if the picture has one,
// alpha, of eight bits, or of ten for a picture of sixteen bits a channel.
HeifOwner<heif_image> heifImage(const QImage &picture)
{
    const bool alpha = picture.hasAlphaChannel();
    // A depth of 64 bits means four channels of 16 bits, with or without an alpha in use. Such
    // pictures are cut to ten bits a channel below, and shallower ones go in at eight.
    const bool deep = picture.depth() == 64;
    const QImage pixels = picture.convertToFormat(
            deep ? (alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64)
                 : (alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888));
    const heif_chroma chroma = deep
            ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
            : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    heif_image *created = nullptr;
    if (heif_image_create(pixels.width(), pixels.height(), heif_colorspace_RGB, chroma, &created)
                .code
        != heif_error_Ok)
        return nullptr;
    HeifOwner<heif_image> image(created);
    if (heif_image_add_plane(image.get(), heif_channel_interleaved, pixels.width(), pixels.height(),
                             deep ? 10 : 8)
                .code
        != heif_error_Ok)
        return nullptr;
    // libheif may pad its lines, and QImage pads its own to four bytes, so lines are found by each
    // side's own stride and copied one at a time instead of as a block.
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    const int channels = alpha ? 4 : 3;
    for (int y = 0; y < pixels.height(); ++y) {
        uint8_t *line = plane + qsizetype(y) * stride;
        if (!deep) {
            memcpy(line, pixels.constScanLine(y), size_t(pixels.width()) * channels);
            continue;
        }
        // Four channels a pixel in the picture, alpha or not, and the top ten bits of each.
        const auto *samples = reinterpret_cast<const quint16 *>(pixels.constScanLine(y));
        // The samples are stored in the machine's byte order, which agrees with the little-endian
        // layout asked for above on a little-endian machine.
        auto *kept = reinterpret_cast<quint16 *>(line);
        for (int x = 0; x < pixels.width(); ++x) {
            // The source steps by four samples a pixel and the target by three or four, so the
            // unused fourth is skipped when there is no alpha. Shifting by 6 maps 65535 to 1023
            // and 32768 to 512.
            for (int c = 0; c < channels; ++c)
                kept[x * channels + c] = samples[x * 4 + c] >> 6;
        }
    }
    // A picture with a colour space carries it along as an ICC profile; one without gets no
    // profile, so that a reader's handling of untagged files can be tried too.
    if (picture.colorSpace().isValid()) {
        const QByteArray profile = picture.colorSpace().iccProfile();
        if (heif_image_set_raw_color_profile(image.get(), "prof", profile.constData(),
                                             size_t(profile.size()))
                    .code
            != heif_error_Ok)
            return nullptr;
    }
    return image;
}

// Adds one picture to the context and returns a handle to it, or null if any step fails. It can be
// called again on the same context, as heifEncoded() does for a thumbnail; nothing becomes a file
// until heifWritten().
HeifHandle heifEncode(heif_context *context, heif_encoder *encoder, const QImage &picture,
                      int orientation, heif_color_profile_nclx *nclx = nullptr)
{
    const auto image = heifImage(picture);
    HeifOwner<heif_encoding_options> options(heif_encoding_options_alloc());
    if (!image || !options
        || (nclx && heif_image_set_nclx_color_profile(image.get(), nclx).code != heif_error_Ok))
        return nullptr;
    // libheif numbers its orientations from 1 to 8 as EXIF does, so a tag converts by a plain
    // cast.
    options->image_orientation = heif_orientation(orientation);
    // Without parameters given, libheif writes none, as the colour of sRGB.
    if (nclx) {
        options->output_nclx_profile = nclx;
        options->macOS_compatibility_workaround_no_nclx_profile = 0;
    }
    heif_image_handle *handle = nullptr;
    if (heif_context_encode_image(context, image.get(), encoder, options.get(), &handle).code
        != heif_error_Ok)
        return nullptr;
    return HeifHandle(handle);
}

// The callback through which libheif hands over the finished file. The last argument is the
// pointer given to heif_context_write(), and the cast relies on heifWritten() passing a QByteArray
// there.
heif_error appendTo(heif_context *, const void *data, size_t size, void *bytes)
{
    static_cast<QByteArray *>(bytes)->append(static_cast<const char *>(data), qsizetype(size));
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "written"};
}

// Returns null when libheif offers no encoder for the codec, which depends on how it was built and
// which plugins it finds. Callers pass that on as empty bytes, so a test can tell it from a
// failure to read.
HeifOwner<heif_encoder> heifEncoder(heif_context *context, HeifCodec codec)
{
    heif_encoder *created = nullptr;
    if (heif_context_get_encoder_for_format(
                context, codec == HeifCodec::Hevc ? heif_compression_HEVC : heif_compression_AV1,
                &created)
                .code
        != heif_error_Ok)
        return nullptr;
    HeifOwner<heif_encoder> encoder(created);
    heif_encoder_set_lossy_quality(encoder.get(), 90);
    return encoder;
}

// Serialises what was encoded into the context. The bytes arrive through appendTo(), and on an
// error whatever had arrived is dropped, so the result is either a complete file or empty.
QByteArray heifWritten(heif_context *context)
{
    QByteArray bytes;
    heif_writer writer{1, appendTo};
    if (heif_context_write(context, &writer, &bytes).code != heif_error_Ok)
        return QByteArray();
    return bytes;
}
#endif

} // namespace

// RGB32 has no alpha channel, so encoders treat the picture as opaque.
QImage makePicture(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// The variant is the tint of Varied and the seed of PhotoLike; Landscape and Colours do not use
// it.
QImage makePicture(const QSize &size, Pattern pattern, int variant, Alpha alpha)
{
    // A new QImage holds undefined pixels. Each of the patterns paints the full area, and a new
    // one has to do so as well.
    QImage image(size, alpha == Alpha::Varied ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    switch (pattern) {
    case Pattern::Varied:
        paintVaried(image, variant);
        break;
    case Pattern::PhotoLike:
        paintPhotoLike(image, quint32(variant));
        break;
    case Pattern::Landscape:
        paintLandscape(image);
        break;
    case Pattern::Colours:
        paintColours(image);
        break;
    }
    // This must follow the painting, which writes opaque pixels and would undo the alpha.
    if (alpha == Alpha::Varied)
        varyAlpha(image);
    return image;
}

// The suffix chooses the format, in either case of letters. Where Qt cannot write a format of that
// name, the file gets PNG data under the name asked for: a path ending in .xyz holds a PNG.
bool writePicture(const QString &path, const QImage &picture, int quality)
{
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    const bool writable = QImageWriter::supportedImageFormats().contains(suffix);
    return picture.save(path, writable ? suffix.constData() : "png", quality);
}

bool writePicture(const QString &path, const QSize &size, const QColor &color)
{
    return writePicture(path, makePicture(size, color));
}

// Makes the file on the first call and reuses it afterwards. An existing file is taken as it is,
// without a look at its content, so different pictures need different paths.
QString pictureFile(const QString &path, const QImage &picture)
{
    if (!QFile::exists(path) && !writePicture(path, picture))
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// True only if the file opened and took all the bytes; what an existing file held before is
// discarded.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Extends the file to the given length after the bytes. The added part reads as zeros and, on file
// systems that support holes, takes no room on disk, so files of gigabytes can be made at once.
// The size is that of the whole file: one below the number of bytes would cut them off.
bool writeSparseFile(const QString &path, const QByteArray &bytes, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size()
            && file.resize(size);
}

// Gives the file's bytes, or none when Qt has no writer for the format or the writer fails.
QByteArray encoded(const QImage &picture, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, format, quality))
        return QByteArray();
    return bytes;
}

// A progressive file spreads the picture over several scans, which jpegWithRepeatedScans() relies
// on, and has its frame header under the marker 0xffc2 in place of 0xffc0.
QByteArray progressiveJpeg(const QImage &picture)
{
    return written(picture, "jpeg",
                   [](QImageWriter &writer) { writer.setProgressiveScanWrite(true); });
}

// Lays out length, type, data and checksum. The length counts the data alone, while the checksum
// covers the type and the data but not the length, hence the joined body. A chunk without data
// takes 12 bytes. MNG uses the same layout.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    QByteArray chunk(4, Qt::Uninitialized);
    qToBigEndian<quint32>(data.size(), chunk.data());
    const QByteArray body = type + data;
    QByteArray crc(4, Qt::Uninitialized);
    qToBigEndian<quint32>(crc32(body), crc.data());
    return chunk + body + crc;
}

// The header promises 60000 * 60000 pixels of three bytes, 10.8 GB, while the data holds 4096
// zeros. The checksums are right, so a reader has only the declared size to refuse it by.
QByteArray hugePng()
{
    QByteArray header(13, '\0');
    qToBigEndian<quint32>(60000, header.data());
    qToBigEndian<quint32>(60000, header.data() + 4);
    header[8] = 8; // bit depth
    header[9] = 2; // RGB
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header)
            + pngChunk("IDAT", qCompress(QByteArray(4096, '\0')).mid(4))
            + pngChunk("IEND", QByteArray());
}

QByteArray pngWithText(const QByteArray &png, int chunks, int size, bool international)
{
    // qCompress() puts four bytes of length before the zlib stream. PNG wants the bare stream, so
    // they are dropped. One letter repeated shrinks to a tiny part of its size, which lets a small
    // file unfold into many megabytes.
    const QByteArray text = qCompress(QByteArray(size, 'a'), 9).mid(4);
    // After the keyword: the compression method; for iTXt the flag that it is compressed
    // before it, and an empty language tag and translated keyword after it.
    const QByteArray type = international ? "iTXt" : "zTXt";
    // The lengths are given because the fields consist mostly of zero bytes, at which a plain
    // string literal would end.
    const QByteArray fields = international ? QByteArray("\0\1\0\0\0", 5) : QByteArray("\0\0", 2);
    QByteArray chunksOfText;
    for (int i = 0; i < chunks; ++i)
        chunksOfText += pngChunk(type, "Comment " + QByteArray::number(i) + fields + text);
    // Signature and header chunk.
    const int headerEnd = 8 + 25;
    return png.left(headerEnd) + chunksOfText + png.mid(headerEnd);
}

// Eight loops, one inside the other, of 0x7fffffff rounds each: a player that followed them would
// go round nearly 2^248 times, although the file is a few hundred bytes long and nothing is drawn
// within.
QByteArray mngWithEndlessLoops()
{
    QByteArray header(28, '\0');
    qToBigEndian<quint32>(1, header.data()); // width
    qToBigEndian<quint32>(1, header.data() + 4); // height
    qToBigEndian<quint32>(1000, header.data() + 8); // ticks per second
    QByteArray loops;
    QByteArray ends;
    for (char level = 0; level < 8; ++level) {
        // The first of the five bytes keeps the nesting level; the other four are overwritten with
        // the number of rounds.
        QByteArray loop(5, level);
        qToBigEndian<quint32>(0x7fffffff, loop.data() + 1);
        loops += pngChunk("LOOP", loop);
        // Prepending closes the loops in the reverse order of their opening, from level 7 back to
        // 0, as nesting demands.
        ends.prepend(pngChunk("ENDL", QByteArray(1, level)));
    }
    return QByteArray("\x8aMNG\r\n\x1a\n", 8) + pngChunk("MHDR", header) + loops + ends
            + pngChunk("MEND", QByteArray());
}

// The length is stated because the data contains zero bytes; it has to change with the data.
QByteArray tinyGif()
{
    return QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\xff"
                      ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                      35);
}

// Writes the pixels as literal LZW codes without looking for repeated strings. The result is
// larger than an encoder's but valid, and needs no GIF writer, which Qt does not have.
QByteArray gif(const QImage &picture)
{
    const QImage indexed = picture.convertToFormat(QImage::Format_Indexed8);
    QByteArray gif("GIF89a");
    QDataStream stream(&gif, QIODevice::Append);
    stream.setByteOrder(QDataStream::LittleEndian);
    // A global colour table of 256 colours, then the image descriptor.
    stream << quint16(indexed.width()) << quint16(indexed.height()) << quint8(0xf7) << quint8(0)
           << quint8(0);
    for (int i = 0; i < 256; ++i) {
        // The header promises 256 colours whatever the picture uses; value() fills the places
        // beyond the end of a shorter table with black.
        const QRgb colour = indexed.colorTable().value(i);
        stream << quint8(qRed(colour)) << quint8(qGreen(colour)) << quint8(qBlue(colour));
    }
    stream << quint8(',') << quint16(0) << quint16(0) << quint16(indexed.width())
           << quint16(indexed.height()) << quint8(0) << quint8(8);
    // Codes of nine bits, least significant first: a clear code before every 250 pixels keeps
    // the decoder's table from growing to codes of ten.
    constexpr quint32 clear = 256;
    constexpr quint32 end = 257;
    QByteArray data;
    quint32 bits = 0;
    int held = 0;
    // Appends a nine-bit code above the bits still held, then gives off whole bytes from the
    // bottom. From an empty start, code 256 gives the byte 0 and leaves a single 1 bit; code 5
    // after it makes 1 + (5 << 1) = 11, gives the byte 11 and leaves two zero bits.
    const auto put = [&](quint32 code) {
        bits |= code << held;
        for (held += 9; held >= 8; held -= 8, bits >>= 8)
            data.append(char(bits & 0xff));
    };
    // Starting at the limit makes the first pixel put out a clear code, with which the data should
    // open.
    int sinceClear = 250;
    for (int y = 0; y < indexed.height(); ++y) {
        for (int x = 0; x < indexed.width(); ++x, ++sinceClear) {
            if (sinceClear == 250) {
                put(clear);
                sinceClear = 0;
            }
            put(indexed.pixelIndex(x, y));
        }
    }
    put(end);
    // The last code seldom ends on a byte boundary; the bits left over go out in a byte padded
    // with zeros.
    if (held > 0)
        data.append(char(bits & 0xff));
    // GIF stores data in blocks whose length fits one byte, so at most 255: 600 bytes become
    // blocks of 255, 255 and 90. The empty block at the end closes the image, and the semicolon
    // closes the file.
    for (qsizetype at = 0; at < data.size(); at += 255) {
        const QByteArray block = data.mid(at, 255);
        gif += char(block.size()) + block;
    }
    return gif + '\0' + ';';
}

// Makes a BMP in the RLE8 encoding, where each run is a byte of length and a byte of colour index.
QByteArray runLengthBmp(const QImage &picture)
{
    const QImage indexed = picture.convertToFormat(QImage::Format_Indexed8);
    QByteArray runs;
    // A BMP with a positive height stores its rows from the bottom up.
    for (int y = indexed.height() - 1; y >= 0; --y) {
        for (int x = 0; x < indexed.width();) {
            const int index = indexed.pixelIndex(x, y);
            int length = 1;
            // A run's length has one byte, so 600 equal pixels become runs of 255, 255 and 90.
            // Runs stop at the row's end, since the pair written below begins a new row.
            while (x + length < indexed.width() && length < 255
                   && indexed.pixelIndex(x + length, y) == index)
                ++length;
            runs += char(length);
            runs += char(index);
            x += length;
        }
        // A length of zero introduces a command: followed by 0 it ends the row, and followed by 1,
        // as after the loop, it ends the picture.
        runs += QByteArray("\0\0", 2);
    }
    runs += QByteArray("\0\1", 2);
    // The pixels start behind the file header, the information header and 256 colours of four
    // bytes: at 1078.
    const quint32 pixels = 14 + 40 + 4 * 256;
    QByteArray bmp("BM");
    QDataStream stream(&bmp, QIODevice::Append);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream << quint32(pixels + runs.size()) << quint32(0) << pixels;
    // An information header for RLE8 of 8 bits a pixel and 256 colours.
    stream << quint32(40) << qint32(indexed.width()) << qint32(indexed.height()) << quint16(1)
           << quint16(8) << quint32(1) << quint32(runs.size()) << qint32(2835) << qint32(2835)
           << quint32(256) << quint32(0);
    for (int i = 0; i < 256; ++i) {
        const QRgb colour = indexed.colorTable().value(i);
        // BMP keeps its colours as blue, green, red and an unused byte.
        stream << quint8(qBlue(colour)) << quint8(qGreen(colour)) << quint8(qRed(colour))
               << quint8(0);
    }
    return bmp + runs;
}

// Writes a TIFF by hand with its directory ahead of the pixels, one strip a row. The compression
// and the bits a sample are only declared: the strips hold plain rows of 8-bit RGB whatever is
// passed, so values other than 1 and 8 make a file whose data does not match its header.
QByteArray tiffDirectoryFirst(const QImage &picture, quint16 compression, quint16 bits)
{
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    const quint32 rows = quint32(rgb.height());
    const quint32 rowBytes = quint32(rgb.width()) * 3;
    enum Type : quint16 { Short = 3, Long = 4 };
    struct Entry
    {
        quint16 tag;
        Type type;
        quint32 count;
        quint32 value;
    };
    // After the header and the directory of ten entries: the bits of each sample, then the
    // strips' offsets and sizes, then the strips.
    const quint32 bitsAt = 8 + 2 + 10 * 12 + 4;
    const quint32 offsetsAt = bitsAt + 6;
    const quint32 countsAt = offsetsAt + 4 * rows;
    const quint32 stripsAt = countsAt + 4 * rows;
    // TIFF wants the tags in ascending order. A value that fits into four bytes stands in the
    // entry itself, so with a single row the strip's offset and size are given directly, and with
    // more rows the entry points to a list.
    const QList<Entry> entries = {{256, Long, 1, quint32(rgb.width())},
                                  {257, Long, 1, rows},
                                  {258, Short, 3, bitsAt},
                                  {259, Short, 1, compression},
                                  {262, Short, 1, 2},
                                  {273, Long, rows, rows == 1 ? stripsAt : offsetsAt},
                                  {277, Short, 1, 3},
                                  {278, Long, 1, 1},
                                  {279, Long, rows, rows == 1 ? rowBytes : countsAt},
                                  {284, Short, 1, 1}};
    QByteArray tiff;
    QDataStream stream(&tiff, QIODevice::WriteOnly);
    stream.setByteOrder(QDataStream::LittleEndian);
    stream.writeRawData("II", 2);
    stream << quint16(42) << quint32(8) << quint16(entries.size());
    for (const Entry &entry : entries) {
        stream << entry.tag << quint16(entry.type) << entry.count;
        // A short value sits in the first two bytes of the four, and zeros fill the rest.
        if (entry.type == Short && entry.count == 1)
            stream << quint16(entry.value) << quint16(0);
        else
            stream << entry.value;
    }
    // The zero says that no further directory follows. From here the order of writing must be that
    // of the offsets above: bits, strip offsets, strip sizes, strips. Both lists are written even
    // for one row, as stripsAt allows for them.
    stream << quint32(0) << bits << bits << bits;
    for (quint32 row = 0; row < rows; ++row)
        stream << stripsAt + row * rowBytes;
    for (quint32 row = 0; row < rows; ++row)
        stream << rowBytes;
    // Only the bytes of the pixels are written, without the padding of QImage's lines: three
    // pixels are 9 bytes, in a line of 12.
    for (quint32 row = 0; row < rows; ++row)
        stream.writeRawData(reinterpret_cast<const char *>(rgb.constScanLine(int(row))),
                            int(rowBytes));
    return tiff;
}

// Appends further copies of the last scan to a progressive JPEG, so that decoding costs far more
// work than the file's size suggests. A positive fill also puts that many 0xff bytes before the
// markers in each copy.
QByteArray jpegWithRepeatedScans(const QImage &picture, int repeats, int fill)
{
    const QByteArray jpeg = progressiveJpeg(picture);
    // The copy begins at the last Huffman table, not at the scan marker, so that it brings its
    // table along, and ends before the two bytes of the end marker.
    const qsizetype lastTable = jpeg.lastIndexOf("\xff\xc4");
    QByteArray lastScan = jpeg.mid(lastTable, jpeg.size() - 2 - lastTable);
    if (fill > 0)
        lastScan = withFillBefore(withFillBefore(lastScan, "\xff\xc4", fill, 0), "\xff\xda", fill,
                                  0);
    // The end marker is taken off and put back behind the copies; readers stop at it and would not
    // reach scans placed after it.
    return jpeg.chopped(2) + lastScan.repeated(repeats) + "\xff\xd9";
}

// JPEG allows any number of 0xff bytes before a marker, and here they precede the scan and end
// markers. The search starts at 2, past the marker that opens the file.
QByteArray jpegWithFillBytes(const QByteArray &jpeg, int fill)
{
    return withFillBefore(withFillBefore(jpeg, "\xff\xda", fill, 2), "\xff\xd9", fill, 2);
}

QByteArray jpegWithComment(const QByteArray &jpeg, const QByteArray &text)
{
    QByteArray segments;
    // The length field has 16 bits and counts itself, which leaves 65533 bytes a segment. A text
    // of 300000 bytes therefore takes five segments.
    const qsizetype most = 0xffff - 2;
    for (qsizetype at = 0; at < text.size(); at += most)
        segments += jpegSegment(0xfe, text.mid(at, most));
    return jpeg.left(2) + segments + jpeg.mid(2);
}

// Puts the copies right behind the start marker, ahead of the encoder's own segments. The payload
// is bound to the 65533 bytes of jpegSegment().
QByteArray jpegWithSegments(const QByteArray &jpeg, uchar marker, const QByteArray &payload,
                            int count)
{
    return jpeg.left(2) + jpegSegment(marker, payload).repeated(count) + jpeg.mid(2);
}

// Keeps what comes before the first scan: the frame header and tables, but no picture data. The
// file must contain a scan marker.
QByteArray jpegTables(const QByteArray &jpeg)
{
    return jpeg.left(jpeg.indexOf("\xff\xda"));
}

// Changes the declared size alone; the scans still hold the data of the original picture, so a
// vast size costs no bytes. The file needs a baseline or a progressive frame header, and each side
// has to fit into 16 bits.
QByteArray jpegDeclaring(const QByteArray &jpeg, const QSize &size)
{
    QByteArray declaring = jpeg;
    // The first frame header of either kind: precision, then height and width.
    qsizetype frame = declaring.indexOf("\xff\xc0");
    if (frame < 0)
        frame = declaring.indexOf("\xff\xc2");
    // From the marker, two bytes of marker, two of length and one of precision lead to the height
    // at 5, and the width follows at 7.
    qToBigEndian<quint16>(quint16(size.height()), declaring.data() + frame + 5);
    qToBigEndian<quint16>(quint16(size.width()), declaring.data() + frame + 7);
    return declaring;
}

// Goes from segment to segment by their lengths up to the frame header and lists each component's
// sampling factors, horizontal before vertical. A colour file with halved chroma gives 2x2, 1x1,
// 1x1. The list is empty if no frame header is reached.
QStringList jpegSampling(const QByteArray &jpeg)
{
    // As a signed char the byte 0xff would be -1 and never equal the 0xff it is compared with.
    const auto byteAt = [&jpeg](qsizetype at) { return uchar(jpeg.at(at)); };
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && byteAt(at) == 0xff) {
        const uchar marker = byteAt(at + 1);
        const qsizetype length = byteAt(at + 2) << 8 | byteAt(at + 3);
        if (marker >= 0xc0 && marker <= 0xc2 && at + 2 + length <= jpeg.size()) {
            QStringList sampling;
            // The number of components stands at 9, after marker, length, precision, height and
            // width. Three bytes for each follow: its identifier, its factors and its quantisation
            // table, so the factors of the first are at 11. A factor byte of 0x21 reads as 2x1.
            for (int component = 0; component < byteAt(at + 9); ++component) {
                const uchar factors = byteAt(at + 11 + 3 * component);
                sampling.append(QString("%1x%2").arg(factors >> 4).arg(factors & 15));
            }
            return sampling;
        }
        // The length leaves out the marker's two bytes. Adding them also moves the walk forward
        // when a length is zero, so it ends on any input.
        at += 2 + length;
    }
    return {};
}

// In a PBM a 1 is black, so the darker half of the greys becomes 1. A pixel takes exactly two
// characters, since the space after a row's last digit is replaced by the line break: 600x600
// pixels make 720000 characters after the header.
QByteArray plainPbm(const QImage &picture)
{
    QByteArray pbm = "P1\n" + QByteArray::number(picture.width()) + ' '
            + QByteArray::number(picture.height()) + '\n';
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x)
            pbm += qGray(picture.pixel(x, y)) < 128 ? "1 " : "0 ";
        pbm[pbm.size() - 1] = '\n';
    }
    return pbm;
}

// Spells out three decimal numbers a pixel, each followed by a space, the last of a row by a line
// break instead.
QByteArray plainPpm(const QImage &picture)
{
    QByteArray ppm = "P3\n" + QByteArray::number(picture.width()) + ' '
            + QByteArray::number(picture.height()) + "\n255\n";
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb pixel = picture.pixel(x, y);
            for (int value : {qRed(pixel), qGreen(pixel), qBlue(pixel)})
                ppm += QByteArray::number(value) + ' ';
        }
        ppm[ppm.size() - 1] = '\n';
    }
    return ppm;
}

// Repeats the same bytes for the same seed, so that a failure can be reproduced.
QByteArray noise(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

// Damages a copy in one of three ways chosen by the seed: kind 0 overwrites one to eight bytes,
// kind 1 cuts the file, and kind 2 does both. A cut always shortens and may leave nothing. The
// file must not be empty, as the positions are drawn from below its size.
QByteArray damaged(const QByteArray &file, quint32 seed)
{
    QRandomGenerator random(seed);
    QByteArray bytes = file;
    const int kind = random.bounded(3);
    if (kind != 1) {
        for (int i = 1 + random.bounded(8); i > 0; --i)
            bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
    }
    if (kind != 0)
        bytes.truncate(random.bounded(int(bytes.size())));
    return bytes;
}

// Lists files that are costly, cut, damaged or mislabelled, with what a reader should make of
// them. Entries that give a picture's size are meant to open and have an empty text after it;
// those with the size none have words there to look for in the refusal. Keep the two in step when
// adding one.
QList<HostileFile> hostileFiles()
{
    // Of 64 bits, because 2 * gib would overflow an int.
    const qint64 gib = qint64(1) << 30;
    const qint64 mib = qint64(1) << 20;
    const QSize none(0, 0);
    // The side of the largest square that Qt's allocation limit, given in megabytes, admits at
    // four bytes a pixel. A limit of 256 gives the root of 67108864, which is 8192.
    const int largest = int(std::sqrt((qint64(QImageReader::allocationLimit()) << 20) / 4.0));
    const QByteArray largestSide = QByteArray::number(largest);
    const QImage picture = makePicture(QSize(120, 90), QColor(40, 90, 160));
    const QImage photo = makePicture(QSize(300, 200), Pattern::PhotoLike, 1);
    const QByteArray jpeg = progressiveJpeg(picture);
    // The files to be cut are made from the grainy photo, because its picture data far outweighs
    // headers and tables, and a cut partway then falls into the data. A plain colour would
    // compress to little more than the headers.
    const QByteArray cutJpeg = encoded(photo, "jpeg");
    const QByteArray cutGif = gif(photo);
    const QByteArray cutBmp = encoded(photo, "bmp");
    // The header claims 4096 * 4096 = 16777216 colours of four characters, one for each pixel, but
    // the colour lines themselves do not follow.
    const QByteArray colours("/* XPM */\nstatic char *x[] = {\n\"4096 4096 16777216 4\",\n");
    // The text stops inside a comment after the first pixel, so whatever the file is extended with
    // belongs to that comment and holds no further pixel.
    const QByteArray comment = "P3\n" + largestSide + ' ' + largestSide + "\n65535\n1 2 3 #";
    const QByteArray smallComment("P3\n1000 1000\n65535\n1 2 3 #");
    return {
            {"100 scans at the largest size", "largest scans.jpg",
             jpegWithRepeatedScans(makePicture(QSize(largest, largest), Qt::darkRed), 90), 0, none,
             "scans"},
            // Some eight thousand scans of a 4-megapixel picture: a minute's decoding.
            {"8000 scans at 2048x2048", "scans.jpg",
             jpegWithRepeatedScans(makePicture(QSize(2048, 2048), QColor(90, 120, 40)), 8000), 0,
             none, "scans"},
            {"JPEG tables, then a hole of 2 GiB", "hole.jpg", jpegTables(jpeg), 2 * gib, none,
             "larger than"},
            {"JPEG tables, then a hole of 100 MB", "tables.jpg", jpegTables(jpeg), 100 * mib, none,
             "without a scan", "cut short"},
            {"JPEG without a frame", "frameless.jpg", QByteArray("\xff\xd8\xff\xd9", 4), 0, none,
             "without a frame"},
            {"progressive JPEG declaring 46000x46000", "vast.jpg",
             jpegDeclaring(jpeg, QSize(46000, 46000)), 0, none, "more than"},
            {"JPEG with a large comment", "comment.jpg",
             jpegWithComment(jpeg, QByteArray("\xff\xda").repeated(150000)), 0, picture.size(), ""},
            {"JPEG with fill bytes before its markers", "fill.jpg", jpegWithFillBytes(jpeg, 9), 0,
             picture.size(), ""},
            // Cut in its scan, not in its tables.
            {"JPEG cut short", "cut.jpg", cutJpeg.left(cutJpeg.size() / 2), 0, photo.size(), "",
             "cut short"},
            {"GIF cut short", "cut.gif", cutGif.left(cutGif.size() * 4 / 10), 0, photo.size(), "",
             "cut short"},
            {"BMP cut short", "cut.bmp", cutBmp.left(cutBmp.size() * 4 / 10), 0, photo.size(), "",
             "cut short"},
            {"PNG cut short", "cut.png", encoded(picture, "png").chopped(100), 0, none,
             "cut short"},
            {"PNG of 60000x60000", "huge.png", hugePng(), 0, none, "more than"},
            {"MNG with endless loops named .png", "loops.png", mngWithEndlessLoops(), 0, none,
             "format"},
            // Libpng inflates at most 8 MB a chunk.
            {"PNG with 56 MB of text", "text.png", pngWithText(encoded(picture, "png"), 8, 7000000),
             0, picture.size(), ""},
            // Their libraries' own words, after the reason in plain ones.
            {"PNG of damaged data", "damaged.png", pngWithDamagedData(encoded(photo, "png")), 0,
             none, "damaged data ("},
            {"TIFF of damaged data", "damaged.tiff", tiffWithDamagedData(photo), 0, none,
             "damaged data ("},
            {"TIFF of a compression libtiff lacks", "jpeg2000.tiff",
             tiffDirectoryFirst(picture, 34712), 0, none,
             "a kind of TIFF this program does not read (compression 34712)"},
            // Told by libtiff's words alone.
            {"TIFF of 3-bit samples", "three bits.tiff", tiffDirectoryFirst(picture, 1, 3), 0, none,
             "a kind of TIFF this program does not read ("},
            {"XPM claiming 16 million colours, 4.8 GB", "colours.xpm", colours, 4800 * mib, none,
             "larger than"},
            {"XPM claiming 16 million colours, 30 MB", "colours 30 MB.xpm", colours, 30 * mib, none,
             "header"},
            {"XPM claiming more pixels than are allocated", "pixels.xpm",
             QByteArray("/* XPM */\nstatic char *x[] = {\n\"99999 99999 1 1\",\n\"a c red\",\n"),
             30 * mib, none, "header"},
            {"XPM string unterminated in 2 GiB", "unterminated.xpm",
             QByteArray("/* XPM */\nstatic char *picture[] = {\n\"1 1 1 1"), 2 * gib, none,
             "larger than"},
            {"XBM with no data in 100 MB", "no data.xbm",
             QByteArray("#define picture_width 8\n#define picture_height 8\n"), 100 * mib, none,
             "format"},
            {"PPM comment after the first pixel through 600 MB", "comment.ppm", comment, 600 * mib,
             none, "larger than"},
            {"PPM comment after the first pixel through 200 MB", "comment 200 MB.ppm", smallComment,
             200 * mib, none, "text"},
            {"PPM comment after the first pixel through 30 MB", "comment 30 MB.ppm", comment,
             30 * mib, none, "cut short"},
            {"PPM comment after the first pixel through 30 MB, for 1000x1000",
             "comment 1000x1000.ppm", smallComment, 30 * mib, none, "header"},
            {"PBM comment through 2 GiB", "comment.pbm", QByteArray("P1\n# "), 2 * gib, none,
             "larger than"},
            // At two characters a pixel and no more, it takes all the room its header allows.
            {"plain PBM of 600x600", "plain.pbm",
             plainPbm(makePicture(QSize(600, 600), Pattern::Varied)), 0, QSize(600, 600), ""},
            {"zero bytes", "empty.png", QByteArray(), 0, none, "an empty file"},
            {"noise", "noise.jpg", noise(4096, 2), 0, none, "format"},
    };
}

// Makes entries that bear picture names but are no regular files. Opening a FIFO for reading can
// wait for a writer that does not come, and the two devices never reach an end.
QList<SpecialFile> makeSpecialFiles(const QDir &folder)
{
    const QList<SpecialFile> files = {{"folder under a picture name", "folder.png"},
                                      {"FIFO under a picture name", "pipe.png", true},
                                      {"link to a FIFO", "fifo link.png"},
                                      {"link to /dev/zero", "zero.gif"},
                                      {"link to /dev/urandom", "urandom.jpg"}};
    const QString fifo = folder.filePath("pipe.png");
    // The steps stop at the first that fails, and the list is then empty. They also fail on names
    // that already exist, so the folder has to be a fresh one.
    const bool made = folder.mkdir("folder.png")
            && ::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0
            && QFile::link(fifo, folder.filePath("fifo link.png"))
            && QFile::link("/dev/zero", folder.filePath("zero.gif"))
            && QFile::link("/dev/urandom", folder.filePath("urandom.jpg"));
    return made ? files : QList<SpecialFile>();
}

// One small file for each kind of encoding. The first seven are listed always; the rest only if Qt
// has a writer for them, so the length of the list depends on the installed plugins.
QList<NamedFile> formatSamples()
{
    const QImage picture = makePicture(QSize(72, 48), Pattern::PhotoLike, 7);
    QList<NamedFile> samples = {{"jpeg.jpg", encoded(picture, "jpeg")},
                                {"progressive.jpg", progressiveJpeg(picture)},
                                {"runs.bmp", runLengthBmp(picture)},
                                {"gif.gif", gif(picture)},
                                {"plain.pbm", plainPbm(picture)},
                                {"plain.ppm", plainPpm(picture)},
                                {"first.tif", tiffDirectoryFirst(picture)}};
    for (const char *format : {"png", "bmp", "ppm", "pgm", "pbm", "xpm", "xbm", "tiff", "webp"}) {
        if (QImageWriter::supportedImageFormats().contains(format))
            samples.append({QString("%1.%1").arg(format), encoded(picture, format)});
    }
    return samples;
}

// Damages each sample in as many ways as asked. The seed is the round times 1000 plus the sample's
// index, so no two files share one while there are fewer than 1000 samples: round 2 of gif.gif, at
// index 3, uses 2003 and is named gif-2.gif.
QList<NamedFile> damagedSamples(int each)
{
    QList<NamedFile> files;
    const QList<NamedFile> samples = formatSamples();
    for (int i = 0; i < samples.size(); ++i) {
        const QFileInfo sample(samples.at(i).name);
        for (int seed = 0; seed < each; ++seed) {
            files.append({QString("%1-%2.%3").arg(sample.baseName()).arg(seed).arg(sample.suffix()),
                          damaged(samples.at(i).bytes, quint32(seed * 1000 + i))});
        }
    }
    return files;
}

// Copies a PNG chunk by chunk and alters the compressed data on the way. Rebuilding the chunks
// gives them checksums that match the altered data, so a reader gets past that test and meets the
// damage when it inflates.
QByteArray pngWithDamagedData(const QByteArray &png)
{
    QByteArray result = png.left(8);
    // A chunk without data takes 12 bytes, so fewer than that at the end cannot be one.
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const qsizetype length = qFromBigEndian<quint32>(png.constData() + at);
        const QByteArray type = png.mid(at + 4, 4);
        QByteArray data = png.mid(at + 8, length);
        if (type == "IDAT") {
            // Sixteen bytes from a third of the way in, for 300 bytes those from 100 to 115.
            // Flipping with a value other than zero changes each of them for certain.
            for (qsizetype i = data.size() / 3; i < data.size() / 3 + 16 && i < data.size(); ++i)
                data[i] = char(data.at(i) ^ 0x5a);
        }
        result += pngChunk(type, data);
        at += 12 + length;
    }
    return result;
}

QByteArray tiffWithDamagedData(const QImage &picture)
{
    // Compression 1 is LZW for Qt's TIFF writer. Damage to it breaks the decoding, where in raw
    // pixels it would only change colours.
    QByteArray tiff
            = written(picture, "tiff", [](QImageWriter &writer) { writer.setCompression(1); });
    // The toolkit writes the strips right after the header, the directory after them.
    for (qsizetype i = 100; i < tiff.size() / 2; i += 97)
        tiff[i] = char(~tiff.at(i));
    return tiff;
}

// Writes the directories one after the other, each with its entries and then the offset of the
// next, or zero after the last. Both byte orders come out of the same code, as the stream swaps
// the numbers and only the two letters at the front are chosen by hand.
QByteArray exifTiff(const QList<QList<ExifEntry>> &directories, QDataStream::ByteOrder order)
{
    QByteArray tiff;
    QDataStream stream(&tiff, QIODevice::WriteOnly);
    stream.setByteOrder(order);
    stream.writeRawData(order == QDataStream::LittleEndian ? "II" : "MM", 2);
    stream << quint16(42) << quint32(8);
    for (qsizetype i = 0; i < directories.size(); ++i) {
        const QList<ExifEntry> &entries = directories.at(i);
        stream << quint16(entries.size());
        // A value shorter than four bytes is left-justified.
        for (const ExifEntry &entry : entries)
            stream << entry.tag << entry.type << entry.count << entry.value << entry.more;
        const bool last = i + 1 == directories.size();
        // The stream writes straight into the array, so its size is the current position, and the
        // next directory starts behind the four bytes of this offset. After a first directory of
        // one entry that is 8 + 2 + 12 + 4 = 26.
        stream << quint32(last ? 0 : tiff.size() + 4);
    }
    return tiff;
}

// Builds the chain of directories by which cameras mark a picture as Adobe RGB: the first points
// to the EXIF directory, which holds the colour space and points to the interoperability
// directory, which holds the index text.
QByteArray adobeRgbMarkedTiff(quint16 colourSpace, const QByteArray &index,
                              QDataStream::ByteOrder order)
{
    // The directories' places: the header's eight bytes, then two, twelve an entry and four.
    const quint32 exifDirectory = 8 + 2 + 12 + 4;
    // The places are 26 and 56. They depend on one entry in the first directory and two in the
    // second, and have to be worked out anew if an entry is added.
    const quint32 interoperabilityDirectory = exifDirectory + 2 + 2 * 12 + 4;
    const bool little = order == QDataStream::LittleEndian;
    // A long, or four characters, in the two halves of an entry's value as written.
    const auto halves = [little](quint32 value) {
        // An entry's value is written as two numbers of 16 bits, so the half that comes first
        // depends on the byte order: 26 is written as 26, 0 in little-endian and as 0, 26 in
        // big-endian.
        return little ? std::pair{quint16(value), quint16(value >> 16)}
                      : std::pair{quint16(value >> 16), quint16(value)};
    };
    const auto entry
            = [](quint16 tag, quint16 type, quint32 count, std::pair<quint16, quint16> value) {
                  return ExifEntry{tag, type, count, value.first, value.second};
              };
    // Padded with zeros or cut to exactly four characters, the size of the value field, then read
    // as a number in the order it will be written, so that the letters keep their sequence. In
    // little-endian R03 becomes 0x00333052, whose halves 0x3052 and 0x0033 are written as 52 30 33
    // 00.
    const QByteArray text = index.leftJustified(4, '\0', true);
    const quint32 characters = little ? qFromLittleEndian<quint32>(text.constData())
                                      : qFromBigEndian<quint32>(text.constData());
    return exifTiff(
            {{entry(0x8769, 4, 1, halves(exifDirectory))},
             {{0xa001, 3, 1, colourSpace}, entry(0xa005, 4, 1, halves(interoperabilityDirectory))},
             {entry(0x0001, 2, 4, halves(characters))}},
            order);
}

// Puts the EXIF segment directly behind the two-byte start marker, ahead of the encoder's
// segments. The pixels are not turned.
QByteArray jpegWithOrientation(const QImage &picture, int orientation, QDataStream::ByteOrder order)
{
    QByteArray jpeg = encoded(picture, "jpeg", 95);
    if (!jpeg.startsWith("\xff\xd8"))
        qFatal("the encoder wrote no start-of-image marker");
    return jpeg.insert(2, exifSegment(orientation, order));
}

// Gives twelve photos: a JPEG and a PNG without a tag, the eight orientations in little-endian,
// and two of them again in big-endian. They all hold the same stored picture, so uprightMismatch()
// can judge them alike.
QList<OrientedPhoto> orientedPhotos()
{
    const QSize landscape = storedSize;
    QList<OrientedPhoto> photos{
            {"plain.jpg", encodedStored("JPEG"), landscape, Qt::TopLeftCorner, Qt::TopRightCorner},
            {"plain.png", encodedStored("PNG"), landscape, Qt::TopLeftCorner, Qt::TopRightCorner},
    };
    for (const Orientation &orientation : orientations) {
        photos.append(oriented(QString("orientation %1").arg(orientation.tag),
                               tagged(orientation.tag), orientation));
    }
    // Phones of one large maker write their metadata big-endian.
    for (int tag : {6, 8}) {
        photos.append(oriented(QString("orientation %1, big-endian").arg(tag),
                               tagged(tag, QDataStream::BigEndian), orientations[tag - 1]));
    }
    return photos;
}

#ifdef VEPRA_TEST_HEIF
// Encodes the picture and, if one is given, a thumbnail into one file. Empty bytes mean that the
// encoder is not available or that a step failed.
QByteArray heifEncoded(const QImage &picture, HeifCodec codec, int orientation,
                       const QImage &thumbnail)
{
    HeifOwner<heif_context> context(heif_context_alloc());
    const HeifOwner<heif_encoder> encoder = heifEncoder(context.get(), codec);
    if (!encoder)
        return QByteArray();
    // libheif makes the first image added to a context the primary one, so the picture has to be
    // encoded before the thumbnail.
    const HeifHandle primary = heifEncode(context.get(), encoder.get(), picture, orientation);
    if (!primary)
        return QByteArray();
    if (!thumbnail.isNull()) {
        // The thumbnail gets the picture's orientation, so that both are shown the same way up.
        const HeifHandle small = heifEncode(context.get(), encoder.get(), thumbnail, orientation);
        if (!small
            || heif_context_assign_thumbnail(context.get(), primary.get(), small.get()).code
                    != heif_error_Ok)
            return QByteArray();
    }
    return heifWritten(context.get());
}

// Writes a HEIC whose colours are described by numbers for primaries and transfer function in
// place of an ICC profile. The matrix and the full range stay fixed, so files differ only in the
// two values given; one that libheif refuses gives empty bytes.
QByteArray heicWithNclx(const QImage &picture, int primaries, int transfer)
{
    HeifOwner<heif_context> context(heif_context_alloc());
    const HeifOwner<heif_encoder> encoder = heifEncoder(context.get(), HeifCodec::Hevc);
    const HeifOwner<heif_color_profile_nclx> nclx(heif_nclx_color_profile_alloc());
    if (!encoder || !nclx
        || heif_nclx_color_profile_set_color_primaries(nclx.get(), quint16(primaries)).code
                != heif_error_Ok
        || heif_nclx_color_profile_set_transfer_characteristics(nclx.get(), quint16(transfer)).code
                != heif_error_Ok)
        return QByteArray();
    nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
    nclx->full_range_flag = 1;
    if (!heifEncode(context.get(), encoder.get(), picture, 1, nclx.get()))
        return QByteArray();
    return heifWritten(context.get());
}

// Joins HEICs of one image each into a single picture of tiles, row by row from the top left. The
// number of tiles should be a multiple of the columns, since the division drops a remainder.
QByteArray heifGrid(const QList<QByteArray> &tiles, int columns, const QSize &size)
{
    const int rows = tiles.size() / columns;
    // The grid is item 1 and declares the picture's size; the tiles follow it, each with the
    // configuration and size of its own file.
    HeifItem grid;
    grid.type = "grid";
    grid.properties = {heifSizeProperty(size)};
    // Version and flags of zero, the latter meaning sides of two bytes, then rows and columns,
    // each less one, then the size. Six tiles in three columns give the bytes 1 and 2.
    grid.data = QByteArray::fromHex("0000") + char(rows - 1) + QByteArray(1, char(columns - 1))
            + bigEndian(size.width(), 2) + bigEndian(size.height(), 2);
    QList<HeifItem> items{grid};
    QList<quint32> sources;
    for (const QByteArray &tile : tiles) {
        items.append(heicItem(tile));
        // Items are numbered from one by their place in the list, so right after the append the
        // list's size is the new tile's number: the first tile is 2.
        sources.append(quint32(items.size()));
    }
    // The list holds a copy of the grid, so the references must be added to that copy and not to
    // the local variable.
    items.first().references.append({"dimg", sources});
    return heifFile(items);
}

// Assembles a HEIF file from described items. The loop gathers what does not depend on positions,
// namely names, properties, references and data; the meta box is then built twice, because its
// offsets depend on its own length.
QByteArray heifFile(const QList<HeifItem> &items, quint32 primary)
{
    QByteArray infos, references, associations, mediaData, metaData;
    QList<QByteArray> properties;
    // Where each item's data starts in the media data box or the meta box's data box.
    QList<qsizetype> starts;
    for (int i = 0; i < items.size(); ++i) {
        const HeifItem &item = items.at(i);
        const auto number = quint32(i + 1);
        // An item's entry of version 2: its number, no protection, its type and an empty name.
        infos += heifFullBox("infe", bigEndian(number, 2) + bigEndian(0, 2) + item.type + '\0', 2);
        associations += bigEndian(number, 2) + char(item.properties.size());
        for (const QByteArray &property : item.properties) {
            // Equal properties are stored once and shared, as tiles of one size and configuration
            // have the same ones.
            if (!properties.contains(property))
                properties.append(property);
            // Counted from one, in two bytes.
            associations += bigEndian(quint32(properties.indexOf(property) + 1), 2);
        }
        auto itemReferences = item.references;
        // Construction 2 places an item's data inside that of another item, here the primary one,
        // and the reference tells readers which item that is.
        if (item.construction == 2)
            itemReferences.append({"iloc", {primary}});
        for (const auto &[type, to] : std::as_const(itemReferences)) {
            QByteArray body = bigEndian(number, 2) + bigEndian(quint32(to.size()), 2);
            for (quint32 target : to)
                body += bigEndian(target, 2);
            references += heifBox(type.constData(), body);
        }
        // Construction 0 keeps the data in the media data box and 1 in the meta box. An item of
        // construction 2 adds no data of its own, and its start of 0 is that of the primary item's
        // data.
        QByteArray &data = item.construction == 1 ? metaData : mediaData;
        starts.append(item.construction == 2 ? 0 : data.size());
        if (item.construction != 2)
            data += item.data;
    }
    const QByteArray fileType = heifBox("ftyp", QByteArray("heic") + bigEndian(0, 4) + "mif1heic");
    const auto meta = [&](quint32 dataStart) {
        // Offsets and lengths of four bytes, base offsets of eight; each entry names where
        // its data lies.
        QByteArray locations;
        quint32 located = 0;
        for (int i = 0; i < items.size(); ++i) {
            const HeifItem &item = items.at(i);
            // An item without data gets no location, so the entries are counted apart from the
            // items.
            if (item.data.isEmpty())
                continue;
            ++located;
            // Only offsets of construction 0 count from the start of the file and need the media
            // data's position; the others count from their own container.
            const quint64 start = quint64(starts.at(i)) + (item.construction == 0 ? dataStart : 0);
            QByteArray base(8, '\0');
            qToBigEndian(item.baseOffset, base.data());
            // Readers add the base offset to the extent's, so it is taken off here: a start of
            // 1000 with a base of 600 is written as 400. The excess makes the entry claim more
            // bytes than the item has.
            locations += bigEndian(quint32(i + 1), 2) + bigEndian(quint32(item.construction), 2)
                    + bigEndian(0, 2) + base + bigEndian(1, 2)
                    + bigEndian(quint32(start - item.baseOffset), 4)
                    + bigEndian(quint32(item.data.size()) + item.excessLength, 4);
        }
        QByteArray boxes = heifFullBox("hdlr", bigEndian(0, 4) + "pict" + QByteArray(13, '\0'))
                + heifFullBox("pitm", bigEndian(primary, 2))
                + heifFullBox("iinf", bigEndian(quint32(items.size()), 2) + infos)
                + heifFullBox("iref", references)
                + heifBox("iprp",
                          heifBox("ipco", properties.join())
                                  // Of the first version, with indices of two bytes.
                                  + heifBox("ipma",
                                            QByteArray::fromHex("00000001")
                                                    + bigEndian(quint32(items.size()), 4)
                                                    + associations))
                + heifFullBox("iloc",
                              QByteArray::fromHex("4480") + bigEndian(located, 2) + locations, 1);
        if (!metaData.isEmpty())
            boxes += heifBox("idat", metaData);
        return heifFullBox("meta", boxes);
    };
    // The fields for offsets have fixed widths, so a meta box built with 0 is as long as the final
    // one and can be used to measure. The 8 is the header of the media data box, behind which the
    // data begins.
    const qsizetype header = fileType.size() + meta(0).size() + 8;
    return fileType + meta(quint32(header)) + heifBox("mdat", mediaData);
}

// Takes an image out of a HEIC as an item for heifFile(): its decoder configuration, its size and
// its coded data, which only decode together. The file has to hold one image in the layout that
// heicLocation() checks.
HeifItem heicItem(const QByteArray &heic)
{
    HeifItem item;
    item.type = "hvc1";
    item.properties = {heifBoxOf(heic, "hvcC"), heifBoxOf(heic, "ispe")};
    item.data = heicData(heic);
    return item;
}

QByteArray heifSizeProperty(const QSize &size)
{
    return heifFullBox("ispe", bigEndian(size.width(), 4) + bigEndian(size.height(), 4));
}

// Stores the same photo as orientedPhotos() with the turn declared by libheif, for the eight
// orientations. It stops the run if no HEVC encoder is at hand, so a caller should know of one
// before.
QList<OrientedPhoto> orientedHeifPhotos()
{
    QList<OrientedPhoto> photos;
    for (const Orientation &orientation : orientations) {
        const QByteArray bytes = heifEncoded(storedPhoto(), HeifCodec::Hevc, orientation.tag);
        if (bytes.isEmpty())
            qFatal("cannot encode a HEIC");
        photos.append(
                oriented(QString("HEIC, orientation %1").arg(orientation.tag), bytes, orientation));
    }
    return photos;
}
#endif

QByteArray withDeclaredSize(QByteArray heif, const QSize &size)
{
    // An ispe box: its size and type, version and flags, then width and height.
    for (qsizetype at = heif.indexOf("ispe"); at >= 4 && at + 16 <= heif.size();
         at = heif.indexOf("ispe", at + 4)) {
        // Counted from the type: four bytes of type and four of version and flags put the width at
        // 8 and the height at 12. Every such box is changed, also that of a thumbnail or tile,
        // while the coded pictures keep their true size.
        qToBigEndian(quint32(size.width()), heif.data() + at + 8);
        qToBigEndian(quint32(size.height()), heif.data() + at + 12);
    }
    return heif;
}

// Moves the parameter sets, without which HEVC data cannot be decoded, from the configuration to
// the front of the image's data, where a decoder meets them only as it reads the data. The units
// left in the configuration get a type that decoders skip, so the box keeps its length and nothing
// before the data shifts.
QByteArray withParameterSetsInData(QByteArray heic)
{
    // The configuration: 22 bytes of fields, then arrays of units, each array's unit type in a
    // byte of its own, its count, then the units with their two-byte lengths.
    const qsizetype configuration = heic.indexOf("hvcC");
    // Both positions are looked up before any change; they stay valid because the edits up to the
    // final insertion keep the length of the file.
    const qsizetype length = heicDataLength(heic);
    // The image's data starts the media data box, the last in the file.
    const qsizetype mdat = heic.lastIndexOf("mdat");
    // The length field must lie ahead of the media data. Otherwise the insertion at the end would
    // shift the boxes that follow.
    if (configuration < 0 || mdat < length)
        qFatal("not a HEIC of one image as libheif writes it");
    qsizetype at = configuration + 4 + 22;
    const int arrays = quint8(heic.at(at++));
    QByteArray units;
    for (int i = 0; i < arrays; ++i) {
        // 48 is a unit type left unspecified, which decoders skip.
        heic[at] = char((heic.at(at) & 0xc0) | 48);
        const int count = qFromBigEndian<quint16>(heic.constData() + at + 1);
        at += 3;
        for (int j = 0; j < count; ++j) {
            const int length = qFromBigEndian<quint16>(heic.constData() + at);
            at += 2;
            QByteArray prefix(4, '\0');
            // The configuration gives lengths in two bytes, but units in the image's data are
            // preceded by four, so each is given a new prefix.
            qToBigEndian(quint32(length), prefix.data());
            // The unit has to be copied before the line below changes its type, or the copy in the
            // data would be skipped as well.
            units += prefix + heic.mid(at, length);
            // In a unit's first byte the type takes the six bits from the second lowest up, and
            // the mask keeps the bits on either side. A byte of 0x40, type 32, becomes 0x60, type
            // 48.
            heic[at] = char((heic.at(at) & 0x81) | 48 << 1);
            at += length;
        }
    }
    // Adds to a big-endian number of 32 bits in place. Both the item's length and the size of the
    // box around it have to grow, or readers would stop short of the picture's end.
    const auto grown = [&heic](qsizetype field, qsizetype by) {
        qToBigEndian(qFromBigEndian<quint32>(heic.constData() + field) + quint32(by),
                     heic.data() + field);
    };
    grown(length, units.size());
    grown(mdat - 4, units.size());
    // Inserted right behind the box's type, where the image's data starts, so its recorded offset
    // now leads to the parameter sets first.
    return heic.insert(mdat + 4, units);
}

// Returns an empty string for a match, else the first difference in reading order, worded for a
// test's message. The sizes are compared first, because the loop reads both pictures at the same
// coordinates.
QString likenessMismatch(const QImage &actual, const QImage &expected)
{
    if (actual.size() != expected.size())
        return QString("%1x%2 pixels, expected %3x%4")
                .arg(actual.width())
                .arg(actual.height())
                .arg(expected.width())
                .arg(expected.height());
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QColor shown = actual.pixelColor(x, y);
            const QColor meant = expected.pixelColor(x, y);
            // similar() looks at the colours only, so alpha is compared here, with the same margin
            // of 40.
            if (!similar(shown, meant) || qAbs(shown.alpha() - meant.alpha()) > 40)
                return QString("at (%1, %2): %3, expected %4")
                        .arg(x)
                        .arg(y)
                        .arg(shown.name(QColor::HexArgb), meant.name(QColor::HexArgb));
        }
    }
    return {};
}

// Gives the peak signal-to-noise ratio in decibels over the three colour channels, higher meaning
// closer: a mean squared error of 1 is about 48.1 dB. Both pictures must have the same size, and
// alpha is left out.
double psnr(const QImage &actual, const QImage &expected)
{
    const QImage shown = actual.convertToFormat(QImage::Format_RGB888);
    const QImage meant = expected.convertToFormat(QImage::Format_RGB888);
    double squares = 0;
    for (int y = 0; y < shown.height(); ++y) {
        const uchar *line = shown.constScanLine(y);
        const uchar *meantLine = meant.constScanLine(y);
        for (int i = 0; i < 3 * shown.width(); ++i)
            squares += qPow(line[i] - meantLine[i], 2);
    }
    const double mean = squares / (3.0 * shown.width() * shown.height());
    // Equal pictures have no error to divide by, so they count as infinitely close, which passes
    // any lower bound.
    return mean > 0 ? 10 * std::log10(255.0 * 255.0 / mean) : qInf();
}

bool similar(const QColor &actual, const QColor &expected)
{
    // Wide enough for the losses of JPEG and the rounding of scaling. The bound is inclusive and
    // holds for each channel by itself: 100 matches 140 but not 141.
    const int tolerance = 40;
    return qAbs(actual.red() - expected.red()) <= tolerance
            && qAbs(actual.green() - expected.green()) <= tolerance
            && qAbs(actual.blue() - expected.blue()) <= tolerance;
}

// Looks at the centre of the four corners' marks and at the middle, and returns an empty string if
// the photo is upright. The two corners without a mark have to show the background, so a mark in a
// wrong place is noticed too. The picture may be a scaled one, since markCentre() scales the
// points along.
QString uprightMismatch(const QImage &shown, const OrientedPhoto &photo)
{
    for (Qt::Corner corner :
         {Qt::TopLeftCorner, Qt::TopRightCorner, Qt::BottomLeftCorner, Qt::BottomRightCorner}) {
        const QPoint point = markCentre(corner, shown.size(), photo.uprightSize);
        QColor expected = background;
        if (corner == photo.redCorner)
            expected = red;
        else if (corner == photo.blueCorner)
            expected = blue;
        const QColor actual = shown.pixelColor(point);
        if (!similar(actual, expected))
            return QString("at (%1, %2): %3, expected %4")
                    .arg(point.x())
                    .arg(point.y())
                    .arg(actual.name(), expected.name());
    }
    if (!similar(shown.pixelColor(shown.width() / 2, shown.height() / 2), background))
        return "the middle is not the background";
    return {};
}

} // namespace VepraTest
