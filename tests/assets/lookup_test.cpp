// Asset lookup: the resource-id table, the five Resources bases, and the module's own folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "assets/asset_lookup.h"
#include "fixtures.h"

namespace fs = std::filesystem;

namespace {

TEST(FindAssetResourceId, NamesInTheTable) {
    struct Case {
        const char* folder;
        const char* file;
        int id;
    } cases[] = {
        {nullptr, "paper.jpg", 2000},
        {"", "paper.jpg", 2000},
        {"RectSequence", "KAVO_Rect_000.png", 2100},
        {"RectSequence", "KAVO_Rect_007.png", 2107},
        {"RectSequence", "KAVO_Rect_M_000.png", 2110},
        {"RectSequence", "KAVO_Rect_M_007.png", 2117},
        {"RectSequence-2", "KAVO-2_Rect_0001.png", 2201},
        {"RectSequence-2", "KAVO-2_Rect_0014.png", 2214},
        {"RectSequence-2", "KAVO-2_Rect_M_0001.png", 2251},
        {"RectSequence-2", "KAVO-2_Rect_M_0014.png", 2264},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindAssetResourceId(c.folder, c.file), c.id) << c.file;
    }
}

TEST(FindAssetResourceId, EverythingElseIsNotEmbedded) {
    struct Case {
        const char* folder;
        const char* file;
    } cases[] = {
        {"RectSequence", "paper.jpg"},            // paper with a folder
        {"Other", "KAVO_Rect_000.png"},           // folder outside the table
        {nullptr, "KAVO_Rect_000.png"},           // sequence file without its folder
        {"RectSequence-2", "KAVO_Rect_000.png"},  // the other sequence's folder
        {"RectSequence", "KAVO_Rect_008.png"},    // one past the first sequence
        {"RectSequence", "KAVO_Rect_M_008.png"},
        {"RectSequence", "KAVO_Rect_00.png"},  // wrong width of number
        {"RectSequence", "KAVO_Rect_0000.png"},
        {"RectSequence-2", "KAVO-2_Rect_0000.png"},  // the second sequence starts at 1
        {"RectSequence-2", "KAVO-2_Rect_0015.png"},
        {"RectSequence-2", "KAVO-2_Rect_M_0015.png"},
        {"rectsequence", "KAVO_Rect_000.png"},  // comparison is case-sensitive
        {"RectSequence", "kavo_rect_000.png"},
        {"", "Paper.jpg"},
        {"", "paper.jpg "},
        {"", ""},
        {"", nullptr},
        {"RectSequence", nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindAssetResourceId(c.folder, c.file), 0)
            << (c.folder ? c.folder : "(null)") << " / " << (c.file ? c.file : "(null)");
    }
}

TEST(FindAssetResourceId, AllFortyFivePicturesHaveDistinctIds) {
    std::vector<int> ids{FindAssetResourceId("", "paper.jpg")};
    char name[64];
    for (int n = 0; n < 8; ++n) {
        std::snprintf(name, sizeof(name), "KAVO_Rect_%03d.png", n);
        ids.push_back(FindAssetResourceId("RectSequence", name));
        std::snprintf(name, sizeof(name), "KAVO_Rect_M_%03d.png", n);
        ids.push_back(FindAssetResourceId("RectSequence", name));
    }
    for (int n = 1; n <= 14; ++n) {
        std::snprintf(name, sizeof(name), "KAVO-2_Rect_%04d.png", n);
        ids.push_back(FindAssetResourceId("RectSequence-2", name));
        std::snprintf(name, sizeof(name), "KAVO-2_Rect_M_%04d.png", n);
        ids.push_back(FindAssetResourceId("RectSequence-2", name));
    }
    ASSERT_EQ(ids.size(), 45u);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    EXPECT_EQ(ids.front(), 2000);
    EXPECT_EQ(ids.back(), 2264);
}

