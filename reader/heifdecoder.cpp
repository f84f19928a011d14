#include "heifdecoder.h"

#include <QColorSpace>
#include <QtEndian>

#include <libheif/heif.h>

#include <algorithm>
#include <iterator>
#include <new>

namespace {

// No image in the file, tiles and thumbnails included, may have a side this long: beyond the
// widest panorama a phone takes, yet it keeps a hostile tile from declaring a frame of
// gigabytes. The primary image's pixel count is the caller's to bound.
const int longestSide = 32768;

// The brands of files whose primary image is a still picture that libheif decodes: HEVC,
// its range extensions, multiview and scalable, any codec, and AV1.
const char *const stillBrands[] = {"heic", "heix", "heim", "heis", "mif1", "mif2", "avif"};

QString reason(const heif_error &error)
{
    return QString::fromUtf8(error.message).trimmed();
}

struct OptionsFree
{
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};

struct ImageRelease
{
    void operator()(heif_image *image) const { heif_image_release(image); }
};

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

void HeifDecoder::ContextFree::operator()(heif_context *context) const
{
    heif_context_free(context);
}

void HeifDecoder::HandleRelease::operator()(heif_image_handle *handle) const
{
    heif_image_handle_release(handle);
}

HeifDecoder::HeifDecoder(const QByteArray &bytes)
{
    try {
        m_context.reset(heif_context_alloc());
        heif_context_set_maximum_image_size_limit(m_context.get(), longestSide);
        // The companion decodes a picture on every core already; tiles decoded in this thread
        // keep one picture's memory to one frame at a time.
        heif_context_set_max_decoding_threads(m_context.get(), 0);
        heif_error error = heif_context_read_from_memory_without_copy(
                m_context.get(), bytes.constData(), size_t(bytes.size()), nullptr);
        heif_image_handle *primary = nullptr;
        if (error.code == heif_error_Ok)
            error = heif_context_get_primary_image_handle(m_context.get(), &primary);
        m_primary.reset(primary);
        if (error.code != heif_error_Ok) {
            fail(reason(error));
            return;
        }
        // The size as shown: libheif turns and crops the stored one as the file records.
        const QSize size(heif_image_handle_get_width(primary),
                         heif_image_handle_get_height(primary));
        if (size.isEmpty()) {
            fail(QStringLiteral("the picture declares no size"));
            return;
        }
        m_size = size;
    } catch (const std::bad_alloc &) {
        fail(QStringLiteral("out of memory"));
    } catch (...) {
        fail(QStringLiteral("the HEIF decoder failed"));
    }
}

HeifDecoder::~HeifDecoder() = default;

bool HeifDecoder::canDecode(const QByteArray &bytes)
{
    if (bytes.size() < 16 || bytes.mid(4, 4) != "ftyp")
        return false;
    const QByteArray box = bytes.left(qFromBigEndian<quint32>(bytes.constData()));
    const auto isStill = [](const QByteArray &brand) {
        return std::any_of(std::begin(stillBrands), std::end(stillBrands),
                           [&brand](const char *still) { return brand == still; });
    };
    // The major brand, the minor version, then the compatible brands.
    if (isStill(box.mid(8, 4)))
        return true;
    for (qsizetype at = 16; at + 4 <= box.size(); at += 4) {
        if (isStill(box.mid(at, 4)))
            return true;
    }
    return false;
}

QSize HeifDecoder::size() const
{
    return m_size;
}

QImage HeifDecoder::read(const QSize &scaledSize)
{
    if (!m_error.isEmpty())
        return QImage();
    try {
        return decode(scaledSize);
    } catch (const std::bad_alloc &) {
        fail(QStringLiteral("out of memory"));
    } catch (...) {
        fail(QStringLiteral("the HEIF decoder failed"));
    }
    return QImage();
}

QImage HeifDecoder::decode(const QSize &scaledSize)
{
    std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    // The turn, the mirror and the crop the file records are applied; a picture the decoder
    // would have to patch up is an error rather than a picture with a hole.
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;
    options->strict_decoding = 1;
    const bool alpha = heif_image_handle_has_alpha_channel(m_primary.get());
    heif_image *decoded = nullptr;
    const heif_error error = heif_decode_image(
            m_primary.get(), &decoded, heif_colorspace_RGB,
            alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const std::unique_ptr<heif_image, ImageRelease> image(decoded);
    if (error.code != heif_error_Ok) {
        fail(reason(error));
        return QImage();
    }
    int stride = 0;
    const uint8_t *pixels
            = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const QSize size(heif_image_get_width(image.get(), heif_channel_interleaved),
                     heif_image_get_height(image.get(), heif_channel_interleaved));
    if (!pixels || size != m_size) {
        fail(QString("the picture declares %1x%2 pixels but holds %3x%4")
                     .arg(m_size.width())
                     .arg(m_size.height())
                     .arg(size.width())
                     .arg(size.height()));
        return QImage();
    }

    QImage::Format format = QImage::Format_RGB888;
    if (alpha) {
        format = heif_image_handle_is_premultiplied_alpha(m_primary.get())
                ? QImage::Format_RGBA8888_Premultiplied
                : QImage::Format_RGBA8888;
    }
    // A view of libheif's pixels, copied or scaled into a picture of its own before they go.
    const QImage view(pixels, size.width(), size.height(), stride, format);
    QImage picture = scaledSize.isValid() && scaledSize != size
            ? view.scaled(scaledSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
            : view.copy();
    if (picture.isNull()) {
        fail(QStringLiteral("out of memory"));
        return QImage();
    }
    picture.setColorSpace(colorSpace(m_primary.get()));
    return picture;
}

void HeifDecoder::fail(const QString &error)
{
    m_error = error;
}
