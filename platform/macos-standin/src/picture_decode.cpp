// The stand-in's decoder: PNG through libpng's simplified reader, JPEG through libjpeg,
// both to straight 8-bit R, G, B, A with no colour management. Damaged data gives no
// picture at all rather than a partial one.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h expects FILE and size_t to be declared first.
#include <jpeglib.h>
#include <png.h>

#include "objects.h"

namespace macos_standin {
namespace {

// Far beyond any picture we ship; keeps a forged header from sizing a huge allocation.
constexpr size_t kMaxPixels = size_t(1) << 26;

bool SizeIsSane(size_t width, size_t height) {
    return width > 0 && height > 0 && width <= kMaxPixels / height;
}

bool DecodePng(const uint8_t* data, size_t size, Picture* picture) {
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, data, size)) {
        png_image_free(&png);
        return false;
    }
    if (!SizeIsSane(png.width, png.height)) {
        png_image_free(&png);
        return false;
    }
    png.format = PNG_FORMAT_RGBA;
    // 16-bit samples are scaled as they are stored, without a linear-light step.
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr)) {
        png_image_free(&png);
        return false;
    }
    picture->width = png.width;
    picture->height = png.height;
    picture->rgba = std::move(rgba);
    return true;
}

struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

[[noreturn]] void JpegFail(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// Warnings mean damaged data.
void JpegMessage(j_common_ptr cinfo, int level) {
    if (level < 0) JpegFail(cinfo);
}

void JpegSilent(j_common_ptr) {}

// Every local is trivially destructible (the pixels live in the caller's Picture), so the
// error jump skips no destructor.
bool DecodeJpeg(const uint8_t* data, size_t size, Picture* picture) {
    jpeg_decompress_struct cinfo;
    JpegErrors errors;
    std::memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = JpegFail;
    errors.manager.emit_message = JpegMessage;
    errors.manager.output_message = JpegSilent;
    std::vector<uint8_t>& rgba = picture->rgba;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // libjpeg has no CMYK to RGB conversion.
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        JpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    if (!SizeIsSane(cinfo.image_width, cinfo.image_height)) JpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const size_t stride = size_t(cinfo.output_width) * 4;
    rgba.resize(stride * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = rgba.data() + size_t(cinfo.output_scanline) * stride;
        if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) JpegFail(reinterpret_cast<j_common_ptr>(&cinfo));
    }
    picture->width = cinfo.output_width;
    picture->height = cinfo.output_height;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

}  // namespace

bool DecodePicture(const uint8_t* data, size_t size, Picture* picture) {
    if (data == nullptr) return false;
    if (size >= 8 && png_sig_cmp(data, 0, 8) == 0) return DecodePng(data, size, picture);
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF)
        return DecodeJpeg(data, size, picture);
    return false;
}

}  // namespace macos_standin