// A tree for the five bases: the module sits at top/m1/m2/m3, so the bases are
// m3/Resources, m2/Resources, m1/Resources, top/Resources and top/Pleatwise/Resources.
class FileSearch : public ::testing::Test {
protected:
    void SetUp() override {
        moduleDir_ = temp_.path() / "m1" / "m2" / "m3";
        fs::create_directories(moduleDir_);
        const fs::path top = temp_.path();
        bases_ = {moduleDir_ / "Resources", top / "m1" / "m2" / "Resources", top / "m1" / "Resources",
                  top / "Resources", top / "Pleatwise" / "Resources"};
    }
    // A 1 x 1 picture whose red byte tells which file was read.
    static Bytes Marked(uint8_t red) { return EncodeRgbaPng(1, 1, {red, 0, 0, 255}); }
    int Load(const char* folder, const char* file, CachedImage* image) {
        return LoadAssetFromDirectory(moduleDir_.c_str(), '/', folder, file, image);
    }
    TempDir temp_;
    fs::path moduleDir_;
    std::vector<fs::path> bases_;
};

TEST_F(FileSearch, EachBaseIsFoundWhenItIsTheOnlyOne) {
    for (size_t b = 0; b < bases_.size(); ++b) {
        const std::string folder = "Seq" + std::to_string(b);
        WriteFile(bases_[b] / folder / "frame.png", Marked(static_cast<uint8_t>(10 + b)));
        CachedImage image{0, 0, nullptr};
        ASSERT_EQ(Load(folder.c_str(), "frame.png", &image), 1) << "base " << b;
        EXPECT_EQ(image.pixels[0], 10 + b);
        FreeImage(&image);
    }
    // A picture without a folder sits directly in a base.
    WriteFile(bases_[4] / "paper.png", Marked(99));
    CachedImage image{0, 0, nullptr};
    ASSERT_EQ(Load("", "paper.png", &image), 1);
    EXPECT_EQ(image.pixels[0], 99);
    FreeImage(&image);
    ASSERT_EQ(Load(nullptr, "paper.png", &image), 1);
    FreeImage(&image);
}

TEST_F(FileSearch, NearestUsableBaseWinsAndBadFilesAreSkipped) {
    WriteFile(bases_[0] / "S" / "a.png", Bytes{});                    // zero-length
    WriteFile(bases_[1] / "S" / "a.png", Bytes{'n', 'o', 'p', 'e'});  // not a picture
    WriteFile(bases_[2] / "S" / "a.png", Marked(3));
    WriteFile(bases_[4] / "S" / "a.png", Marked(5));
    CachedImage image{0, 0, nullptr};
    ASSERT_EQ(Load("S", "a.png", &image), 1);
    EXPECT_EQ(image.pixels[0], 3);
    FreeImage(&image);

    // A directory where the file should be is no picture either.
    fs::create_directories(bases_[0] / "S" / "dir.png");
    WriteFile(bases_[3] / "S" / "dir.png", Marked(4));
    ASSERT_EQ(Load("S", "dir.png", &image), 1);
    EXPECT_EQ(image.pixels[0], 4);
    FreeImage(&image);
}

TEST_F(FileSearch, NothingFoundLeavesTheRecordEmpty) {
    WriteFile(bases_[0] / "S" / "empty.png", Bytes{});
    CachedImage image{0, 0, nullptr};
    EXPECT_EQ(Load("S", "empty.png", &image), 0);
    EXPECT_EQ(Load("S", "missing.png", &image), 0);
    EXPECT_EQ(Load("S", "", &image), 0);
    EXPECT_EQ(Load("S", nullptr, &image), 0);
    EXPECT_EQ(image.pixels, nullptr);
    EXPECT_EQ(Load("S", "empty.png", nullptr), 0);
    EXPECT_EQ(LoadAssetFromDirectory(nullptr, '/', "S", "empty.png", &image), 0);
}

TEST_F(FileSearch, SeparatorIsTheOneGiven) {
    // On Linux a backslash is an ordinary character, so the first base with '\\' is one
    // file name inside top/m1/m2: "m3\Resources\x.png".
    WriteFile(temp_.path() / "m1" / "m2" / "m3\\Resources\\x.png", Marked(42));
    CachedImage image{0, 0, nullptr};
    ASSERT_EQ(LoadAssetFromDirectory(moduleDir_.c_str(), '\\', "", "x.png", &image), 1);
    EXPECT_EQ(image.pixels[0], 42);
    FreeImage(&image);
    EXPECT_EQ(Load("", "x.png", &image), 0);
}

