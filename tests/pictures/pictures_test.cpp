// The generated pictures against the effect's asset contract: names, formats, sizes,
// channel types, what the channels mean, and the coverage figures of every frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "picture_files.h"

namespace {

const std::string kDir = PW_PICTURES_DIR;

std::string Name(const char* pattern, int n) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, n);
    return buffer;
}

std::string Frame1(int n) {
    return "RectSequence/" + Name("KAVO_Rect_%03d.png", n);
}
std::string Mask1(int n) {
    return "RectSequence/" + Name("KAVO_Rect_M_%03d.png", n);
}
std::string Frame2(int n) {
    return "RectSequence-2/" + Name("KAVO-2_Rect_%04d.png", n);
}
std::string Mask2(int n) {
    return "RectSequence-2/" + Name("KAVO-2_Rect_M_%04d.png", n);
}

// Decoded once per run: the tests below read the same pictures many times.
const Rgba8& Picture(const std::string& relative) {
    static std::map<std::string, Rgba8> cache;
    auto it = cache.find(relative);
    if (it == cache.end()) {
        Rgba8 image;
        if (!DecodePng(kDir + "/" + relative, &image)) ADD_FAILURE() << "cannot decode " << relative;
        it = cache.emplace(relative, std::move(image)).first;
    }
    return it->second;
}

double Fraction(const Rgba8& image, uint8_t minAlpha) {
    size_t n = 0;
    for (size_t i = 3; i < image.pixels.size(); i += 4) n += image.pixels[i] >= minAlpha;
    return image.width > 0
               ? 100.0 * static_cast<double>(n) / (static_cast<double>(image.width) * image.height)
               : -1.0;
}
double OpaquePercent(const Rgba8& image) {
    return Fraction(image, 255);
}
double CoveredPercent(const Rgba8& image) {
    return Fraction(image, 128);
}

struct PngEntry {
    std::string path;
    uint32_t width, height;
    int colorType;  // 2 RGB, 4 grey + alpha, 6 RGBA
};

std::vector<PngEntry> Inventory() {
    std::vector<PngEntry> list;
    list.push_back({Frame1(0), 1920, 1080, 6});
    list.push_back({Mask1(0), 1920, 1080, 2});
    for (int n = 1; n <= 7; ++n) {
        list.push_back({Frame1(n), 1920, 1080, 4});
        list.push_back({Mask1(n), 1920, 1080, 4});
    }
    for (int n = 1; n <= 14; ++n) {
        list.push_back({Frame2(n), n == 14 ? 1920u : 2400u, n == 14 ? 1080u : 1350u, 6});
        list.push_back({Mask2(n), 1920, 1080, 6});
    }
    return list;
}

// Coverage each frame is drawn to, in percent of the frame: the contract's end points with
// even steps between them.
double PaperTarget1(int n) {
    return 9.0 + 22.0 * (n - 1) / 6.0;
}
double MaskTarget1(int n) {
    return 80.0 - 10.0 * (n - 1);
}
double MaskTarget2(int n) {
    return 5.0 + 76.0 * (n - 1) / 13.0;
}

TEST(PictureInventory, EveryPngHasItsNameSizeAndChannelType) {
    const std::vector<PngEntry> list = Inventory();
    ASSERT_EQ(list.size(), 44u);
    for (const PngEntry& e : list) {
        SCOPED_TRACE(e.path);
        const PngHeader h = ReadPngHeader(kDir + "/" + e.path);
        ASSERT_TRUE(h.valid);
        EXPECT_EQ(h.width, e.width);
        EXPECT_EQ(h.height, e.height);
        EXPECT_EQ(h.bitDepth, 8);
        EXPECT_EQ(h.colorType, e.colorType);
        EXPECT_EQ(h.interlace, 0);
    }
}

TEST(PictureInventory, FoldersHoldExactlyTheInventory) {
    std::set<std::string> expected{"paper.jpg", "RectSequence", "RectSequence-2"};
    for (const PngEntry& e : Inventory()) expected.insert(e.path);
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(kDir)) {
        found.insert(std::filesystem::relative(entry.path(), kDir).generic_string());
    }
    EXPECT_EQ(found, expected);
}

