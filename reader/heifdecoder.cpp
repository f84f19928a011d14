#include "heifdecoder.h"

#include "heifframes.h"
#include "heifitems.h"
#include "heiflibrary.h"
#include "heifowners.h"
#include "sizetext.h"

#include <QColorSpace>
#include <QtEndian>

#include <algorithm>
#include <iterator>

namespace {

using namespace Heif;

// The brands of files whose primary image is a still picture that libheif decodes: HEVC,
// its range extensions, multiview and scalable, any codec, and AV1.
const char *const stillBrands[] = {"heic", "heix", "heim", "heis", "mif1", "mif2", "avif"};

// What libheif and its decoders take whatever the image in blocks too small to be mapped of
// their own, their contexts, tables and buffers, with the step by which the C library grows the
// heap it takes them from: 13 to 18 MB, measured with libheif 1.15.
const qint64 libheifBytes = qint64(24) << 20;

// Why the file holds no image to size up, or nothing.
QString structureRefusal(const HeifItems &items)
{
    if (!items.hasMeta())
        return QStringLiteral("a HEIF file without a whole 'meta' box");
    if (!items.primary())
        return QStringLiteral("a HEIF file that names no primary image");
    return QString();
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

// The ICC profile the file gives the picture, if the toolkit reads it.
QColorSpace iccColorSpace(const HeifLibrary *heif, const heif_image_handle *handle)
{
    const heif_color_profile_type type = heif->image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return QColorSpace();
    QByteArray profile(qsizetype(heif->image_handle_get_raw_color_profile_size(handle)),
                       Qt::Uninitialized);
    if (heif->image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        return QColorSpace();
    return QColorSpace::fromIccProfile(profile);
}

// The transfer of coding parameters numbered as in H.273, where the toolkit has it. The
// curves of BT.709, BT.601 and BT.2020 are the camera's, which screens show much as sRGB's;
// the HDR ones, cut to eight bits, have no match and are taken as sRGB's too.
QColorSpace::TransferFunction transferFunction(heif_transfer_characteristics transfer, float *gamma)
{
    switch (transfer) {
    case heif_transfer_characteristic_linear:
        return QColorSpace::TransferFunction::Linear;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M:
        *gamma = 2.2f;
        return QColorSpace::TransferFunction::Gamma;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G:
        *gamma = 2.8f;
        return QColorSpace::TransferFunction::Gamma;
    default:
        return QColorSpace::TransferFunction::SRgb;
    }
}

// The colour that coding parameters alone give the picture: the primaries by the
// chromaticities libheif gives for those it knows, and sRGB's where they are unspecified or
// unknown.
QColorSpace nclxColorSpace(const HeifLibrary *heif, const heif_image_handle *handle)
{
    heif_color_profile_nclx *read = nullptr;
    const heif_error error = heif->image_handle_get_nclx_color_profile(handle, &read);
    // Given back even with an error, which libheif 1.15 gives for primaries it does not know.
    const HeifOwner<heif_color_profile_nclx> nclx(read);
    if (error.code != heif_error_Ok)
        return QColorSpace();
    float gamma = 0;
    const QColorSpace::TransferFunction transfer
            = transferFunction(nclx->transfer_characteristics, &gamma);
    if (nclx->color_primaries != heif_color_primaries_unspecified) {
        const QColorSpace given(QPointF(nclx->color_primary_white_x, nclx->color_primary_white_y),
                                QPointF(nclx->color_primary_red_x, nclx->color_primary_red_y),
                                QPointF(nclx->color_primary_green_x, nclx->color_primary_green_y),
                                QPointF(nclx->color_primary_blue_x, nclx->color_primary_blue_y),
                                transfer, gamma);
        if (given.isValid())
            return given;
    }
    return QColorSpace(QColorSpace::Primaries::SRgb, transfer, gamma);
}

// The colour the file gives the picture: its ICC profile, else its coding parameters. A
// picture given neither is taken as sRGB, as a JPEG without a profile is.
QColorSpace colorSpace(const HeifLibrary *heif, const heif_image_handle *handle)
{
    const QColorSpace icc = iccColorSpace(heif, handle);
    return icc.isValid() ? icc : nclxColorSpace(heif, handle);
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
    if (const QString refusal = structureRefusal(items); !refusal.isEmpty())
        return {0, QSize(), refusal};
    const quint32 primary = *items.primary();
    HeifFrames frames(items, reader);
    if (const QString refusal = frames.refusal(primary); !refusal.isEmpty())
        return {0, QSize(), refusal};
    const QSize scaled = reader.scaledSize(frames.declaredSize(primary), false);
    // Three steps one after the other, each from what the one before leaves: decoding the image
    // into libheif's planes, turned or cropped by way of a copy; converting them to interleaved
    // red, green, blue and alpha by way of planes of 4:4:4, then of interleaved ones of sixteen
    // bits when they hold more than eight, each step holding its source beside what it makes; and
    // scaling or copying the picture given from the interleaved ones, by way of a premultiplied
    // copy when it is translucent. What a step frees is gone before the next, in a process that
    // maps blocks of a megabyte or more of their own, as the companion's memory budget has the C
    // library do: a heap would keep much of it resident.
    const qint64 pixels = qint64(frames.size(primary).width()) * frames.size(primary).height();
    const qint64 interleaved = 4 * pixels;
    const int sample = frames.sampleBytes(primary);
    const bool alpha = frames.hasAlpha(primary);
    const qint64 held = frames.heldBytes(primary);
    const qint64 planes = (alpha ? 4 : 3) * sample * pixels;
    const qint64 deep = sample > 1 ? 8 * pixels : 0;
    const qint64 converting
            = std::max({held + planes, planes + qMax(deep, interleaved), deep + interleaved});
    const qint64 premultiplied = alpha && scaled != frames.declaredSize(primary) ? interleaved : 0;
    const qint64 picture = 4 * qint64(scaled.width()) * scaled.height();
    const qint64 scaling = interleaved + premultiplied + picture;
    const qint64 most = std::max({frames.peakBytes(primary), converting, scaling});
    return {most + libheifBytes, scaled, QString()};
}

PictureReader::Result HeifDecoder::decode(const QByteArray &bytes, const QByteArray &,
                                          const PictureReader &reader) const
{
    // Sized up before libheif reads anything: from 1.19 on it reads lazily, refusing some
    // files in its own words before it would give this check the chance to.
    const HeifItems items(bytes);
    if (const QString refusal = structureRefusal(items); !refusal.isEmpty())
        return PictureReader::failure(refusal);
    HeifFrames frames(items, reader);
    if (const QString refusal = frames.refusal(*items.primary()); !refusal.isEmpty())
        return PictureReader::failure(refusal);

    const HeifLibrary *heif = HeifLibrary::instance();
    if (!heif)
        return PictureReader::failure(QStringLiteral(
                "a HEIF file, which needs libheif, and libheif cannot be loaded here"));
    // libheif reads the bytes in place, and they outlive the context.
    const HeifOwner<heif_context> context(heif->context_alloc());
#if LIBHEIF_HAVE_VERSION(1, 19, 0)
    // From 1.19 on, the call that bounded each side bounds the area to the side squared: the
    // sides are bounded by the check above, and the area by the reader's own bound.
    heif->context_get_security_limits(context.get())->max_image_size_pixels = pixelLimit(reader);
#else
    heif->context_set_maximum_image_size_limit(context.get(), longestSide);
#endif
    // The companion decodes a picture on every core already; tiles decoded in this thread
    // keep one picture's memory to one frame at a time.
    heif->context_set_max_decoding_threads(context.get(), 0);
    heif_error error = heif->context_read_from_memory_without_copy(context.get(), bytes.constData(),
                                                                   size_t(bytes.size()), nullptr);
    if (error.code != heif_error_Ok)
        return failure(error);
    heif_image_handle *primary = nullptr;
    error = heif->context_get_primary_image_handle(context.get(), &primary);
    const HeifOwner<heif_image_handle> handle(primary);
    if (error.code != heif_error_Ok)
        return failure(error);

    // The size as shown: libheif turns and crops the stored one as the file records.
    const QSize size(heif->image_handle_get_width(primary), heif->image_handle_get_height(primary));
    if (size.isEmpty())
        return PictureReader::failure(QStringLiteral("a HEIF file without a size to decode"));
    if (const QString refusal = reader.refusal(size); !refusal.isEmpty())
        return PictureReader::failure(refusal);
    // The image libheif decodes is the one checked, whatever it took for the primary one.
    heif_item_id primaryId = 0;
    error = heif->context_get_primary_image_ID(context.get(), &primaryId);
    if (error.code != heif_error_Ok)
        return failure(error);
    if (const QString refusal = frames.refusal(primaryId); !refusal.isEmpty())
        return PictureReader::failure(refusal);

    const HeifOwner<heif_decoding_options> options(heif->decoding_options_alloc());
    // The turn, the mirror and the crop the file records are applied; a picture the decoder
    // would have to patch up is an error rather than a picture with a hole.
    options->ignore_transformations = 0;
    options->convert_hdr_to_8bit = 1;
    options->strict_decoding = 1;
    // Four bytes a pixel, opaque ones too: the toolkit scales these without converting first.
    heif_image *decoded = nullptr;
    error = heif->decode_image(primary, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                               options.get());
    const HeifOwner<heif_image> image(decoded);
    if (error.subcode == heif_suberror_Invalid_image_size)
        return heldOtherSize(size, QStringLiteral("a picture of another size"));
    if (error.code != heif_error_Ok)
        return failure(error);
    int stride = 0;
    const uint8_t *pixels
            = heif->image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
    const QSize held(heif->image_get_width(decoded, heif_channel_interleaved),
                     heif->image_get_height(decoded, heif_channel_interleaved));
    if (!pixels || held != size)
        return heldOtherSize(size, sizeText(held));

    QImage::Format format = QImage::Format_RGBX8888;
    if (heif->image_handle_has_alpha_channel(primary)) {
        format = heif->image_handle_is_premultiplied_alpha(primary)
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
    picture.setColorSpace(colorSpace(heif, primary));
    return {picture, QString(), {}};
}
