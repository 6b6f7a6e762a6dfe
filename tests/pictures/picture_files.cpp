/*
 * Reads pictures back from disk for the tests, as raw bytes, PNG header fields, RGBA pixels or
 * JPEG properties with RGB pixels. Both decoders load the whole file into memory first and hand it
 * to libpng or libjpeg. The PNG path takes its size from the header, allocates the pixels and row
 * pointers, then lets the library fill them. Library errors come back by longjmp, so buffers with
 * destructors are owned by the outer functions and the inner ones work on pointers. Failure is
 * reported through a false result or an unset valid flag.
 */
#include "picture_files.h"

#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

// Each byte is widened to unsigned before shifting, since a top byte of 0x80 or more would
// overflow a signed int. Bytes 00 00 01 00 give 256.
uint32_t BigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

struct JpegError {
    // Must stay the first member: JpegFail casts the library's pointer to it back to the whole
    // JpegError.
    jpeg_error_mgr base;
    jmp_buf jump;
};

// Replaces libjpeg's default handler, which ends the process. An error_exit handler must not
// return, so it jumps back to the setjmp in DecodeJpegBytes.
void JpegFail(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Free of objects with destructors between setjmp and the library calls that may jump.
bool DecodeJpegBytes(const std::vector<uint8_t>& bytes, JpegInfo* info) {
    jpeg_decompress_struct cinfo;
    JpegError err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = JpegFail;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    info->width = static_cast<int>(cinfo.image_width);
    info->height = static_cast<int>(cinfo.image_height);
    info->components = cinfo.num_components;
    info->ycbcr = cinfo.jpeg_color_space == JCS_YCbCr;
    // True only if each component has the largest sampling factors. In 4:2:0, luma is 2x2 and
    // chroma 1x1, so the first chroma component makes it false.
    info->fullChroma = true;
    for (int c = 0; c < cinfo.num_components; ++c) {
        info->fullChroma = info->fullChroma && cinfo.comp_info[c].h_samp_factor == cinfo.max_h_samp_factor &&
                           cinfo.comp_info[c].v_samp_factor == cinfo.max_v_samp_factor;
    }
    info->largestLumaQuantiser = 0;
    // Reading the header has already loaded the tables that precede the first scan; if slot 0 is
    // undefined the result stays 0.
    if (cinfo.quant_tbl_ptrs[0] != nullptr) {
        for (int i = 0; i < 64; ++i)
            info->largestLumaQuantiser =
                std::max(info->largestLumaQuantiser, int{cinfo.quant_tbl_ptrs[0]->quantval[i]});
    }
    // Has to come after the header read, which sets a default, and before decompression starts. It
    // fixes three bytes a pixel, as the buffer size assumes.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    info->rgb.resize(static_cast<size_t>(info->width) * static_cast<size_t>(info->height) * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = info->rgb.data() +
                       static_cast<size_t>(cinfo.output_scanline) * static_cast<size_t>(info->width) * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

struct PngReader {
    const uint8_t* data;
    size_t size;
    size_t offset;
};

void ReadPngBytes(png_structp png, png_bytep dest, png_size_t length) {
    auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
    // Subtracting keeps the check from overflowing, as offset never exceeds size. png_error
    // doesn't return; it jumps to the setjmp in DecodePngRows.
    if (length > r->size - r->offset) png_error(png, "truncated");
    std::copy(r->data + r->offset, r->data + r->offset + length, dest);
    r->offset += length;
}

// Plain transforms only (expand, grey to RGB, opaque filler): no gamma or colour handling,
// so every stored value reads back unchanged.
bool DecodePngRows(PngReader* reader, png_bytep* rows, uint32_t width, uint32_t height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, reader, ReadPngBytes);
    png_read_info(png, info);
    // The caller sized the rows from its own header read, so a different size here would write
    // outside them.
    if (png_get_image_width(png, info) != width || png_get_image_height(png, info) != height) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    const int type = png_get_color_type(png, info);
    png_set_expand(png);
    // Keeps the high byte of each 16-bit sample: 0x1234 becomes 0x12.
    png_set_strip_16(png);
    if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if ((type & PNG_COLOR_MASK_ALPHA) == 0) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    // The row size now reflects the transforms; anything but four bytes a pixel wouldn't fit the
    // caller's rows.
    if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

}  // namespace

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

PngHeader ReadPngHeader(const std::string& path) {
    PngHeader h;
    // Signature 8, chunk length 4, type 4, IHDR data 13 and checksum 4 make 33 bytes; a shorter
    // file leaves the header invalid.
    std::vector<uint8_t> bytes(33, 0);
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) return h;
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Signature, then the first chunk must be IHDR with 13 bytes of data.
    if (!std::equal(kSignature, kSignature + 8, bytes.begin())) return h;
    if (BigEndian32(&bytes[8]) != 13 || std::string(bytes.begin() + 12, bytes.begin() + 16) != "IHDR")
        return h;
    h.width = BigEndian32(&bytes[16]);
    h.height = BigEndian32(&bytes[20]);
    h.bitDepth = bytes[24];
    h.colorType = bytes[25];
    h.interlace = bytes[28];
    h.valid = true;
    return h;
}

// Truncation maps a pixel's centre to that pixel: at width 4, u = 0.375 gives 1.5, so column 1.
// The clamp brings u = 1.0 from 4 back to 3. The picture must not be empty.
const uint8_t* Rgba8::AtNormalised(float u, float v) const {
    const int x = std::clamp(static_cast<int>(u * static_cast<float>(width)), 0, width - 1);
    const int y = std::clamp(static_cast<int>(v * static_cast<float>(height)), 0, height - 1);
    return At(x, y);
}

bool DecodePng(const std::string& path, Rgba8* out) {
    const PngHeader header = ReadPngHeader(path);
    // Checked before allocating; at the limit the pixels take 1 GiB. A rejection here leaves the
    // output untouched, while a later failure leaves it resized.
    if (!header.valid || header.width == 0 || header.height == 0 || header.width > 16384 ||
        header.height > 16384) {
        return false;
    }
    const std::vector<uint8_t> bytes = ReadBytes(path);
    out->width = static_cast<int>(header.width);
    out->height = static_cast<int>(header.height);
    out->pixels.assign(static_cast<size_t>(out->width) * static_cast<size_t>(out->height) * 4, 0);
    std::vector<png_bytep> rows(header.height);
    for (uint32_t y = 0; y < header.height; ++y)
        rows[y] = out->pixels.data() + static_cast<size_t>(y) * header.width * 4;
    PngReader reader{bytes.data(), bytes.size(), 0};
    return DecodePngRows(&reader, rows.data(), header.width, header.height);
}

JpegInfo DecodeJpeg(const std::string& path) {
    JpegInfo info;
    const std::vector<uint8_t> bytes = ReadBytes(path);
    if (bytes.empty()) return info;
    info.valid = DecodeJpegBytes(bytes, &info);
    return info;
}