TEST(PaperTexture, IsAColourJpegThatReadsAsPaper) {
    const JpegInfo jpeg = DecodeJpeg(kDir + "/paper.jpg");
    ASSERT_TRUE(jpeg.valid);
    EXPECT_EQ(jpeg.width, 1920);
    EXPECT_EQ(jpeg.height, 1280);
    EXPECT_EQ(jpeg.components, 3);
    EXPECT_TRUE(jpeg.ycbcr);

    // Bright, low contrast, yet never flat: multiplied over media it must darken little
    // and show grain and fibres.
    double sum = 0, sum2 = 0, step = 0;
    const size_t n = static_cast<size_t>(jpeg.width) * jpeg.height;
    std::vector<double> luma(n);
    for (size_t i = 0; i < n; ++i) {
        luma[i] = 0.299 * jpeg.rgb[3 * i] + 0.587 * jpeg.rgb[3 * i + 1] + 0.114 * jpeg.rgb[3 * i + 2];
        sum += luma[i];
        sum2 += luma[i] * luma[i];
        if (i % static_cast<size_t>(jpeg.width) != 0) step += std::fabs(luma[i] - luma[i - 1]);
    }
    const double mean = sum / n;
    const double spread = std::sqrt(sum2 / n - mean * mean);
    EXPECT_GT(mean, 200.0);
    EXPECT_LT(mean, 250.0);
    EXPECT_GT(spread, 1.5);
    EXPECT_LT(spread, 12.0);
    EXPECT_GT(step / n, 0.5) << "no fine grain";
}

TEST(OpenFrames, FirstFrameIsFullyTransparentAndItsMaskAllWhite) {
    const Rgba8& frame = Picture(Frame1(0));
    EXPECT_TRUE(std::all_of(frame.pixels.begin(), frame.pixels.end(), [](uint8_t b) { return b == 0; }));
    const Rgba8& mask = Picture(Mask1(0));
    EXPECT_TRUE(std::all_of(mask.pixels.begin(), mask.pixels.end(), [](uint8_t b) { return b == 255; }));
}

TEST(OpenFrames, LastFrameOfTheSecondSequenceIsTheSameFile) {
    const std::vector<uint8_t> a = ReadBytes(kDir + "/" + Frame1(0));
    const std::vector<uint8_t> b = ReadBytes(kDir + "/" + Frame2(14));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a, b);
}

TEST(OpenFrames, LastMaskOfTheSecondSequenceIsTheInsetRectangle) {
    const Rgba8& mask = Picture(Mask2(14));
    ASSERT_EQ(mask.width, 1920);
    ASSERT_EQ(mask.height, 1080);
    int wrong = 0;
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            const bool inside = x >= 96 && x < 1824 && y >= 54 && y < 1026;
            const uint8_t want = inside ? 255 : 0;
            const uint8_t* p = mask.At(x, y);
            wrong += p[0] != want || p[1] != want || p[2] != want || p[3] != want;
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_NEAR(OpaquePercent(mask), 81.0, 1e-9);
}

// Every mask: opaque white where the media shows, transparent black elsewhere, with only a
// thin antialiased edge between.
TEST(Masks, AreWhiteOnTransparentBlack) {
    std::vector<std::string> masks;
    for (int n = 1; n <= 7; ++n) masks.push_back(Mask1(n));
    for (int n = 1; n <= 13; ++n) masks.push_back(Mask2(n));
    for (const std::string& path : masks) {
        SCOPED_TRACE(path);
        const Rgba8& m = Picture(path);
        size_t badColour = 0;
        size_t edge = 0;
        for (size_t i = 0; i < m.pixels.size(); i += 4) {
            const uint8_t a = m.pixels[i + 3];
            const uint8_t want = a == 0 ? 0 : 255;
            badColour += m.pixels[i] != want || m.pixels[i + 1] != want || m.pixels[i + 2] != want;
            edge += a != 0 && a != 255;
        }
        EXPECT_EQ(badColour, 0u);
        EXPECT_LT(static_cast<double>(edge) / (m.pixels.size() / 4), 0.01);
    }
}

