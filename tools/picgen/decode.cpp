/*
 * Loads picture files into 8-bit rasters through libpng's simplified interface and through
 * libjpeg. Both decoders size the raster once the header is known and then fill it, so after a
 * failure it may already be resized or partly filled. The JPEG path replaces libjpeg's fatal error
 * handler with a jump back into ReadJpeg, which lets DecodeJpegFile close its file either way.
 */
#include "decode.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace picgen {

bool DecodePngFile(const std::string& path, Raster* out) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Set between the header read and the finishing read, this makes libpng convert to four bytes
    // a pixel, matching the raster allocated next.
    image.format = PNG_FORMAT_RGBA;
    *out = Raster(static_cast<int>(image.width), static_cast<int>(image.height), 4);
    const bool ok = png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

namespace {

struct JpegErrorManager {
    // Must stay the first member: JpegErrorExit casts the library's pointer to it back to the
    // whole struct.
    jpeg_error_mgr base;
    jmp_buf jump;
};

// libjpeg's own handler ends the process, and a replacement must not return.
void JpegErrorExit(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// Kept free of objects with destructors: libjpeg reports errors by longjmp.
bool ReadJpeg(std::FILE* file, Raster* out) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = JpegErrorExit;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    // These choices belong after the header read, which sets defaults over them, and before
    // decompression starts.
    cinfo.out_color_space = JCS_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    out->width = static_cast<int>(cinfo.output_width);
    out->height = static_cast<int>(cinfo.output_height);
    out->channels = 3;
    out->pixels.assign(static_cast<size_t>(out->width) * out->height * 3, 0);
    // libjpeg advances output_scanline itself, so the row pointer is taken afresh for each call.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->Row(static_cast<int>(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

bool DecodeJpegFile(const std::string& path, Raster* out) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    const bool ok = ReadJpeg(file, out);
    std::fclose(file);
    return ok;
}

}  // namespace picgen
