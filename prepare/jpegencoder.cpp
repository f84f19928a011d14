#include "jpegencoder.h"

#include "jpegerrors.h"

#include <QColorSpace>
#include <QImage>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// What a picture's buffer starts at: more than even noise takes at full chroma at the quality
// written (1.9 bytes a pixel at 90), untouched and so taking no memory until written.
const qsizetype reservedBytesPerPixel = 2;
// And at least the headers' and a colour profile's.
const qsizetype leastBufferBytes = qsizetype(64) << 10;
// A buffer grown for a picture enlarged to a vast room is not kept for the next.
const qsizetype mostKeptBytes = qsizetype(32) << 20;
// Rows handed to the library at a time.
const int batchRows = 16;

// Encoding warns of nothing that concerns the picture written.
void silenced(j_common_ptr, int) { }

// Fills the caller's buffer, growing it when the picture needs more.
struct Destination
{
    jpeg_destination_mgr manager;
    QByteArray *bytes;
};

Destination *destinationOf(j_compress_ptr info)
{
    return reinterpret_cast<Destination *>(info->dest);
}

void beginDestination(j_compress_ptr info)
{
    Destination *destination = destinationOf(info);
    QByteArray *bytes = destination->bytes;
    try {
        const qsizetype reserved = reservedBytesPerPixel * info->image_width * info->image_height;
        bytes->resize(qMax(bytes->capacity(), qMax(reserved, leastBufferBytes)));
    } catch (const std::bad_alloc &) {
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    }
    destination->manager.next_output_byte = reinterpret_cast<JOCTET *>(bytes->data());
    destination->manager.free_in_buffer = size_t(bytes->size());
}

// Called with the buffer full.
boolean growDestination(j_compress_ptr info)
{
    Destination *destination = destinationOf(info);
    QByteArray *bytes = destination->bytes;
    const qsizetype used = bytes->size();
    try {
        bytes->resize(2 * used);
    } catch (const std::bad_alloc &) {
        ERREXIT(info, JERR_OUT_OF_MEMORY);
    }
    destination->manager.next_output_byte = reinterpret_cast<JOCTET *>(bytes->data() + used);
    destination->manager.free_in_buffer = size_t(bytes->size() - used);
    return TRUE;
}

void endDestination(j_compress_ptr info)
{
    Destination *destination = destinationOf(info);
    destination->bytes->resize(destination->bytes->size()
                               - qsizetype(destination->manager.free_in_buffer));
}

// What the library is given of a picture: its rows where they are, and how to read them.
struct Source
{
    const uchar *rows;
    qsizetype bytesPerLine;
    int width;
    int height;
    J_COLOR_SPACE layout;
    int components;
    UINT16 xDensity;
    UINT16 yDensity;
    const QByteArray *profile;
};

// Nothing here has a destructor, for the jump back from a failure skips them.
bool compress(const Source &source, int quality, QByteArray *bytes, char *message)
{
    jpeg_compress_struct info = {};
    JpegErrors errors;
    info.err = &errors.manager;
    errors.manager.emit_message = silenced;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::snprintf(message, JMSG_LENGTH_MAX, "%s", errors.message);
        return false;
    }
    jpeg_create_compress(&info);
    Destination destination
            = {{nullptr, 0, beginDestination, growDestination, endDestination}, bytes};
    info.dest = &destination.manager;
    info.image_width = JDIMENSION(source.width);
    info.image_height = JDIMENSION(source.height);
    info.input_components = source.components;
    info.in_color_space = source.layout;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    for (int component = 0; component < info.num_components; ++component) {
        info.comp_info[component].h_samp_factor = 1;
        info.comp_info[component].v_samp_factor = 1;
    }
    // The exact transform: it costs about 0.5 % of a photo's time and comes out nearer the
    // picture in 1.5 % fewer bytes than the integer one at the quality written.
    info.dct_method = JDCT_FLOAT;
    info.density_unit = 1; // dots an inch
    info.X_density = source.xDensity;
    info.Y_density = source.yDensity;
    jpeg_start_compress(&info, TRUE);
    if (!source.profile->isEmpty()) {
        jpeg_write_icc_profile(&info, reinterpret_cast<const JOCTET *>(source.profile->constData()),
                               unsigned(source.profile->size()));
    }
    JSAMPROW rows[batchRows];
    while (info.next_scanline < info.image_height) {
        const int count = int(qMin<JDIMENSION>(batchRows, info.image_height - info.next_scanline));
        for (int row = 0; row < count; ++row) {
            rows[row] = const_cast<JSAMPROW>(source.rows
                                             + qsizetype(info.next_scanline + JDIMENSION(row))
                                                     * source.bytesPerLine);
        }
        jpeg_write_scanlines(&info, rows, JDIMENSION(count));
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// The library's name for the layout of a pixel of this format, or JCS_UNKNOWN. Opaque pictures
// only come here, so that a premultiplied pixel is the colour itself.
J_COLOR_SPACE layoutOf(QImage::Format format, int *components)
{
    *components = 4;
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return JCS_EXT_RGBX;
    case QImage::Format_RGB888:
        *components = 3;
        return JCS_EXT_RGB;
    case QImage::Format_BGR888:
        *components = 3;
        return JCS_EXT_BGR;
    case QImage::Format_Grayscale8:
        *components = 1;
        return JCS_GRAYSCALE;
    default:
        return JCS_UNKNOWN;
    }
}

UINT16 density(int dotsPerMeter)
{
    return UINT16(qBound(1, qRound(dotsPerMeter * 0.0254), 65535));
}

} // namespace

JpegEncoder::JpegEncoder(int quality)
    : m_quality(quality)
{
}

QString JpegEncoder::encode(const QImage &image)
{
    int components = 0;
    QImage converted;
    // Pictures in a layout of their own, rare once scaled, are written from a copy; grey ones
    // stay grey.
    if (layoutOf(image.format(), &components) == JCS_UNKNOWN) {
        const QList<QRgb> palette = image.colorTable();
        const bool grey = image.format() == QImage::Format_Grayscale16
                || (!palette.isEmpty() && std::all_of(palette.cbegin(), palette.cend(), qIsGray));
        converted = image.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        if (converted.isNull())
            return QStringLiteral("not enough memory to write it");
    }
    const QImage &picture = converted.isNull() ? image : converted;
    const QByteArray profile
            = picture.colorSpace().isValid() ? picture.colorSpace().iccProfile() : QByteArray();
    const Source source = {picture.constBits(),
                           picture.bytesPerLine(),
                           picture.width(),
                           picture.height(),
                           layoutOf(picture.format(), &components),
                           components,
                           density(picture.dotsPerMeterX()),
                           density(picture.dotsPerMeterY()),
                           &profile};
    char message[JMSG_LENGTH_MAX] = {};
    if (!compress(source, m_quality, &m_bytes, message)) {
        m_bytes.clear();
        return QString::fromLocal8Bit(message);
    }
    return QString();
}

void JpegEncoder::recycle()
{
    if (m_bytes.capacity() > mostKeptBytes)
        m_bytes = QByteArray();
}