TEST(Coverage, FirstSequenceFoldsFromAWideFaceToABall) {
    double lastMask = 100.0;
    double lastPaper = 0.0;
    for (int n = 1; n <= 7; ++n) {
        SCOPED_TRACE(n);
        const double mask = CoveredPercent(Picture(Mask1(n)));
        const double paper = OpaquePercent(Picture(Frame1(n)));
        EXPECT_NEAR(mask, MaskTarget1(n), 2.0);
        EXPECT_NEAR(paper, PaperTarget1(n), 2.0);
        EXPECT_NEAR(CoveredPercent(Picture(Frame1(n))), PaperTarget1(n), 2.0);
        EXPECT_LT(mask, lastMask);
        EXPECT_GT(paper, lastPaper);
        lastMask = mask;
        lastPaper = paper;
    }
}

TEST(Coverage, SecondSequenceOpensFromABallToTheFlatSheet) {
    double lastMask = 0.0;
    double lastPaper = 100.0;
    for (int n = 1; n <= 14; ++n) {
        SCOPED_TRACE(n);
        const double mask = CoveredPercent(Picture(Mask2(n)));
        EXPECT_NEAR(mask, MaskTarget2(n), 2.0);
        EXPECT_GT(mask, lastMask);
        lastMask = mask;
        if (n < 14) {
            // The folded paper around the face recedes as the sheet opens.
            const double paper = OpaquePercent(Picture(Frame2(n)));
            EXPECT_GT(paper, 2.0);
            EXPECT_LT(paper, lastPaper);
            lastPaper = paper;
        }
    }
}

// Consecutive masks are neighbours in one continuous motion: the smaller face lies almost
// wholly within the larger, rather than the sheet jumping to another pose.
TEST(Coverage, ConsecutiveMasksAreNeighbours) {
    auto nested = [](const Rgba8& a, const Rgba8& b) {
        size_t both = 0, inA = 0, inB = 0;
        for (size_t i = 3; i < a.pixels.size() && i < b.pixels.size(); i += 4) {
            const bool pa = a.pixels[i] >= 128, pb = b.pixels[i] >= 128;
            both += pa && pb;
            inA += pa;
            inB += pb;
        }
        const size_t smaller = std::min(inA, inB);
        return smaller > 0 ? static_cast<double>(both) / smaller : 0.0;
    };
    for (int n = 1; n < 7; ++n) EXPECT_GT(nested(Picture(Mask1(n)), Picture(Mask1(n + 1))), 0.85) << n;
    for (int n = 1; n < 14; ++n) EXPECT_GT(nested(Picture(Mask2(n)), Picture(Mask2(n + 1))), 0.85) << n;
}

// Binary dilation by a square of radius r (Chebyshev distance): separable, with a running
// count of set pixels in the window so each pass is linear in the picture size.
std::vector<uint8_t> Dilate(const std::vector<uint8_t>& in, int w, int h, int r) {
    auto pass = [r](const std::vector<uint8_t>& src, int lines, int length, size_t lineStep, size_t step) {
        std::vector<uint8_t> dst(src.size(), 0);
        for (int line = 0; line < lines; ++line) {
            const size_t base = static_cast<size_t>(line) * lineStep;
            int count = 0;
            for (int k = 0; k < std::min(r, length); ++k) count += src[base + static_cast<size_t>(k) * step];
            for (int i = 0; i < length; ++i) {
                if (i + r < length) count += src[base + static_cast<size_t>(i + r) * step];
                if (i - r - 1 >= 0) count -= src[base + static_cast<size_t>(i - r - 1) * step];
                dst[base + static_cast<size_t>(i) * step] = count > 0;
            }
        }
        return dst;
    };
    const std::vector<uint8_t> rows = pass(in, h, w, static_cast<size_t>(w), 1);
    return pass(rows, w, h, 1, static_cast<size_t>(w));
}

struct SheetFit {
    size_t maskPixels = 0;     // inside the mask by more than its antialiased edge
    size_t maskOverPhoto = 0;  // of those, where the photo is more than half opaque
    size_t ringPixels = 0;
    size_t ringOpaque = 0;  // pixels just outside the mask where the paper is opaque
};

