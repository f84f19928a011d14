#include "pngcheck.h"

#include <csetjmp>
#include <cstring>

#include <png.h>

namespace {

// What libpng reads from and what it said, in plain memory: the jump out of its error handler
// passes over every frame between, which must own nothing.
struct Decoding
{
    const char *data;
    size_t size;
    size_t at;
    png_bytep row;
    char error[256];
};

void readData(png_structp png, png_bytep into, size_t length)
{
    auto *decoding = static_cast<Decoding *>(png_get_io_ptr(png));
    if (length > decoding->size - decoding->at)
        png_error(png, "the file ends before its picture does");
    std::memcpy(into, decoding->data + decoding->at, length);
    decoding->at += length;
}

void fail(png_structp png, png_const_charp message)
{
    auto *decoding = static_cast<Decoding *>(png_get_error_ptr(png));
    std::strncpy(decoding->error, message, sizeof decoding->error - 1);
    png_longjmp(png, 1);
}

// The toolkit's reader reports libpng's warnings itself, when it decodes the picture after this.
void ignore(png_structp, png_const_charp) { }

// As the toolkit's reader decodes, to the end of the file: the chunks after the picture too.
bool decodes(Decoding *decoding, qint64 mostPixels)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, decoding, fail, ignore);
    if (!png)
        return true;
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_free(png, decoding->row);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    if (!info)
        png_error(png, "out of memory");
    png_set_read_fn(png, decoding, readData);
    png_read_info(png, info);
    if (qint64(png_get_image_width(png, info)) * png_get_image_height(png, info) <= mostPixels) {
        const int passes = png_set_interlace_handling(png);
        png_read_update_info(png, info);
        decoding->row = png_bytep(png_malloc(png, png_get_rowbytes(png, info)));
        const png_uint_32 rows = png_get_image_height(png, info);
        for (int pass = 0; pass < passes; ++pass) {
            for (png_uint_32 y = 0; y < rows; ++y)
                png_read_row(png, decoding->row, nullptr);
        }
        png_read_end(png, nullptr);
    }
    png_free(png, decoding->row);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

} // namespace

namespace PngCheck {

QString failure(const QByteArray &png, qint64 mostPixels)
{
    Decoding decoding{png.constData(), size_t(png.size()), 0, nullptr, {}};
    if (decodes(&decoding, mostPixels))
        return QString();
    return QString::fromLatin1(decoding.error);
}

} // namespace PngCheck
