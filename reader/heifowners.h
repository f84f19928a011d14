#ifndef HEIFOWNERS_H
#define HEIFOWNERS_H

#include "heiflibrary.h"

#include <memory>

// Owners of libheif's objects, each given back with libheif's own call. An object to give
// back came from the library, so it is open.
struct HeifRelease
{
    void operator()(heif_context *context) const { library().context_free(context); }
    void operator()(heif_image_handle *handle) const { library().image_handle_release(handle); }
    void operator()(heif_image *image) const { library().image_release(image); }
    void operator()(heif_decoding_options *options) const
    {
        library().decoding_options_free(options);
    }
    void operator()(heif_encoding_options *options) const
    {
        library().encoding_options_free(options);
    }
    void operator()(heif_encoder *encoder) const { library().encoder_release(encoder); }
    void operator()(heif_color_profile_nclx *nclx) const
    {
        library().nclx_color_profile_free(nclx);
    }

private:
    static const HeifLibrary &library() { return *HeifLibrary::instance(); }
};

// A null owner calls nothing when it goes; a T with no overload above fails to compile where its
// owner is destroyed.
template<typename T>
using HeifOwner = std::unique_ptr<T, HeifRelease>;

#endif // HEIFOWNERS_H
