// What hostile picture bytes may cost the decoder. libpng sizes the buffer of an ancillary
// chunk from the length the chunk declares, so a PNG of a hundred bytes that declares a
// 2 GiB text chunk must be refused before that buffer exists, while the same chunks with
// their bytes present still decode. Each test runs in a fresh process, so the peak
// resident size it measures is its own.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/cached_image.h"
#include "io/image_files.h"
#include "process_memory.h"

namespace {

namespace fs = std::filesystem;
using reliability::kMiB;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// A chunk whose declared length is `declared` and whose data is `data` (the two differ
// for a chunk that claims more than it carries).
void Chunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data, uint32_t declared) {
    Put32(png, declared);
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    png.insert(png.end(), body.begin(), body.end());
    Put32(png, uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// A 2 x 2 grey picture with one ancillary chunk before its image data.
std::vector<uint8_t> PngWith(const char* type, const std::vector<uint8_t>& data, uint32_t declared) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Chunk(png, "IHDR", {0, 0, 0, 2, 0, 0, 0, 2, 8, 0, 0, 0, 0}, 13);
    Chunk(png, type, data, declared);
    const uint8_t rows[] = {0, 10, 20, 0, 30, 40};
    std::vector<uint8_t> z(compressBound(sizeof rows));
    uLongf n = uLongf(z.size());
    compress(z.data(), &n, rows, sizeof rows);
    z.resize(n);
    Chunk(png, "IDAT", z, uint32_t(z.size()));
    Chunk(png, "IEND", {}, 0);
    return png;
}

std::vector<uint8_t> Text(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

const char* const kAncillary[] = {"tEXt", "zTXt", "iTXt", "sPLT", "iCCP", "prVt"};

TEST(DecodeMemory, ChunkClaimingMoreThanTheFileIsRefusedForFree) {
    const double before = reliability::ResidentBytes();
    for (const char* type : kAncillary) {
        for (uint32_t declared : {0x7FFFFFF0u, 0x40000000u, 0x08000000u}) {
            SCOPED_TRACE(std::string(type) + " declaring " + std::to_string(declared) + " bytes");
            const std::vector<uint8_t> png = PngWith(type, Text("Comment\0only a few bytes"), declared);
            CachedImage image{0, 0, nullptr};
            EXPECT_FALSE(DecodeCachedImage(png.data(), png.size(), &image));
            EXPECT_EQ(image.pixels, nullptr);
        }
    }
    // The saved fuzz finds of the same kind.
    for (const auto& e :
         fs::directory_iterator(fs::path(PLEATWISE_FUZZ_DIR) / "regressions" / "decode_image")) {
        SCOPED_TRACE(e.path().string());
        std::ifstream in(e.path(), std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        CachedImage image{0, 0, nullptr};
        EXPECT_FALSE(DecodeCachedImage(bytes.data(), bytes.size(), &image));
    }
    const double cost = reliability::PeakResidentBytes() - before;
    std::printf("[ memory   ] peak cost of refusing them all: %.1f MiB\n", cost / kMiB);
    EXPECT_LT(cost, 64 * kMiB) << "a buffer was sized from a length the bytes do not back";
}

TEST(DecodeMemory, TheSameChunksWithTheirBytesStillDecode) {
    for (const char* type : kAncillary) {
        SCOPED_TRACE(type);
        const std::vector<uint8_t> data = Text(std::string("Comment") + '\0' + std::string(300, 'x'));
        const std::vector<uint8_t> png = PngWith(type, data, uint32_t(data.size()));
        CachedImage image{0, 0, nullptr};
        // An sPLT, iTXt or iCCP filled with text is malformed, which libpng may warn about,
        // and a warning is not a failure: the picture decodes.
        ASSERT_TRUE(DecodeCachedImage(png.data(), png.size(), &image));
        EXPECT_EQ(image.width, 2u);
        EXPECT_EQ(image.height, 2u);
        EXPECT_EQ(image.pixels[4 * 3], 40);
        std::free(image.pixels);
    }
}

// The renderer's still input reads the same files through libpng from a file; it must
// refuse them before libpng allocates and clears the claimed 2 GiB for each.
TEST(DecodeMemory, TheRenderersReaderRefusesThemForFreeToo) {
    const double before = reliability::ResidentBytes();
    for (const auto& e :
         fs::directory_iterator(fs::path(PLEATWISE_FUZZ_DIR) / "regressions" / "decode_image")) {
        SCOPED_TRACE(e.path().string());
        pwio::Image image;
        std::string error;
        EXPECT_FALSE(pwio::ReadImageFile(e.path().string(), image, error));
    }
    const double cost = reliability::PeakResidentBytes() - before;
    std::printf("[ memory   ] peak cost of the renderer refusing them: %.1f MiB\n", cost / kMiB);
    EXPECT_LT(cost, 64 * kMiB) << "a buffer was sized from a length the bytes do not back";
}

}  // namespace