TEST_F(FileSearch, PathTooLongForItsBufferIsNeverOpenedCutShort) {
    // base/<folder>/<file> where the whole path is longer than the buffer, but its first
    // kAssetPathBufferSize - 1 characters name a real picture: opening the truncated path
    // would load that other file.
    const std::string base = bases_[0].string();
    const size_t room = 240;
    ASSERT_LT(base.size() + 2 + room, kAssetPathBufferSize - 2);
    const std::string folder(kAssetPathBufferSize - 1 - base.size() - 2 - room, 'f');
    ASSERT_LT(folder.size(), 256u);
    const std::string truncatedName(room, 'n');
    const std::string fullName = truncatedName + "-and-more.png";
    const fs::path decoy = bases_[0] / folder / truncatedName;
    ASSERT_EQ(decoy.string().size(), kAssetPathBufferSize - 1);
    WriteFile(decoy, Marked(1));

    CachedImage image{0, 0, nullptr};
    EXPECT_EQ(Load(folder.c_str(), fullName.c_str(), &image), 0);
    EXPECT_EQ(image.pixels, nullptr);
    // The decoy itself fits exactly (the terminator takes the last byte) and is found.
    ASSERT_EQ(Load(folder.c_str(), truncatedName.c_str(), &image), 1);
    FreeImage(&image);
    // One character more than fits is refused even though that file exists.
    const std::string longer = truncatedName + "x";
    WriteFile(bases_[0] / folder / longer, Marked(2));
    EXPECT_EQ(Load(folder.c_str(), longer.c_str(), &image), 0);
}

// LoadAsset finds pictures from the folder of the code that holds it: here the test
// program, since the asset library is linked into it.
TEST(LoadAsset, SearchesBesideTheProgramThatHoldsIt) {
    const fs::path exeDir = fs::read_symlink("/proc/self/exe").parent_path();
    const std::string folder = "LookupProbe-" + std::to_string(getpid());
    const fs::path probeDir = exeDir / "Resources" / folder;
    WriteFile(probeDir / "probe.png", EncodeRgbaPng(2, 1, {9, 8, 7, 255, 1, 2, 3, 255}));
    CachedImage image{0, 0, nullptr};
    const int found = LoadAsset(folder.c_str(), "probe.png", &image);
    const int missing = LoadAsset(folder.c_str(), "absent.png", &image);
    std::error_code ignored;
    fs::remove_all(probeDir, ignored);
    // The Resources folder itself stays: another test may be using it at the same time.
    ASSERT_EQ(found, 1);
    EXPECT_EQ(image.width, 2u);
    EXPECT_EQ(image.pixels[0], 9);
    FreeImage(&image);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(LoadAsset(folder.c_str(), nullptr, &image), 0);
    EXPECT_EQ(LoadAsset(folder.c_str(), "probe.png", nullptr), 0);
}

TEST(LoadCachedImage, ReadsWholeFilesAndRefusesTheRest) {
    TempDir temp;
    const Bytes png = EncodeRgbaPng(3, 2, std::vector<uint8_t>(24, 255));
    WriteFile(temp.path() / "ok.png", png);
    WriteFile(temp.path() / "empty.png", Bytes{});
    WriteFile(temp.path() / "short.png", Bytes(png.begin(), png.begin() + png.size() / 2));
    CachedImage image{0, 0, nullptr};
    ASSERT_EQ(LoadCachedImage((temp.path() / "ok.png").c_str(), &image), 1);
    EXPECT_EQ(image.width, 3u);
    EXPECT_EQ(image.height, 2u);
    FreeImage(&image);
    for (const char* name : {"empty.png", "short.png", "missing.png", ""}) {
        EXPECT_EQ(LoadCachedImage((temp.path() / name).c_str(), &image), 0) << name;
        EXPECT_EQ(image.pixels, nullptr);
    }
    EXPECT_EQ(LoadCachedImage(nullptr, &image), 0);
    EXPECT_EQ(LoadCachedImage((temp.path() / "ok.png").c_str(), nullptr), 0);
}

}  // namespace
