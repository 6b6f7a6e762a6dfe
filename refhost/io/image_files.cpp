/*
 * Moves still pictures between files and float RGBA images. Reading judges the file by its leading
 * bytes, hands the open stream to the matching C decoder and scales the integer samples to 0..1.
 * Writing goes the other way: the floats are clamped and quantised into a packed sample buffer,
 * which the PNG encoder turns into a file or a block of memory. Both file writers work through an
 * AtomicFile and end with its Commit. Failures come back as false with a message that quotes the
 * path.
 */
#include "io/image_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "io/atomic_file.h"
#include "io/image_codec.h"

namespace pwio {
namespace {

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Owns the decoder's malloc'ed pixels, so every return after decoding frees them, as does an
// exception from a resize. The raster starts zeroed, which leaves a null pointer to free when the
// decoder produced nothing.
struct RasterGuard {
    PwRaster raster{};
    ~RasterGuard() { PwFreeRaster(&raster); }
};

// Clamps to 0..1. The negated test also catches NaN, which fails every comparison and so becomes
// 0; converting NaN to an integer later would be undefined.
float Unit(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v < 1.0f ? v : 1.0f;
}

}  // namespace

FileKind SniffFile(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return FileKind::Missing;
    // Tested before opening, because fopen on a named pipe would block until something wrote to
    // it.
    if (!S_ISREG(st.st_mode)) return FileKind::NotAFile;
    FilePtr f(std::fopen(path.c_str(), "rbe"));
    if (!f) return FileKind::Other;
    unsigned char head[8] = {};
    const size_t n = std::fread(head, 1, sizeof head, f.get());
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The full signature is required, so a file shorter than 8 bytes can't pass as PNG, while JPEG
    // needs just its first 3 bytes.
    if (n == 8 && std::memcmp(head, kPng, 8) == 0) return FileKind::Png;
    if (n >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return FileKind::Jpeg;
    return FileKind::Other;
}

bool ReadImageFile(const std::string& path, Image& out, std::string& error) {
    const FileKind kind = SniffFile(path);
    if (kind == FileKind::Missing) {
        error = FileError("cannot open", path, ENOENT);
        return false;
    }
    if (kind != FileKind::Png && kind != FileKind::Jpeg) {
        error = "cannot read \"" + path + "\": not a PNG or JPEG picture";
        return false;
    }
    FilePtr f(std::fopen(path.c_str(), "rbe"));
    if (!f) {
        error = FileError("cannot open", path, errno);
        return false;
    }
    RasterGuard guard;
    char message[256] = {};
    const int ok = kind == FileKind::Png ? PwReadPng(f.get(), &guard.raster, message, sizeof message)
                                         : PwReadJpeg(f.get(), &guard.raster, message, sizeof message);
    if (!ok) {
        error = "cannot read \"" + path + "\": " + (message[0] ? message : "damaged picture");
        return false;
    }
    const PwRaster& r = guard.raster;
    Image img;
    img.width = r.width;
    img.height = r.height;
    // Counts channel samples, not bytes: a 2x2 picture has 16, which take 32 bytes at 16-bit
    // depth.
    const size_t count = static_cast<size_t>(r.width) * static_cast<size_t>(r.height) * 4u;
    img.rgba.resize(count);
    if (r.bitDepth == 16) {
        for (size_t i = 0; i < count; ++i) {
            uint16_t v;
            // The raster is a plain byte buffer holding native-endian words; memcpy reads them
            // without alignment or aliasing trouble.
            std::memcpy(&v, r.pixels + i * 2u, 2);
            img.rgba[i] = static_cast<float>(v) / 65535.0f;
        }
    } else {
        for (size_t i = 0; i < count; ++i) img.rgba[i] = static_cast<float>(r.pixels[i]) / 255.0f;
    }
    // Assigned last, so a failed read leaves the caller's image as it was.
    out = std::move(img);
    return true;
}

namespace {

// The picture as PNG samples; false with error when there is nothing to write.
bool PngSamples(const std::string& path, const Image& img, int bitDepth, std::vector<unsigned char>& pixels,
                std::string& error) {
    if (bitDepth != 8 && bitDepth != 16) {
        error = "cannot write \"" + path + "\": PNG depth must be 8 or 16 bits";
        return false;
    }
    const size_t count = static_cast<size_t>(img.width) * static_cast<size_t>(img.height) * 4u;
    // A buffer shorter than its dimensions claim is refused here, since the loops below read count
    // samples unchecked.
    if (img.width <= 0 || img.height <= 0 || img.rgba.size() < count) {
        error = "cannot write \"" + path + "\": empty picture";
        return false;
    }
    const size_t bytesPerSample = bitDepth == 16 ? 2u : 1u;
    pixels.resize(count * bytesPerSample);
    if (bitDepth == 16) {
        for (size_t i = 0; i < count; ++i) {
            // Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 32768, and 1.0
            // gives 65535.5, which still truncates to 65535.
            const uint16_t v = static_cast<uint16_t>(Unit(img.rgba[i]) * 65535.0f + 0.5f);
            std::memcpy(pixels.data() + i * 2u, &v, 2);
        }
    } else {
        for (size_t i = 0; i < count; ++i)
            pixels[i] = static_cast<unsigned char>(Unit(img.rgba[i]) * 255.0f + 0.5f);
    }
    return true;
}

}  // namespace

bool WritePngFile(const std::string& path, const Image& img, int bitDepth, std::string& error) {
    std::vector<unsigned char> pixels;
    if (!PngSamples(path, img, bitDepth, pixels, error)) return false;
    // Created after the samples are ready, so a refused depth or an empty picture never touches
    // the disk.
    AtomicFile file;
    if (!file.Create(path, error)) return false;
    // Borrows the vector's storage; this raster must not be given to PwFreeRaster.
    PwRaster raster{img.width, img.height, bitDepth, pixels.data()};
    char message[256] = {};
    if (!PwWritePng(file.Stream(), &raster, message, sizeof message)) {
        error = "cannot write \"" + path + "\": " + (message[0] ? message : "PNG encoder failed");
        return false;  // the destructor removes the temporary file
    }
    return file.Commit(error);
}

bool EncodePng(const std::string& path, const Image& img, int bitDepth, std::vector<unsigned char>& out,
               std::string& error) {
    std::vector<unsigned char> pixels;
    if (!PngSamples(path, img, bitDepth, pixels, error)) return false;
    PwRaster raster{img.width, img.height, bitDepth, pixels.data()};
    unsigned char* bytes = nullptr;
    size_t size = 0;
    char message[256] = {};
    if (!PwEncodePng(&raster, &bytes, &size, message, sizeof message)) {
        error = "cannot write \"" + path + "\": " + (message[0] ? message : "PNG encoder failed");
        return false;
    }
    out.assign(bytes, bytes + size);
    // The encoder's buffer comes from malloc, so it is copied into the vector and released with
    // free.
    std::free(bytes);
    return true;
}

bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes, std::string& error) {
    AtomicFile file;
    if (!file.Create(path, error)) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.Stream()) != bytes.size()) {
        error = FileError("cannot write", path, errno);
        return false;
    }
    return file.Commit(error);
}

}  // namespace pwio
