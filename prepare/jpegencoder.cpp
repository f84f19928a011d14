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

// The picture's size and layout as the library takes them.
struct Source
{
    int width;
    int height;
    J_COLOR_SPACE layout;
    int components;
    UINT16 xDensity;
    UINT16 yDensity;
    const QByteArray *profile;
};

} // namespace

// The library's compression, made once and begun again for every picture, in steps that each
// catch the library's failure. Nothing in the steps has a destructor, for the jump back from a
// failure skips them.
class JpegEncoder::Compression
{
public:
    explicit Compression(QByteArray *bytes)
        : m_destination{{nullptr, 0, beginDestination, growDestination, endDestination}, bytes}
    {
        m_info.err = &m_errors.manager;
        m_errors.manager.emit_message = silenced;
    }
    ~Compression()
    {
        if (m_created)
            jpeg_destroy_compress(&m_info);
    }
    Compression(const Compression &) = delete;
    Compression &operator=(const Compression &) = delete;

    QString error() const
    {
        const QString message = QString::fromLocal8Bit(m_errors.message);
        return message.isEmpty() ? QStringLiteral("its encoder failed") : message;
    }

    bool start(const Source &source, int quality)
    {
        if (setjmp(m_errors.jump))
            return failed();
        if (!m_created) {
            jpeg_create_compress(&m_info);
            m_created = true;
            m_info.dest = &m_destination.manager;
        }
        m_info.image_width = JDIMENSION(source.width);
        m_info.image_height = JDIMENSION(source.height);
        m_info.input_components = source.components;
        m_info.in_color_space = source.layout;
        jpeg_set_defaults(&m_info);
        jpeg_set_quality(&m_info, quality, TRUE);
        for (int component = 0; component < m_info.num_components; ++component) {
            m_info.comp_info[component].h_samp_factor = 1;
            m_info.comp_info[component].v_samp_factor = 1;
        }
        // The exact transform: it costs about 0.5 % of a photo's time and comes out nearer the
        // picture in 1.5 % fewer bytes than the integer one at the quality written.
        m_info.dct_method = JDCT_FLOAT;
        m_info.density_unit = 1; // dots an inch
        m_info.X_density = source.xDensity;
        m_info.Y_density = source.yDensity;
        jpeg_start_compress(&m_info, TRUE);
        if (!source.profile->isEmpty()) {
            jpeg_write_icc_profile(&m_info,
                                   reinterpret_cast<const JOCTET *>(source.profile->constData()),
                                   unsigned(source.profile->size()));
        }
        return true;
    }

    bool write(const uchar *const *rows, int count)
    {
        if (setjmp(m_errors.jump))
            return failed();
        jpeg_write_scanlines(&m_info, const_cast<JSAMPARRAY>(rows), JDIMENSION(count));
        return true;
    }

    bool finish()
    {
        if (setjmp(m_errors.jump))
            return failed();
        jpeg_finish_compress(&m_info);
        return true;
    }

    void abandon()
    {
        if (m_created)
            jpeg_abort_compress(&m_info);
    }

private:
    bool failed()
    {
        abandon();
        return false;
    }

    jpeg_compress_struct m_info = {};
    JpegErrors m_errors;
    Destination m_destination;
    bool m_created = false;
};

namespace {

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

JpegEncoder::~JpegEncoder() = default;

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
    begin(picture.size(), picture.format(), picture.dotsPerMeterX(), picture.dotsPerMeterY(),
          picture.colorSpace().isValid() ? picture.colorSpace().iccProfile() : QByteArray());
    const uchar *rows[batchRows];
    for (int top = 0; top < picture.height(); top += batchRows) {
        const int count = qMin(batchRows, picture.height() - top);
        for (int row = 0; row < count; ++row)
            rows[row] = picture.constScanLine(top + row);
        addRows(rows, count);
    }
    return end();
}

void JpegEncoder::begin(const QSize &size, QImage::Format format, int dotsPerMeterX,
                        int dotsPerMeterY, const QByteArray &profile)
{
    int components = 0;
    const J_COLOR_SPACE layout = layoutOf(format, &components);
    Q_ASSERT(layout != JCS_UNKNOWN);
    const Source source = {size.width(),           size.height(),          layout,  components,
                           density(dotsPerMeterX), density(dotsPerMeterY), &profile};
    if (!m_compression)
        m_compression = std::make_unique<Compression>(&m_bytes);
    m_failure = m_compression->start(source, m_quality) ? QString() : m_compression->error();
}

void JpegEncoder::addRows(const uchar *const *rows, int count)
{
    if (m_failure.isEmpty() && !m_compression->write(rows, count))
        m_failure = m_compression->error();
}

QString JpegEncoder::end()
{
    if (m_failure.isEmpty() && !m_compression->finish())
        m_failure = m_compression->error();
    if (!m_failure.isEmpty())
        m_bytes.clear();
    return m_failure;
}

void JpegEncoder::abandon()
{
    if (m_compression)
        m_compression->abandon();
    m_bytes.clear();
}

void JpegEncoder::recycle()
{
    if (m_bytes.capacity() > mostKeptBytes)
        m_bytes = QByteArray();
}
