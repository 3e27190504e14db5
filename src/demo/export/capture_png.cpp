// The PNG files of -capture, written on the writer thread; see capture.h for
// the contract.
//
// The texture loader's writer (TXSAVE, which -shot uses) goes through the
// framework's file layer, whose list of open files and error callback (the
// setup dialog's, which closes the window and ends the program) belong to
// the main thread. This one writes with libpng and stdio alone, the same
// file as that writer makes of the same picture: 8-bit RGB, compression
// level 9 (the loader's), default filters, no other chunks.
#include "capture.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

namespace {

void png_failed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// The compression of the texture loader's PNG writer.
constexpr int kLevel = 9;

bool encode(png_structp png, png_infop info, std::FILE *f, const uint8_t *RGB, int32_t W, int32_t H)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_init_io(png, f);
    png_set_compression_level(png, kLevel);
    png_set_IHDR(png, info, static_cast<png_uint_32>(W), static_cast<png_uint_32>(H), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const size_t row = static_cast<size_t>(W) * 3;
    for (int32_t y = 0; y < H; ++y)
        png_write_row(png, const_cast<png_bytep>(RGB + row * static_cast<size_t>(y)));
    png_write_end(png, info);
    return true;
}

} // namespace

bool CAPTURE_WRITEPNG(const std::string &FILENAME, const uint8_t *RGB, int32_t W, int32_t H)
{
    if (!RGB || W <= 0 || H <= 0)
        return false;
    std::FILE *f = std::fopen(FILENAME.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool ok = info && encode(png, info, f, RGB, W, H);
    if (png)
        png_destroy_write_struct(&png, info ? &info : nullptr);
    const bool closed = std::fclose(f) == 0;
    return ok && closed;
}
