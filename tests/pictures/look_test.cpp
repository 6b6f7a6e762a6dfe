// The generated pictures against the figures that make them read as photographed paper,
// as the generator's measuring mode reports them (tools/picgen/measure.h defines each).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "picture_files.h"

namespace {

using FigureTable = std::map<std::string, std::map<std::string, double>>;  // picture -> figure -> value

// Reads the measuring mode's table (picture, figure, value a line).
void ReadFigures(std::FILE* in, FigureTable* t) {
    char line[512];
    while (std::fgets(line, sizeof line, in) != nullptr) {
        std::istringstream row(line);
        std::string picture, figure, value;
        if (std::getline(row, picture, '\t') && std::getline(row, figure, '\t') && std::getline(row, value))
            (*t)[picture][figure] = std::strtod(value.c_str(), nullptr);
    }
}

// One run of the measuring mode over the build's pictures, shared by the tests below. Under
// CTest the run is a fixture of its own that writes PW_LOOK_FIGURES once for all these tests
// (a run takes every core for a while, and each test is a process of its own); run alone, the
// program measures for itself.
const FigureTable& Figures() {
    static const FigureTable table = [] {
        FigureTable t;
        if (const char* file = std::getenv("PW_LOOK_FIGURES"); file != nullptr && *file != '\0') {
            std::FILE* in = std::fopen(file, "r");
            if (in == nullptr) return t;  // the fixture's run failed
            ReadFigures(in, &t);
            std::fclose(in);
            return t;
        }
        const std::string command =
            std::string("'") + PW_PICGEN + "' --measure '" + PW_PICTURES_DIR + "' --tsv";
        std::FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return t;
        ReadFigures(pipe, &t);
        if (pclose(pipe) != 0) t.clear();
        return t;
    }();
    return table;
}

struct Target {
    const char* figure;
    double min, max;
};

// Checks every figure of every picture of a set; a missing figure or NaN fails too.
void Expect(const std::vector<std::string>& pictures, const std::vector<Target>& targets) {
    const FigureTable& t = Figures();
    ASSERT_FALSE(t.empty()) << "the measuring mode failed";
    for (const std::string& picture : pictures) {
        const auto it = t.find(picture);
        ASSERT_NE(it, t.end()) << picture << " was not measured";
        for (const Target& target : targets) {
            const auto f = it->second.find(target.figure);
            ASSERT_NE(f, it->second.end()) << picture << ": no figure " << target.figure;
            EXPECT_TRUE(f->second >= target.min && f->second <= target.max)
                << picture << ": " << target.figure << " = " << f->second << ", target " << target.min
                << " to " << target.max;
        }
    }
}

std::vector<std::string> Frames(const char* pattern, int first, int last) {
    std::vector<std::string> list;
    for (int n = first; n <= last; ++n) {
        char name[96];
        std::snprintf(name, sizeof name, pattern, n);
        list.push_back(name);
    }
    return list;
}
std::vector<std::string> First(int first, int last) {
    return Frames("RectSequence/KAVO_Rect_%03d.png", first, last);
}
std::vector<std::string> Second(int first, int last) {
    return Frames("RectSequence-2/KAVO-2_Rect_%04d.png", first, last);
}
std::vector<std::string> AllFrames() {
    std::vector<std::string> frames = First(1, 7);
    for (const std::string& name : Second(1, 13)) frames.push_back(name);
    return frames;
}

TEST(PictureLook, EveryFramePictureIsMeasured) {
    const FigureTable& t = Figures();
    ASSERT_FALSE(t.empty()) << "the measuring mode failed";
    // paper.jpg and the 20 frames that show paper (7 of the first sequence, 13 of the second).
    EXPECT_EQ(t.size(), 21u);
}

// Tone: the first sequence mid grey, the second light, both with a long dark tail and
// without clipped highlights; local contrast from facets and creases.
TEST(PictureLook, FramesAreTonedLikeAPhotographOfPaper) {
    Expect(First(1, 7),
           {{"p2/p98", 0.0, 0.50}, {"ge250", 0.0, 3.0}, {"mean", 180.0, 190.0}, {"contrast", 7.0, 255.0}});
    Expect(Second(1, 13),
           {{"p2/p98", 0.0, 0.65}, {"ge250", 0.0, 3.0}, {"mean", 220.0, 230.0}, {"contrast", 7.0, 255.0}});
}

// Crease-scale detail (structures under 6 px) against blob-scale structure (6-40 px): the
// sharp edges, crinkle and tooth of paper, not soft shading.
TEST(PictureLook, FramesCarryFineDetail) {
    Expect(AllFrames(), {{"fine/broad", 0.35, 1e9}});
}

// One sheet from frame to frame: the crease detail of every frame is found again, a little
// moved, in the next (the last frame of a sequence in the one before).
TEST(PictureLook, NeighbouringFramesShowTheSameCreases) {
    Expect(AllFrames(), {{"corr", 0.75, 1.0}});
}

// Crumpled paper breaks into short creases, not long lines across the sheet.
TEST(PictureLook, CrumpledFramesHaveNoLongCreases) {
    std::vector<std::string> crumpled = First(5, 7);
    for (const std::string& name : Second(1, 5)) crumpled.push_back(name);
    Expect(crumpled, {{"run_med_D", 0.0, 0.08}, {"runs_gt_0.3D", 0.0, 0.0}});
}

// The face carries the folds translucently, more where the sheet is crumpled, and nothing
// of the photo lies off the sheet (the compositor draws the shadow).
TEST(PictureLook, PhotosCarryTheFoldsOnTheFaceAndNothingOffTheSheet) {
    std::vector<std::string> crumpled = First(5, 7), other = First(1, 4);
    for (const std::string& name : Second(1, 5)) crumpled.push_back(name);
    for (const std::string& name : Second(6, 13)) other.push_back(name);
    Expect(crumpled, {{"in_p99", 40.0, 255.0}});
    Expect(other, {{"in_p99", 15.0, 255.0}});
    for (const auto* set : {&crumpled, &other}) Expect(*set, {{"in_max", 0.0, 127.0}, {"out_n", 0.0, 0.0}});
}

TEST(PictureLook, PaperTextureReadsAsAPhotographedSheet) {
    Expect({"paper.jpg"}, {
                              {"std", 4.0, 8.0},
                              {"beta", 1.6, 2.4},
                              {"beta_fine", 1.6, 2.4},
                              {"beta_coarse", 1.6, 2.4},
                              {"aniso", 1.15, 1.6},
                              {"block8", 0.0, 1.10},
                          });
    // Quality 95 or better (the standard luminance table scaled for 95 tops out at 12)
    // with full-resolution chroma.
    const JpegInfo jpeg = DecodeJpeg(std::string(PW_PICTURES_DIR) + "/paper.jpg");
    ASSERT_TRUE(jpeg.valid);
    EXPECT_TRUE(jpeg.fullChroma);
    EXPECT_LE(jpeg.largestLumaQuantiser, 12);
}

}  // namespace
