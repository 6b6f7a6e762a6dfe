/*
 * Builds the files and pixel buffers that the tests feed to the reader and other image code. Most
 * PNGs are assembled by hand from chunks, so that a test can choose any bit depth, colour type or
 * false header; libpng writes the interlaced one and libjpeg the JPEGs. The writers throw
 * std::runtime_error when a file cannot be opened, whereas ReadBytes then returns an empty vector.
 */
#include "io_test_util.h"

#include <dirent.h>
#include <jpeglib.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace pwio_test {

// An unreadable file and an empty file give the same result, so a caller that needs the difference
// must check for it separately.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Mode "wb" truncates, so a test can reuse one name for several cases without old bytes
    // remaining at the end.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

namespace {

// PNG stores integers with the high byte first: 300 becomes 00 00 01 2C.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The length field counts the data alone, while the CRC covers the type and the data but not the
// length. The type must have at least four characters.
void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    Put32(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    Put32(out, static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

}  // namespace

// The header values are not checked against rows, which lets a test claim a huge picture over a
// few bytes. For a valid file the caller must pass height rows of the right packed length.
std::vector<uint8_t> EncodeTestPng(int width, int height, int bitDepth, int colorType,
                                   const std::vector<std::vector<uint8_t>>& rows,
                                   const std::vector<uint8_t>& palette, const std::vector<uint8_t>& trns) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    std::vector<uint8_t> ihdr;
    Put32(ihdr, static_cast<uint32_t>(width));
    Put32(ihdr, static_cast<uint32_t>(height));
    // The three zeros are the compression, filter and interlace methods.
    ihdr.insert(ihdr.end(), {static_cast<uint8_t>(bitDepth), static_cast<uint8_t>(colorType), 0, 0, 0});
    Chunk(out, "IHDR", ihdr);
    // The format wants PLTE before tRNS, and both before IDAT.
    if (!palette.empty()) Chunk(out, "PLTE", palette);
    if (!trns.empty()) Chunk(out, "tRNS", trns);
    std::vector<uint8_t> raw;
    for (const auto& row : rows) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), row.begin(), row.end());
    }
    // compressBound gives the worst case for the buffer; compress then overwrites packedSize with
    // the real length, and the buffer is cut to that before it becomes a chunk.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size())) != Z_OK)
        throw std::runtime_error("zlib failed");
    packed.resize(packedSize);
    Chunk(out, "IDAT", packed);
    Chunk(out, "IEND", {});
    return out;
}

void WriteSolidPng(const std::string& path, int width, int height, uint8_t r, uint8_t g, uint8_t b,
                   uint8_t a) {
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(height));
    for (auto& row : rows)
        for (int x = 0; x < width; ++x) row.insert(row.end(), {r, g, b, a});
    WriteBytes(path, EncodeTestPng(width, height, 8, 6, rows));
}

// samples must hold width * height * components bytes; the rows are read straight from it without
// a bounds check.
void WriteTestJpeg(const std::string& path, int width, int height, int components,
                   const std::vector<uint8_t>& samples, int quality) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it. The standard handler ends the program on a fatal error.
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults depend on in_color_space and reset quality and sampling, so this call comes
    // after the first and before the other two.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // No chroma subsampling, so flat colour blocks come back close to what went in.
    for (int i = 0; i < cinfo.num_components; ++i)
        cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline itself, which is what ends the loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(samples.data()) +
                       static_cast<size_t>(cinfo.next_scanline) * static_cast<size_t>(width * components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(f);
}

void WriteInterlacedPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    // Without a setjmp, a libpng error aborts the test program: loud enough for a fixture.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Handing libpng all the row pointers at once lets it make the seven Adam7 passes on its own.
    // For a width of 7, row 2 starts at byte 42.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<uint8_t*>(rgb.data()) + static_cast<size_t>(y * width * 3);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

World MakeWorld(int width, int height, int depth, long padding) {
    World w;
    // depth is in bits per channel and a pixel has four channels: width 3, depth 16 and padding 8
    // give 3 * 4 * 2 + 8 = 32 bytes.
    const long rowbytes = static_cast<long>(width) * 4 * (depth / 8) + padding;
    w.bytes.assign(static_cast<size_t>(rowbytes * height), 0xEE);
    // The view points into bytes, so resizing that vector later would leave view.data dangling.
    w.view.data = w.bytes.data();
    w.view.rowbytes = rowbytes;
    w.view.width = width;
    w.view.height = height;
    w.view.depth = depth;
    return w;
}

pwio::Image SolidImage(int width, int height, float r, float g, float b, float a) {
    pwio::Image img;
    img.width = width;
    img.height = height;
    for (int i = 0; i < width * height; ++i) img.rgba.insert(img.rgba.end(), {r, g, b, a});
    return img;
}

}  // namespace pwio_test