// The mask lies on the sheet: where the media shows, the photo carries only translucent
// shading (the folds the media is printed on, at most half opaque), and the
// paper right around it is opaque.
SheetFit FitMaskToPhoto(const Rgba8& mask, const Rgba8& photo) {
    SheetFit fit;
    const int w = mask.width, h = mask.height;
    std::vector<uint8_t> in(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < in.size(); ++i) in[i] = mask.pixels[4 * i + 3] >= 128;
    const std::vector<uint8_t> near = Dilate(in, w, h, 2);
    const std::vector<uint8_t> far = Dilate(in, w, h, 6);
    // Frames and masks differ in size, so a pixel right at the edge may sample either side.
    std::vector<uint8_t> outside(in.size());
    for (size_t i = 0; i < in.size(); ++i) outside[i] = mask.pixels[4 * i + 3] != 255;
    const std::vector<uint8_t> nearOutside = Dilate(outside, w, h, 1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const float u = (x + 0.5f) / w, v = (y + 0.5f) / h;
            const uint8_t photoAlpha = photo.AtNormalised(u, v)[3];
            if (!nearOutside[i]) {
                ++fit.maskPixels;
                fit.maskOverPhoto += photoAlpha > 127;
            }
            if (far[i] && !near[i]) {
                ++fit.ringPixels;
                fit.ringOpaque += photoAlpha == 255;
            }
        }
    }
    return fit;
}

TEST(Sheet, EveryMaskLiesOnTheFlatFaceOfItsPhotographedSheet) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (int n = 1; n <= 7; ++n) pairs.emplace_back(Frame1(n), Mask1(n));
    for (int n = 1; n <= 13; ++n) pairs.emplace_back(Frame2(n), Mask2(n));
    for (const auto& [frame, mask] : pairs) {
        SCOPED_TRACE(frame);
        const SheetFit fit = FitMaskToPhoto(Picture(mask), Picture(frame));
        ASSERT_GT(fit.maskPixels, 0u);
        ASSERT_GT(fit.ringPixels, 0u);
        EXPECT_EQ(fit.maskOverPhoto, 0u);
        EXPECT_EQ(fit.ringOpaque, fit.ringPixels);
    }
}

struct GreyStats {
    double mean = 0, spread = 0, commonest = 0;  // commonest: share of the most frequent grey
    bool neutral = true;
};

GreyStats OpaqueGreys(const Rgba8& photo) {
    GreyStats s;
    std::vector<size_t> histogram(256, 0);
    size_t n = 0;
    double sum = 0, sum2 = 0;
    for (size_t i = 0; i < photo.pixels.size(); i += 4) {
        if (photo.pixels[i + 3] != 255) continue;
        const uint8_t g = photo.pixels[i];
        s.neutral = s.neutral && photo.pixels[i + 1] == g && photo.pixels[i + 2] == g;
        ++histogram[g];
        ++n;
        sum += g;
        sum2 += static_cast<double>(g) * g;
    }
    if (n == 0) return s;
    s.mean = sum / n;
    s.spread = std::sqrt(sum2 / n - s.mean * s.mean);
    s.commonest = static_cast<double>(*std::max_element(histogram.begin(), histogram.end())) / n;
    return s;
}

// Mid grey paper in the first sequence, light grey in the second, and in both real shading:
// facets lit at different angles, never one flat grey.
TEST(Sheet, PhotographsArePaperGreysWithShading) {
    struct Case {
        std::string path;
        double grey;
    };
    std::vector<Case> cases;
    for (int n = 1; n <= 7; ++n) cases.push_back({Frame1(n), 185.0});
    for (int n = 1; n <= 13; ++n) cases.push_back({Frame2(n), 225.0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const GreyStats s = OpaqueGreys(Picture(c.path));
        EXPECT_NEAR(s.mean, c.grey, 8.0);
        EXPECT_GT(s.spread, 8.0);
        EXPECT_LT(s.commonest, 0.10);
        EXPECT_TRUE(s.neutral);
    }
}

}  // namespace
