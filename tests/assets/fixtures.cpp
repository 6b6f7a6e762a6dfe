/*
 * Builds PNG and JPEG files in memory with libpng and libjpeg, and rewrites the sizes such files
 * declare. EncodePng packs the samples into rows and passes them to EncodePngRaw, whose output
 * arrives through PngWrite in a RawBuffer; EncodeJpeg passes its samples to EncodeJpegRaw, where
 * libjpeg fills a buffer of its own. Both libraries report errors by longjmp back into the raw
 * function, which cleans up and returns false. Vectors therefore stay in the outer functions,
 * which copy the result into Bytes, free the C buffer and record a test failure if encoding
 * failed.
 */
#include "fixtures.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

// jpeglib.h expects FILE and size_t to be declared first.
#include <jpeglib.h>
#include <png.h>

namespace {

// The encoders longjmp on error, so they run in functions with trivial locals only and
// write into a plain growable buffer.
struct RawBuffer {
    // Grown with realloc and released with free by EncodePng, whether or not the encoding
    // succeeded.
    uint8_t* data;
    size_t size;
    size_t capacity;
};

void Append(RawBuffer* buffer, const uint8_t* bytes, size_t length) {
    if (buffer->size + length > buffer->capacity) {
        // Capacity starts at 4096 and doubles until the new bytes fit: with 4000 bytes held, 300
        // more raise it to 8192.
        size_t capacity = buffer->capacity == 0 ? 4096 : buffer->capacity;
        while (capacity < buffer->size + length) capacity *= 2;
        uint8_t* grown = static_cast<uint8_t*>(std::realloc(buffer->data, capacity));
        if (grown == nullptr) std::abort();
        buffer->data = grown;
        buffer->capacity = capacity;
    }
    std::memcpy(buffer->data + buffer->size, bytes, length);
    buffer->size += length;
}

void PngWrite(png_structp png, png_bytep data, size_t length) {
    Append(static_cast<RawBuffer*>(png_get_io_ptr(png)), data, length);
}

// Nothing is buffered, so there is nothing to flush. The function still has to exist, because for
// a null pointer libpng would use its own flush, which takes the io pointer for a FILE.
void PngFlush(png_structp) {}

// libpng requires that an error handler does not return. The jump lands at the setjmp in
// EncodePngRaw.
[[noreturn]] void PngEncodeError(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngEncodeWarning(png_structp, png_const_charp) {}

bool EncodePngRaw(const PngPicture* picture, png_bytep* rows, RawBuffer* out) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngEncodeError, PngEncodeWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // A failed allocation of info and any later libpng error share this cleanup. Neither pointer
    // is changed after setjmp, so both still have defined values when the jump arrives.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, PngWrite, PngFlush);
    png_set_IHDR(png, info, picture->width, picture->height, picture->bitDepth, picture->colorType,
                 picture->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // Room for the 256 entries PNG allows, so picture->palette must hold at most 768 bytes.
    png_color palette[256];
    if (picture->colorType == PNG_COLOR_TYPE_PALETTE) {
        const size_t entries = picture->palette.size() / 3;
        for (size_t i = 0; i < entries; ++i) {
            palette[i].red = picture->palette[i * 3];
            palette[i].green = picture->palette[i * 3 + 1];
            palette[i].blue = picture->palette[i * 3 + 2];
        }
        png_set_PLTE(png, info, palette, static_cast<int>(entries));
        if (!picture->paletteAlpha.empty()) {
            png_set_tRNS(png, info, picture->paletteAlpha.data(),
                         static_cast<int>(picture->paletteAlpha.size()), nullptr);
        }
    } else if (picture->hasTransparentColor) {
        png_color_16 color;
        std::memset(&color, 0, sizeof(color));
        // Grey and red both take the first value, since libpng writes just the fields that suit
        // the colour type.
        color.gray = picture->transparentColor[0];
        color.red = picture->transparentColor[0];
        color.green = picture->transparentColor[1];
        color.blue = picture->transparentColor[2];
        png_set_tRNS(png, info, nullptr, 0, &color);
    }
    // PLTE and tRNS must be set before this call, which writes them ahead of the image data.
    // png_write_image then makes all the Adam7 passes itself from the full rows.
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Packs one row of samples the way PNG stores them: MSB first below 8 bits, big-endian at 16.
std::vector<uint8_t> PackRow(const PngPicture& picture, uint32_t y) {
    const size_t perRow = static_cast<size_t>(picture.width) * ChannelCount(picture.colorType);
    const uint16_t* s = picture.samples.data() + y * perRow;
    // The bit count is rounded up to whole bytes: 13 samples of 1 bit take (13 + 7) / 8 = 2 bytes.
    // The zero fill matters because small samples are OR-ed in.
    std::vector<uint8_t> row((perRow * picture.bitDepth + 7) / 8, 0);
    for (size_t i = 0; i < perRow; ++i) {
        if (picture.bitDepth == 16) {
            row[i * 2] = static_cast<uint8_t>(s[i] >> 8);
            row[i * 2 + 1] = static_cast<uint8_t>(s[i] & 0xff);
        } else if (picture.bitDepth == 8) {
            row[i] = static_cast<uint8_t>(s[i]);
        } else {
            const size_t bit = i * picture.bitDepth;
            // At depth 2 the second sample starts at bit 2 and is shifted by 8 - 2 - 2 = 4, so the
            // value 3 becomes 0x30. A sample too large for its depth would spill into its
            // neighbour.
            row[bit / 8] |= static_cast<uint8_t>(s[i] << (8 - picture.bitDepth - bit % 8));
        }
    }
    return row;
}

struct JpegEncodeErrors {
    // Must stay the first member: JpegEncodeExit casts the pointer to this part back to the whole
    // struct.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

// Replaces libjpeg's default handler, which would end the whole test process.
[[noreturn]] void JpegEncodeExit(j_common_ptr cinfo) {
    longjmp(reinterpret_cast<JpegEncodeErrors*>(cinfo->err)->jump, 1);
}
void JpegEncodeOutput(j_common_ptr) {}

bool EncodeJpegRaw(uint32_t width, uint32_t height, int components, const uint8_t* samples, bool progressive,
                   int quality, unsigned char** out, unsigned long* outSize) {
    jpeg_compress_struct cinfo;
    JpegEncodeErrors errors;
    // With the struct zeroed, jpeg_destroy_compress finds no memory manager to release if creation
    // itself fails.
    std::memset(&cinfo, 0, sizeof(cinfo));
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = JpegEncodeExit;
    errors.pub.output_message = JpegEncodeOutput;
    // Has to be armed before jpeg_create_compress, which can already report an error.
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    // The caller passes a null buffer, so libjpeg allocates one, which the caller must free.
    jpeg_mem_dest(&cinfo, out, outSize);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // Reads in_color_space, so that must be set first. Quality and progression come afterwards
    // because the defaults would overwrite them.
    jpeg_set_defaults(&cinfo);
    if (components == 4) jpeg_set_colorspace(&cinfo, JCS_CMYK);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t stride = static_cast<size_t>(width) * components;
    // jpeg_write_scanlines advances next_scanline, which ends the loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<uint8_t*>(samples) + cinfo.next_scanline * stride;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

uint32_t Crc32(const uint8_t* data, size_t length) {
    uint32_t crc = 0xffffffffu;
    for (size_t i = 0; i < length; ++i) {
        crc ^= data[i];
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied just for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xffffffffu;
}

void PutBigEndian32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

int ChannelCount(int colorType) {
    switch (colorType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        default:
            return 4;
    }
}

Bytes EncodePng(const PngPicture& picture) {
    std::vector<std::vector<uint8_t>> packed;
    std::vector<png_bytep> rows;
    for (uint32_t y = 0; y < picture.height; ++y) packed.push_back(PackRow(picture, y));
    // The row pointers borrow from packed, which must stay alive and unchanged until encoding is
    // done.
    for (auto& row : packed) rows.push_back(row.data());
    RawBuffer out{nullptr, 0, 0};
    const bool ok = EncodePngRaw(&picture, rows.data(), &out);
    Bytes bytes;
    if (ok) bytes.assign(out.data, out.data + out.size);
    std::free(out.data);
    EXPECT_TRUE(ok) << "PNG fixture could not be encoded";
    return bytes;
}

Bytes EncodeRgbaPng(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
    PngPicture picture;
    picture.width = width;
    picture.height = height;
    picture.colorType = PNG_COLOR_TYPE_RGBA;
    // Each byte is widened to one 16-bit sample; the depth stays at the default of 8.
    picture.samples.assign(rgba.begin(), rgba.end());
    return EncodePng(picture);
}

Bytes EncodeJpeg(uint32_t width, uint32_t height, int components, const std::vector<uint8_t>& samples,
                 bool progressive, int quality) {
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    const bool ok =
        EncodeJpegRaw(width, height, components, samples.data(), progressive, quality, &out, &outSize);
    Bytes bytes;
    if (ok) bytes.assign(out, out + outSize);
    std::free(out);
    EXPECT_TRUE(ok) << "JPEG fixture could not be encoded";
    return bytes;
}

void PatchPngSize(Bytes* png, uint32_t width, uint32_t height) {
    // Signature (8), IHDR length (4), "IHDR" (4), width, height, 5 more bytes, CRC.
    ASSERT_GE(png->size(), 33u);
    // Points at the chunk type, not its length, because the CRC covers the 4 type bytes and 13
    // data bytes. Those 17 bytes are followed directly by the CRC itself.
    uint8_t* ihdr = png->data() + 12;
    PutBigEndian32(ihdr + 4, width);
    PutBigEndian32(ihdr + 8, height);
    PutBigEndian32(ihdr + 17, Crc32(ihdr, 17));
}

void PatchJpegSize(Bytes* jpeg, uint16_t width, uint16_t height) {
    // Starts after the two-byte start marker and keeps i + 8, the last byte written, inside the
    // file. 0xC0 marks a baseline frame and 0xC2 a progressive one, the two kinds EncodeJpeg
    // makes.
    for (size_t i = 2; i + 9 < jpeg->size(); ++i) {
        const uint8_t marker = (*jpeg)[i + 1];
        if ((*jpeg)[i] == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            // Marker, length (2), precision (1), height (2), width (2).
            (*jpeg)[i + 5] = static_cast<uint8_t>(height >> 8);
            (*jpeg)[i + 6] = static_cast<uint8_t>(height);
            (*jpeg)[i + 7] = static_cast<uint8_t>(width >> 8);
            (*jpeg)[i + 8] = static_cast<uint8_t>(width);
            return;
        }
    }
    ADD_FAILURE() << "no SOF marker";
}

void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
    // Creates missing parent folders, so tests can write straight into a nested layout.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path;
}

void FreeImage(CachedImage* image) {
    // The pixels must come from malloc or be null. Emptying the record afterwards makes a second
    // call harmless.
    std::free(image->pixels);
    *image = CachedImage{0, 0, nullptr};
}
