/*
 * Checks that ReadImageFile turns PNG and JPEG files into straight RGBA floats from 0 to 1, top
 * row first, and that it refuses broken files with a message. Each test writes its input into a
 * scratch folder with the fixture writers and reads it back. PNG values are compared exactly,
 * since the format is lossless, while JPEG colours get a tolerance.
 */
#include <gtest/gtest.h>

#include "io/image_files.h"
#include "io_test_util.h"

using pwio::Image;
using pwio::ReadImageFile;
using pwio_test::EncodeTestPng;
using pwio_test::TempDir;

namespace {

// One PNG colour type and bit depth, three pixels wide and one row high, with the RGBA
// it must decode to, in levels of scale (255 or 65535).
struct PngCase {
    const char* name;
    int bitDepth;
    int colorType;
    // The scanline as stored, without its filter byte: three 16-bit grey pixels take six bytes,
    // but three 1-bit pixels share one.
    std::vector<uint8_t> row;
    std::vector<uint8_t> palette;
    // The layout follows the colour type: one 16-bit key for grey, three for RGB, and one alpha
    // byte per entry for a palette.
    std::vector<uint8_t> trns;
    float scale;
    std::vector<int> rgba;  // 3 pixels x 4
};

// Samples below 8 bits are packed from the high bit down and stretched to the full range: 4-bit
// level 5 becomes 5 * 255 / 15 = 85, and 0x84 at 2 bits is entries 2, 0, 1. A palette tRNS may be
// shorter than the palette; the entries it leaves out are opaque, as the third one is in "palette8
// with tRNS".
const std::vector<PngCase>& PngCases() {
    static const std::vector<PngCase> cases = {
        {"grey8", 8, 0, {0, 128, 255}, {}, {}, 255, {0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}},
        {"grey16",
         16,
         0,
         {0x00, 0x00, 0x80, 0x00, 0xFF, 0xFF},
         {},
         {},
         65535,
         {0, 0, 0, 65535, 0x8000, 0x8000, 0x8000, 65535, 65535, 65535, 65535, 65535}},
        {"grey1", 1, 0, {0xA0}, {}, {}, 255, {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}},
        {"grey4", 4, 0, {0x05, 0xF0}, {}, {}, 255, {0, 0, 0, 255, 85, 85, 85, 255, 255, 255, 255, 255}},
        {"grey8 with tRNS",
         8,
         0,
         {0, 128, 255},
         {},
         {0x00, 0x80},
         255,
         {0, 0, 0, 255, 128, 128, 128, 0, 255, 255, 255, 255}},
        {"grey+alpha8",
         8,
         4,
         {10, 20, 200, 255, 0, 0},
         {},
         {},
         255,
         {10, 10, 10, 20, 200, 200, 200, 255, 0, 0, 0, 0}},
        {"grey+alpha16",
         16,
         4,
         {0x12, 0x34, 0x80, 0x00, 0xFF, 0xFF, 0x00, 0x01, 0, 0, 0, 0},
         {},
         {},
         65535,
         {0x1234, 0x1234, 0x1234, 0x8000, 65535, 65535, 65535, 1, 0, 0, 0, 0}},
        {"rgb8",
         8,
         2,
         {255, 0, 0, 0, 255, 0, 1, 2, 3},
         {},
         {},
         255,
         {255, 0, 0, 255, 0, 255, 0, 255, 1, 2, 3, 255}},
        {"rgb8 with tRNS",
         8,
         2,
         {255, 0, 0, 0, 255, 0, 1, 2, 3},
         {},
         {0, 1, 0, 2, 0, 3},
         255,
         {255, 0, 0, 255, 0, 255, 0, 255, 1, 2, 3, 0}},
        {"rgb16",
         16,
         2,
         {0xFF, 0xFF, 0, 0, 0x12, 0x34, 0, 1, 0, 2, 0, 3, 0x80, 0, 0x40, 0, 0x20, 0},
         {},
         {},
         65535,
         {65535, 0, 0x1234, 65535, 1, 2, 3, 65535, 0x8000, 0x4000, 0x2000, 65535}},
        {"rgba8",
         8,
         6,
         {255, 0, 0, 128, 0, 255, 0, 0, 9, 8, 7, 255},
         {},
         {},
         255,
         {255, 0, 0, 128, 0, 255, 0, 0, 9, 8, 7, 255}},
        {"rgba16",
         16,
         6,
         {0xFF, 0xFF, 0, 0, 0, 0, 0x80, 0x00, 0, 1, 0, 2, 0, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF},
         {},
         {},
         65535,
         {65535, 0, 0, 0x8000, 1, 2, 3, 4, 0, 0, 0, 65535}},
        {"palette8 with tRNS",
         8,
         3,
         {0, 1, 2},
         {255, 0, 0, 0, 0, 255, 10, 20, 30},
         {255, 128},
         255,
         {255, 0, 0, 255, 0, 0, 255, 128, 10, 20, 30, 255}},
        {"palette2",
         2,
         3,
         {0x84},
         {255, 0, 0, 0, 0, 255, 10, 20, 30},
         {},
         255,
         {10, 20, 30, 255, 255, 0, 0, 255, 0, 0, 255, 255}},
    };
    return cases;
}

}  // namespace

