// Picture decoding on Linux: PNG through libpng, JPEG through libjpeg-turbo, both into
// premultiplied R, G, B, A bytes, top row first, with no colour management.
//
// Both libraries report errors by longjmp. Each decode therefore lives in one function
// that holds only trivially destructible locals (no destructor can be skipped), keeps the
// pointers it frees on the error path volatile, and installs error handlers that print
// nothing and never end the process.
#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "assets/cached_image.h"
#include "assets/codec_guards.h"

namespace {

struct PngSource {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void PngReadFromMemory(png_structp png, png_bytep out, size_t length) {
    PngSource* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->offset) png_error(png, "truncated");
    std::memcpy(out, source->data + source->offset, length);
    source->offset += length;
}

[[noreturn]] void PngErrorSilently(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}

void PngWarningSilently(png_structp, png_const_charp) {}

bool DecodePng(const uint8_t* data, size_t size, CachedImage* image) {
    if (!PwPngChunksBeforeImageFitInMemory(data, size)) return false;
    PngSource source{data, size, 0};
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngErrorSilently, PngWarningSilently);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    uint8_t* volatile pixels = nullptr;
    png_bytep* volatile rows = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        std::free(rows);
        std::free(pixels);
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }

    png_set_read_fn(png, &source, PngReadFromMemory);
    // libpng then refuses an oversized header itself, before it sizes any row buffer.
    png_set_user_limits(png, static_cast<png_uint_32>(kMaxImageSide),
                        static_cast<png_uint_32>(kMaxImageSide));
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    size_t bytes = 0;
    if (!ImageByteCount(width, height, &bytes)) png_error(png, "size");

    // Exact rounding from 16 to 8 bits, with no gamma or linear-light step.
    if (bitDepth == 16) png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (hasTrns) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTrns) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) png_error(png, "layout");

    pixels = static_cast<uint8_t*>(std::malloc(bytes));
    rows = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * height));
    if (pixels == nullptr || rows == nullptr) png_error(png, "memory");
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels + static_cast<size_t>(y) * width * 4;
    png_read_image(png, rows);

    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    PremultiplyPixels(pixels, static_cast<size_t>(width) * height);
    image->width = width;
    image->height = height;
    image->pixels = pixels;
    return true;
}

struct JpegErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

void JpegOutputMessage(j_common_ptr) {}

bool DecodeJpeg(const uint8_t* data, size_t size, CachedImage* image) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager errors;
    PwJpegGuard guard;
    std::memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = JpegErrorExit;
    errors.pub.output_message = JpegOutputMessage;
    const j_common_ptr common = reinterpret_cast<j_common_ptr>(&cinfo);
    uint8_t* volatile pixels = nullptr;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        std::free(pixels);
        return false;
    }

    jpeg_create_decompress(&cinfo);
    // Corrupt data and runaway scan counts fail the decode (a truncated file would decode as
    // grey otherwise).
    PwJpegGuardInstall(&cinfo, &guard);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // libjpeg has no CMYK to RGB conversion, and guessing the ink model would be colour
    // management; such a picture is refused.
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) JpegErrorExit(common);
    size_t bytes = 0;
    if (!ImageByteCount(cinfo.image_width, cinfo.image_height, &bytes)) {
        JpegErrorExit(common);
    }
    // Grey and colour alike come out as R, G, B with alpha 255, which premultiplication
    // leaves unchanged.
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_width != cinfo.image_width || cinfo.output_height != cinfo.image_height ||
        cinfo.output_components != 4) {
        JpegErrorExit(common);
    }

    pixels = static_cast<uint8_t*>(std::malloc(bytes));
    if (pixels == nullptr) JpegErrorExit(common);
    const size_t stride = static_cast<size_t>(cinfo.output_width) * 4;
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels + static_cast<size_t>(cinfo.output_scanline) * stride;
        // A memory source never suspends, so no progress means a broken stream.
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) JpegErrorExit(common);
    }

    image->width = cinfo.output_width;
    image->height = cinfo.output_height;
    image->pixels = pixels;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

bool DecodeCachedImage(const void* data, size_t size, CachedImage* image) {
    if (data == nullptr || size == 0 || image == nullptr) return false;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    // Decode into a scratch record so that a failure leaves the caller's untouched.
    CachedImage decoded{0, 0, nullptr};
    bool ok = false;
    if (size >= 8 && png_sig_cmp(bytes, 0, 8) == 0) {
        ok = DecodePng(bytes, size, &decoded);
    } else if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) {
        ok = DecodeJpeg(bytes, size, &decoded);
    }
    if (!ok) return false;
    *image = decoded;
    return true;
}
