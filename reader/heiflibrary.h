#ifndef HEIFLIBRARY_H
#define HEIFLIBRARY_H

#include <libheif/heif.h>

#if LIBHEIF_HAVE_VERSION(1, 19, 0)
#define VEPRA_HEIF_SIZE_LIMIT(CALL) CALL(context_get_security_limits)
#else
#define VEPRA_HEIF_SIZE_LIMIT(CALL) CALL(context_set_maximum_image_size_limit)
#endif

// The calls into libheif, each by its name without the prefix: the decoder's, and the release
// of every object the owners free, the tests' encoders too.
#define VEPRA_HEIF_CALLS(CALL)                                                                     \
    VEPRA_HEIF_SIZE_LIMIT(CALL)                                                                    \
    CALL(context_alloc)                                                                            \
    CALL(context_free)                                                                             \
    CALL(context_get_primary_image_handle)                                                         \
    CALL(context_get_primary_image_ID)                                                             \
    CALL(context_read_from_memory_without_copy)                                                    \
    CALL(context_set_max_decoding_threads)                                                         \
    CALL(decode_image)                                                                             \
    CALL(decoding_options_alloc)                                                                   \
    CALL(decoding_options_free)                                                                    \
    CALL(encoder_release)                                                                          \
    CALL(encoding_options_free)                                                                    \
    CALL(image_get_height)                                                                         \
    CALL(image_get_plane_readonly)                                                                 \
    CALL(image_get_width)                                                                          \
    CALL(image_handle_get_color_profile_type)                                                      \
    CALL(image_handle_get_height)                                                                  \
    CALL(image_handle_get_nclx_color_profile)                                                      \
    CALL(image_handle_get_raw_color_profile)                                                       \
    CALL(image_handle_get_raw_color_profile_size)                                                  \
    CALL(image_handle_get_width)                                                                   \
    CALL(image_handle_has_alpha_channel)                                                           \
    CALL(image_handle_is_premultiplied_alpha)                                                      \
    CALL(image_handle_release)                                                                     \
    CALL(image_release)                                                                            \
    CALL(nclx_color_profile_free)

// libheif, opened when the first HEIF file is decoded rather than with the program: as it
// loads, it sets up its decoders, which took most of the companion's start. The program is
// not linked to it, so that a call made other than through here fails to link.
class HeifLibrary
{
public:
    // The library, opened by the first caller on any thread; null if it cannot be opened or
    // lacks a call.
    static const HeifLibrary *instance();

#define VEPRA_HEIF_POINTER(name) decltype(&::heif_##name) name = nullptr;
    VEPRA_HEIF_CALLS(VEPRA_HEIF_POINTER)
#undef VEPRA_HEIF_POINTER

private:
    HeifLibrary();

    bool m_complete = false;
};

#endif // HEIFLIBRARY_H