TEST(ReadPng, EveryColourTypeAndDepthBecomesStraightRgba) {
    TempDir dir;
    for (const PngCase& c : PngCases()) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("case.png");
        pwio_test::WriteBytes(path, EncodeTestPng(3, 1, c.bitDepth, c.colorType, {c.row}, c.palette, c.trns));
        Image img;
        std::string error;
        ASSERT_TRUE(ReadImageFile(path, img, error)) << error;
        ASSERT_EQ(img.width, 3);
        ASSERT_EQ(img.height, 1);
        ASSERT_EQ(img.rgba.size(), 12u);
        // Exact equality also proves that 16-bit samples keep their full precision: 0x1234 / 65535
        // would not survive a detour through 8 bits.
        for (size_t i = 0; i < 12; ++i)
            EXPECT_EQ(img.rgba[i], static_cast<float>(c.rgba[i]) / c.scale) << "value " << i;
    }
}

TEST(ReadPng, RowsComeTopFirstAndInterlacingIsUndone) {
    TempDir dir;
    const int w = 7, h = 5;
    std::vector<uint8_t> rgb;
    // Red depends on the column and green on the row, so a flipped, transposed or badly
    // deinterlaced picture cannot match. The largest values, 180, 200 and 24, all fit in a byte.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgb.insert(rgb.end(), {static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 50),
                                   static_cast<uint8_t>(x * y)});
    const std::string path = dir.File("interlaced.png");
    pwio_test::WriteInterlacedPng(path, w, h, rgb);
    Image img;
    std::string error;
    ASSERT_TRUE(ReadImageFile(path, img, error)) << error;
    ASSERT_EQ(img.width, w);
    ASSERT_EQ(img.height, h);
    for (int i = 0; i < w * h; ++i)
        for (int ch = 0; ch < 3; ++ch)
            ASSERT_EQ(img.rgba[static_cast<size_t>(i * 4 + ch)],
                      rgb[static_cast<size_t>(i * 3 + ch)] / 255.0f)
                << "pixel " << i;
}

TEST(ReadPng, DamagedOrHostileFilesFailWithAMessage) {
    TempDir dir;
    const std::vector<uint8_t> good = EncodeTestPng(3, 1, 8, 2, {{1, 2, 3, 4, 5, 6, 7, 8, 9}});
    std::vector<uint8_t> badCrc = good;
    // The last 12 bytes are the IEND chunk and the 4 before them the CRC of IDAT, so size - 20
    // hits the first byte of the checksum that closes the zlib stream.
    badCrc[good.size() - 20] ^= 0x55;  // inside IDAT
    // The signature takes 8 bytes and IHDR 25, so 40 bytes end inside the type name of the IDAT
    // chunk.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + 40);
    // A header claiming 16000 x 16000 pixels over a few bytes of data must not allocate
    // the picture and must not read past the file.
    const std::vector<uint8_t> huge = EncodeTestPng(16000, 16000, 8, 6, {{0, 0, 0, 0}});
    const std::vector<uint8_t> tooWide = EncodeTestPng(100000, 1, 8, 0, {{0}});
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"bad crc", badCrc}, {"truncated", truncated}, {"huge", huge}, {"too wide", tooWide}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File("bad.png");
        pwio_test::WriteBytes(path, c.bytes);
        Image img;
        std::string error;
        EXPECT_FALSE(ReadImageFile(path, img, error));
        EXPECT_NE(error.find("bad.png"), std::string::npos) << error;
        // The message must be longer than its fixed opening plus the path, which means that a
        // reason follows.
        EXPECT_GT(error.size(), std::string("cannot read \"\": ").size() + path.size()) << error;
        // A failed read must not leave a partly filled picture behind.
        EXPECT_TRUE(img.rgba.empty());
    }
}

