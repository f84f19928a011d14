#include "heifdecoder.h"

#include <QColorSpace>
#include <QtEndian>

#include <libheif/heif.h>

#include <algorithm>
#include <iterator>
#include <memory>

namespace {

// No image in the file, tiles and thumbnails included, may have a side this long: beyond the
// widest panorama a phone takes, yet it keeps a hostile tile from declaring a frame of
// gigabytes. The primary image's pixel count is the reader's to bound.
const int longestSide = 32768;

// The brands of files whose primary image is a still picture that libheif decodes: HEVC,
// its range extensions, multiview and scalable, any codec, and AV1.
const char *const stillBrands[] = {"heic", "heix", "heim", "heis", "mif1", "mif2", "avif"};

struct ContextFree
{
    void operator()(heif_context *context) const { heif_context_free(context); }
};

struct HandleRelease
{
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};

struct OptionsFree
{
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};

struct ImageRelease
{
    void operator()(heif_image *image) const { heif_image_release(image); }
};

PictureReader::Result failure(const heif_error &error)
{
    // A copy that did not finish is the common case, said as the reader says it of a PNG.
    if (error.subcode == heif_suberror_End_of_data)
        return PictureReader::failure(QStringLiteral("the file ends before the picture"));
    return PictureReader::failure(QString::fromUtf8(error.message).trimmed());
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

PictureReader::Result HeifDecoder::decode(const QByteArray &bytes, const QByteArray &,
                                          const PictureReader &reader) const
{
    // libheif reads the bytes in place, and they outlive the context.
    const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    heif_context_set_maximum_image_size_limit(context.get(), longestSide);
    // The companion decodes a picture on every core already; tiles decoded in this thread
    // keep one picture's memory to one frame at a time.
    heif_context_set_max_decoding_threads(context.get(), 0);
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                                  size_t(bytes.size()), nullptr);
    if (error.code != heif_error_Ok)
        return failure(error);
    heif_image_handle *primary = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &primary);
    const std::unique_ptr<heif_image_handle, HandleRelease> handle(primary);
    if (error.code != heif_error_Ok)
        return failure(error);

    // The size as shown: libheif turns and crops the stored one as the file records.
    const QSize size(heif_image_handle_get_width(primary), heif_image_handle_get_height(primary));
    if (size.isEmpty())
        return PictureReader::failure(QStringLiteral("a HEIF file without a size to decode"));
    if (const QString refusal = reader.refusal(size); !refusal.isEmpty())
        return PictureReader::failure(refusal);

    const std::unique_ptr<heif_decoding_options, OptionsFree> options(
            heif_decoding_options_alloc());
    // The turn, the mirror and the crop the file records are applied; a picture the decoder
    // would have to patch up is an error rather than a picture with a hole.
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;
    options->strict_decoding = 1;
    // Four bytes a pixel, opaque ones too: the toolkit scales these without converting first.
    heif_image *decoded = nullptr;
    error = heif_decode_image(primary, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                              options.get());
    const std::unique_ptr<heif_image, ImageRelease> image(decoded);
    if (error.code != heif_error_Ok)
        return failure(error);
    int stride = 0;
    const uint8_t *pixels
            = heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const QSize held(heif_image_get_width(decoded, heif_channel_interleaved),
                     heif_image_get_height(decoded, heif_channel_interleaved));
    if (!pixels || held != size) {
        return PictureReader::failure(QString("a HEIF file declaring %1x%2 pixels that holds %3x%4")
                                              .arg(size.width())
                                              .arg(size.height())
                                              .arg(held.width())
                                              .arg(held.height()));
    }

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
