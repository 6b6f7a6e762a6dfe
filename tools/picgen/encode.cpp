/*
 * Compresses rasters into byte vectors with libpng and libjpeg, and writes such vectors to disk.
 * The public functions check the raster and own the memory; WritePng and WriteJpeg drive the
 * libraries, whose errors jump back to a setjmp point that destroys the codec state and returns
 * false. PNG bytes are appended to the caller's vector as they are produced, while a JPEG is built
 * in a buffer of libjpeg's and copied once complete.
 */
#include "encode.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace picgen {

namespace {

// libpng calls this with successive pieces of the file; the io pointer is the vector given to
// png_set_write_fn.
void AppendPngBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Memory needs no flush, but passing null instead would make libpng fall back on its stdio flush,
// which takes the io pointer for a FILE.
void FlushNothing(png_structp) {}

int PngColorType(int channels) {
    switch (channels) {
        case 1:
            return PNG_COLOR_TYPE_GRAY;
        case 2:
            return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3:
            return PNG_COLOR_TYPE_RGB;
        // EncodePng admits one to four channels, so this is the case of four.
        default:
            return PNG_COLOR_TYPE_RGBA;
    }
}

// Kept free of objects with destructors: libpng reports errors by longjmp.
bool WritePng(const Raster& raster, png_bytep* rows, std::vector<uint8_t>* out) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Later libpng errors land here. The row table and the output vector belong to EncodePng, so
    // the jump skips no destructor.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, AppendPngBytes, FlushNothing);
    // Fast settings: the pictures are rebuilt on every generator change, and a low
    // level with one cheap filter costs little in size on grainy content.
    png_set_compression_level(png, 2);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_IHDR(png, info, static_cast<png_uint_32>(raster.width), static_cast<png_uint_32>(raster.height),
                 8, PngColorType(raster.channels), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct JpegErrorManager {
    // First member, so that the library's pointer to it can be cast back to the whole struct.
    jpeg_error_mgr base;
    jmp_buf jump;
};

void JpegErrorExit(j_common_ptr cinfo) {
    auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    longjmp(err->jump, 1);
}

bool WriteJpeg(const Raster& raster, int quality, unsigned char** buffer, unsigned long* size) {
    jpeg_compress_struct cinfo;
    JpegErrorManager err;
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = JpegErrorExit;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, buffer, size);
    cinfo.image_width = static_cast<JDIMENSION>(raster.width);
    cinfo.image_height = static_cast<JDIMENSION>(raster.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so it is set before; they also overwrite quality,
    // sampling and DCT method, so those come after.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    // Full-resolution chroma: the texture's faint colour drift would otherwise quantise
    // into visible blocks.
    for (int c = 0; c < cinfo.num_components; ++c) {
        // The defaults give luma a factor of 2 and chroma 1, which halves chroma each way; equal
        // factors store all three components at full size.
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    // Integer DCT: the same bytes on every machine.
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg's row type is not const, though compression only reads the samples.
        JSAMPROW row = const_cast<JSAMPROW>(raster.Row(static_cast<int>(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // Writes out the last data and sets the final buffer and size, which are not to be relied on
    // before this.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

bool EncodePng(const Raster& raster, std::vector<uint8_t>* out) {
    if (out == nullptr || raster.width <= 0 || raster.height <= 0 || raster.channels < 1 ||
        raster.channels > 4) {
        return false;
    }
    // Built here because WritePng may not own a vector; the entries point straight into the
    // raster's pixels.
    std::vector<png_bytep> rows(static_cast<size_t>(raster.height));
    for (int y = 0; y < raster.height; ++y)
        rows[static_cast<size_t>(y)] = const_cast<png_bytep>(raster.Row(y));
    out->clear();
    // A guess at the compressed size that only saves reallocations; the vector still grows beyond
    // it.
    out->reserve(raster.pixels.size() / 2);
    return WritePng(raster, rows.data(), out);
}

// On failure `out` keeps its former contents, unlike in EncodePng, which clears it before
// encoding.
bool EncodeJpeg(const Raster& raster, int quality, std::vector<uint8_t>* out) {
    if (out == nullptr || raster.channels != 3 || raster.width <= 0 || raster.height <= 0) return false;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    const bool ok = WriteJpeg(raster, quality, &buffer, &size);
    if (ok) out->assign(buffer, buffer + size);
    // libjpeg allocates this memory with malloc, hence free.
    std::free(buffer);
    return ok;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const size_t written = bytes.empty() ? 0 : std::fwrite(bytes.data(), 1, bytes.size(), f);
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here rather
    // than in fwrite. An empty vector gives an empty file and true.
    const bool closed = std::fclose(f) == 0;
    return closed && written == bytes.size();
}

}  // namespace picgen