TEST(ReadJpeg, ColourAndGreyDecodeCloseToTheirSource) {
    TempDir dir;
    // Four flat 8x8 blocks: each comes back within a few levels at top quality.
    const uint8_t colours[4][3] = {{200, 30, 40}, {20, 180, 60}, {30, 40, 220}, {128, 128, 128}};
    std::vector<uint8_t> rgb;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // Picks the colour by quadrant: pixel (12, 3) gives 0 * 2 + 1 = 1, and pixel (3, 12)
            // gives 1 * 2 + 0 = 2. The quadrants coincide with JPEG's own 8x8 blocks, so no block
            // mixes two colours.
            const uint8_t* c = colours[(y / 8) * 2 + x / 8];
            rgb.insert(rgb.end(), c, c + 3);
        }
    const std::string colourPath = dir.File("colour.jpg");
    pwio_test::WriteTestJpeg(colourPath, 16, 16, 3, rgb, 100);
    Image img;
    std::string error;
    ASSERT_TRUE(ReadImageFile(colourPath, img, error)) << error;
    ASSERT_EQ(img.width, 16);
    ASSERT_EQ(img.height, 16);
    for (int block = 0; block < 4; ++block) {
        // Samples near the middle of each block: block 3 is read at (12, 12).
        const int x = (block % 2) * 8 + 4, y = (block / 2) * 8 + 4;
        const float* p = img.rgba.data() + (y * 16 + x) * 4;
        for (int ch = 0; ch < 3; ++ch)
            EXPECT_NEAR(p[ch] * 255.0f, colours[block][ch], 3.0f) << "block " << block;
        // JPEG carries no alpha, so the reader has to supply full opacity.
        EXPECT_EQ(p[3], 1.0f);
    }

    std::vector<uint8_t> grey(16 * 16);
    // The first 128 samples are the top 8 rows of 16, so the step from 40 to 210 falls on a block
    // boundary.
    for (int i = 0; i < 256; ++i) grey[static_cast<size_t>(i)] = static_cast<uint8_t>(i < 128 ? 40 : 210);
    const std::string greyPath = dir.File("grey.jpeg");
    pwio_test::WriteTestJpeg(greyPath, 16, 16, 1, grey, 100);
    // img still holds the colour picture, so this also checks that a read replaces earlier
    // contents.
    ASSERT_TRUE(ReadImageFile(greyPath, img, error)) << error;
    const float* top = img.rgba.data() + (2 * 16 + 2) * 4;
    const float* bottom = img.rgba.data() + (13 * 16 + 2) * 4;
    EXPECT_NEAR(top[0] * 255.0f, 40.0f, 3.0f);
    EXPECT_NEAR(bottom[0] * 255.0f, 210.0f, 3.0f);
    // Grey must be copied to all three channels, hence exact equality here.
    EXPECT_EQ(top[0], top[1]);
    EXPECT_EQ(top[1], top[2]);
    EXPECT_EQ(bottom[3], 1.0f);
}

TEST(ReadJpeg, GarbageAfterTheMarkerFailsWithoutCrashing) {
    TempDir dir;
    // A start marker and the opening of a JFIF header, enough to be recognised as a JPEG; the
    // bytes that follow are a meaningless pattern.
    std::vector<uint8_t> bytes = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
    for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<uint8_t>(i * 37));
    const std::string path = dir.File("broken.jpg");
    pwio_test::WriteBytes(path, bytes);
    Image img;
    std::string error;
    EXPECT_FALSE(ReadImageFile(path, img, error));
    EXPECT_NE(error.find("broken.jpg"), std::string::npos) << error;
}

TEST(ReadJpeg, DamagedDataIsRefusedWithAMessage) {
    TempDir dir;
    const std::string goodPath = dir.File("good.jpg");
    std::vector<uint8_t> grey(64 * 64);
    // The values wrap round in a sawtooth, because flat grey would compress to a scan too short to
    // cut meaningfully.
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 7);
    pwio_test::WriteTestJpeg(goodPath, 64, 64, 1, grey, 90);
    const std::vector<uint8_t> good = pwio_test::ReadBytes(goodPath);
    // The end of the header (SOF0 and SOS), so the scan can be cut short behind it.
    size_t sof = 0, scan = 0;
    // Walks the header segments from just behind the two-byte start marker. The length in a
    // segment counts its own two bytes but not the marker, hence the extra 2: a length of 00 10
    // moves on by 18.
    for (size_t i = 2; i + 4 < good.size(); i += 2 + ((good[i + 2] << 8) | good[i + 3])) {
        if (good[i + 1] == 0xC0) sof = i;
        if (good[i + 1] == 0xDA) {
            // The compressed data begins right after this segment and has no length field of its
            // own, so the walk must stop here.
            scan = i + 2 + ((good[i + 2] << 8) | good[i + 3]);
            break;
        }
    }
    // If either marker was not found, the cuts and the patch below would land in the wrong place.
    ASSERT_GT(sof, 0u);
    ASSERT_GT(scan, sof);
    // libjpeg would decode both as a grey picture with a warning: the second, a few hundred
    // bytes, used to become a 10761 x 4102 picture of nothing.
    std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(scan + 40));
    // Keeps the complete header but just two bytes of compressed data.
    std::vector<uint8_t> claimsMore(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(scan + 2));
    // High byte first, as JPEG stores them: 4102 is 10 06 and 10761 is 2A 09 in hex.
    const uint8_t size[4] = {4102 >> 8, 4102 & 0xFF, 10761 >> 8, 10761 & 0xFF};  // height, width
    // The marker, the length and the precision byte take 5 bytes, and then the height comes before
    // the width.
    std::copy(size, size + 4, claimsMore.begin() + static_cast<std::ptrdiff_t>(sof + 5));
    for (const auto& bytes : {truncated, claimsMore}) {
        const std::string path = dir.File("damaged.jpg");
        pwio_test::WriteBytes(path, bytes);
        Image img;
        std::string error;
        EXPECT_FALSE(ReadImageFile(path, img, error)) << bytes.size() << " bytes";
        EXPECT_NE(error.find("damaged.jpg"), std::string::npos) << error;
        // Asking for this wording makes sure that the file was refused for its damage and not,
        // say, because it could not be opened.
        EXPECT_NE(error.find("damaged JPEG"), std::string::npos) << error;
        EXPECT_TRUE(img.rgba.empty());
    }
    Image img;
    std::string error;
    // The file that both variants were cut from still reads, so the refusals come from the damage
    // and not from the encoder's output.
    EXPECT_TRUE(ReadImageFile(goodPath, img, error)) << error;
}

TEST(ReadImageFile, RecognisesContentNotNames) {
    TempDir dir;
    // A PNG named .jpg still reads; text named .png is refused.
    pwio_test::WriteSolidPng(dir.File("really_png.jpg"), 2, 2, 10, 20, 30);
    Image img;
    std::string error;
    ASSERT_TRUE(ReadImageFile(dir.File("really_png.jpg"), img, error)) << error;
    EXPECT_EQ(img.rgba[1], 20.0f / 255.0f);
    // Five bytes are also fewer than the 8-byte PNG signature, so the type check has to cope with
    // a short file.
    pwio_test::WriteBytes(dir.File("text.png"), {'h', 'e', 'l', 'l', 'o'});
    EXPECT_FALSE(ReadImageFile(dir.File("text.png"), img, error));
    EXPECT_NE(error.find("not a PNG or JPEG"), std::string::npos) << error;
    EXPECT_FALSE(ReadImageFile(dir.File("missing.png"), img, error));
    // The system's own error text must reach the caller, which sets a missing file apart from an
    // unsupported one.
    EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}
