// The Windows asset code in a test program that is its own module: the Imaging Component
// decoder, the lookup in this program's resources (assets_test.rc) and the file search
// beside it, and the one-time sequence loading.
#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "assets/asset_lookup.h"
#include "assets/cached_image.h"
#include "assets/rect_sequence.h"
#include "png_writer.h"
#include "shared/decode_cases.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Missing folders on the way are created first, since opening the stream would not create them. An
// empty vector leaves a file of zero length, which the file search test relies on.
void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

fs::path NativePicture(const std::string& relative) {
    return fs::path(PLEATWISE_TEST_NATIVE_RESOURCES) / relative;
}

// A null module handle means the running program, and n is the length of its path without the
// terminator. The asset code is linked into this same program, so its own folder is where the
// fixture puts the loose files.
fs::path ProgramDir() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return fs::path(std::string(path, n)).parent_path();
}

// Four bytes per pixel with no row padding, so the image must have been decoded successfully
// before this is called.
std::vector<uint8_t> Pixels(const CachedImage& image) {
    return std::vector<uint8_t>(image.pixels, image.pixels + image.width * image.height * 4);
}

// --- DecodeCachedImage -----------------------------------------------------------------

TEST(WicDecode, PngKindsBecomePremultipliedRgba) {
    // The colour types are PNG's own: 0 grey, 2 RGB, 4 grey with alpha, 6 RGBA. Colour is
    // multiplied by alpha / 255 and rounded to nearest: grey 185 at alpha 128 is 92.86 and gives
    // 93, while 7 at alpha 1 is 0.03 and gives 0. Alpha 0 clears the colour, and kinds without
    // alpha get 255.
    struct Case {
        const char* what;
        int colorType;
        std::vector<uint8_t> samples;  // two pixels in a row
        std::vector<uint8_t> expected;
    } cases[] = {
        {"RGBA", 6, {255, 255, 255, 128, 10, 20, 30, 0}, {128, 128, 128, 128, 0, 0, 0, 0}},
        {"RGBA rounding", 6, {255, 0, 7, 1, 200, 100, 50, 255}, {1, 0, 0, 1, 200, 100, 50, 255}},
        {"grey + alpha", 4, {185, 128, 255, 6}, {93, 93, 93, 128, 6, 6, 6, 6}},
        {"RGB", 2, {1, 2, 3, 250, 251, 252}, {1, 2, 3, 255, 250, 251, 252, 255}},
        {"grey", 0, {77, 0}, {77, 77, 77, 255, 0, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> png = WritePng(2, 1, c.colorType, c.samples);
        CachedImage image{};
        ASSERT_TRUE(DecodeCachedImage(png.data(), png.size(), &image)) << c.what;
        EXPECT_EQ(image.width, 2u) << c.what;
        EXPECT_EQ(image.height, 1u) << c.what;
        EXPECT_EQ(Pixels(image), c.expected) << c.what;
        // The decoder hands the pixels over to the caller, who releases them with free.
        std::free(image.pixels);
    }
}

TEST(WicDecode, StoresTheTopRowFirst) {
    // One column of two RGB pixels, red above blue, so a decoder that stored the bottom row first
    // would give blue first.
    const std::vector<uint8_t> png = WritePng(1, 2, 2, {255, 0, 0, 0, 0, 255});
    CachedImage image{};
    ASSERT_TRUE(DecodeCachedImage(png.data(), png.size(), &image));
    EXPECT_EQ(Pixels(image), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
    std::free(image.pixels);
}

TEST(WicDecode, EveryBuiltInPictureHasItsInventorySize) {
    size_t count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(PLEATWISE_TEST_NATIVE_RESOURCES)) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        uint64_t width = 1920, height = 1080;
        if (name == "paper.jpg") height = 1280;
        // The larger size belongs to the second sequence's frames except the last. Its masks have
        // an M after "Rect_", so the prefix doesn't match them and they keep 1920 x 1080.
        if (name.rfind("KAVO-2_Rect_00", 0) == 0 && name != "KAVO-2_Rect_0014.png") {
            width = 2400;
            height = 1350;
        }
        const std::vector<uint8_t> bytes = ReadFile(entry.path());
        CachedImage image{};
        ASSERT_TRUE(DecodeCachedImage(bytes.data(), bytes.size(), &image)) << name;
        EXPECT_EQ(image.width, width) << name;
        EXPECT_EQ(image.height, height) << name;
        if (name == "paper.jpg") {
            bool opaque = true;
            // Alpha is the fourth byte of each pixel. The results are folded into one flag so that
            // a bad picture gives one failure, not millions.
            for (uint64_t i = 0; i < width * height; ++i) opaque = opaque && image.pixels[i * 4 + 3] == 255;
            EXPECT_TRUE(opaque) << "a JPEG has alpha 255 everywhere";
        }
        std::free(image.pixels);
        ++count;
    }
    // One paper, 8 frames and 8 masks of the first sequence, 14 and 14 of the second. The count
    // also keeps the test from passing on an empty folder.
    EXPECT_EQ(count, 45u);
}

TEST(WicDecode, FailuresLeaveTheRecordUntouched) {
    // 4 x 4 pixels of 4 samples make the 64 bytes. This picture decodes, so the refusals below
    // come from the inputs made from it or from the null record at the end.
    const std::vector<uint8_t> good = WritePng(4, 4, 6, std::vector<uint8_t>(64, 200));
    const std::vector<uint8_t> huge = WritePngHeaderOnly(20000, 20000);  // past the size bound
    const std::vector<uint8_t> empty = WritePngHeaderOnly(0, 5);
    std::vector<test_support::UndecodableInput> cases = test_support::UndecodableInputs(good);
    // The added cases point into huge and empty, so both vectors must outlive the loop.
    cases.push_back({"oversized header", {}, huge.data(), huge.size()});
    cases.push_back({"zero width", {}, empty.data(), empty.size()});
    uint8_t sentinel[4] = {1, 2, 3, 4};
    for (const test_support::UndecodableInput& c : cases) {
        // The record starts with values no decode here would produce. Comparing the pointer with
        // sentinel shows that a failure neither replaces nor clears the field, so a caller's
        // earlier picture survives.
        CachedImage image{7, 9, sentinel};
        EXPECT_FALSE(DecodeCachedImage(c.data, c.size, &image)) << c.name;
        EXPECT_EQ(image.width, 7u) << c.name;
        EXPECT_EQ(image.height, 9u) << c.name;
        EXPECT_EQ(image.pixels, sentinel) << c.name;
    }
    EXPECT_FALSE(DecodeCachedImage(good.data(), good.size(), nullptr));
}

// What COM state a thread is left in: S_OK from a fresh CoInitializeEx means the decode
// uninitialised what it initialised; S_FALSE means the caller's apartment is still there.
HRESULT DecodeOnThread(DWORD apartment, bool initializeFirst, bool* decoded) {
    HRESULT after = E_FAIL;
    // COM is initialised per thread, so each case runs on a new thread that starts with no
    // apartment and leaves the test's own thread alone. The join makes it valid to read after and
    // to let the lambda capture by reference.
    std::thread([&] {
        const std::vector<uint8_t> png = WritePng(1, 1, 6, {1, 2, 3, 255});
        if (initializeFirst) CoInitializeEx(nullptr, apartment);
        CachedImage image{};
        *decoded = DecodeCachedImage(png.data(), png.size(), &image);
        std::free(image.pixels);
        // The same apartment kind is asked for again, because a different kind would return an
        // error instead of S_FALSE.
        after = CoInitializeEx(nullptr, apartment);
        CoUninitialize();
        // Each successful CoInitializeEx needs its own CoUninitialize, S_FALSE included, so the
        // thread that initialised first has two to give back.
        if (initializeFirst) CoUninitialize();
    }).join();
    return after;
}

TEST(WicDecode, UninitialisesOnlyWhatItInitialised) {
    struct Case {
        const char* what;
        DWORD apartment;
        bool initializeFirst;
        HRESULT after;
    } cases[] = {
        {"fresh thread", COINIT_MULTITHREADED, false, S_OK},
        {"host's multithreaded apartment", COINIT_MULTITHREADED, true, S_FALSE},
        {"host's single-threaded apartment", COINIT_APARTMENTTHREADED, true, S_FALSE},
    };
    for (const Case& c : cases) {
        bool decoded = false;
        EXPECT_EQ(DecodeOnThread(c.apartment, c.initializeFirst, &decoded), c.after) << c.what;
        EXPECT_TRUE(decoded) << c.what;
    }
}

// --- LoadAsset and the file search -----------------------------------------------------

// Pictures laid out beside this program (and one level up) for one test, removed after.
class BesideProgram : public ::testing::Test {
protected:
    void SetUp() override {
        near_ = ProgramDir() / "Resources";
        up_ = ProgramDir().parent_path() / "Resources";
        // Clearing before the test as well as after it removes what an interrupted run left
        // behind. remove_all accepts a folder that isn't there.
        fs::remove_all(near_);
        fs::remove_all(up_);
    }
    void TearDown() override {
        fs::remove_all(near_);
        fs::remove_all(up_);
    }
    void Place(const fs::path& base, const std::string& relative, const std::vector<uint8_t>& bytes) {
        WriteFile(base / relative, bytes);
    }
    fs::path near_, up_;
};

TEST_F(BesideProgram, EmbeddedPictureNeedsNoFile) {
    CachedImage image{};
    // SetUp has removed both Resources folders, so a result of 1 has to come from the embedded
    // picture.
    ASSERT_EQ(LoadAsset("", "paper.jpg", &image), 1);
    EXPECT_EQ(image.width, 1920u);
    EXPECT_EQ(image.height, 1280u);
    // The embedded bytes are the generated file's, so they decode to the same pixels.
    const std::vector<uint8_t> file = ReadFile(NativePicture("paper.jpg"));
    CachedImage fromFile{};
    ASSERT_TRUE(DecodeCachedImage(file.data(), file.size(), &fromFile));
    EXPECT_EQ(Pixels(image), Pixels(fromFile));
    std::free(image.pixels);
    std::free(fromFile.pixels);
}

// An embedded picture that decodes ends the search, and so does one of size 0, which fails even
// with a good file beside the program. An embedded picture that doesn't decode, or none at all,
// passes the search on to the files.
TEST_F(BesideProgram, ResourceOutcomesDecideWhetherFilesAreTried) {
    const std::vector<uint8_t> picture = ReadFile(NativePicture("RectSequence/KAVO_Rect_000.png"));
    struct Case {
        const char* what;
        const char* file;  // in RectSequence
        bool fileBeside;
        int expected;
    } cases[] = {
        {"embedded and good", "KAVO_Rect_000.png", false, 1},
        {"embedded with size 0, file present", "KAVO_Rect_001.png", true, 0},
        {"embedded but undecodable, file present", "KAVO_Rect_002.png", true, 1},
        {"embedded but undecodable, no file", "KAVO_Rect_002.png", false, 0},
        {"not embedded, file present", "KAVO_Rect_003.png", true, 1},
        {"not embedded, no file", "KAVO_Rect_003.png", false, 0},
    };
    for (const Case& c : cases) {
        // Two pairs of cases share a file name, so the file of the "file present" case must be
        // gone before its "no file" partner runs.
        fs::remove_all(near_);
        if (c.fileBeside) Place(near_, std::string("RectSequence/") + c.file, picture);
        CachedImage image{};
        EXPECT_EQ(LoadAsset("RectSequence", c.file, &image), c.expected) << c.what;
        if (c.expected == 1) {
            EXPECT_EQ(image.width, 1920u) << c.what;
        }
        // image starts zeroed, so after a failed load this frees a null pointer, which does
        // nothing.
        std::free(image.pixels);
    }
}

TEST_F(BesideProgram, FileSearchSkipsEmptyFilesAndGoesUp) {
    const std::vector<uint8_t> picture = ReadFile(NativePicture("RectSequence/KAVO_Rect_M_003.png"));
    Place(near_, "RectSequence/KAVO_Rect_M_003.png", {});
    CachedImage image{};
    EXPECT_EQ(LoadAsset("RectSequence", "KAVO_Rect_M_003.png", &image), 0) << "only an empty file";
    // The empty file is still in the nearer folder, so the second call has to pass over it to
    // reach this one.
    Place(up_, "RectSequence/KAVO_Rect_M_003.png", picture);
    EXPECT_EQ(LoadAsset("RectSequence", "KAVO_Rect_M_003.png", &image), 1) << "the next base up";
    EXPECT_EQ(image.width, 1920u);
    std::free(image.pixels);
}

TEST_F(BesideProgram, NamesOutsideTheTableGoStraightToFiles) {
    // 3 x 2 pixels of 3 samples make the 18 bytes. The unusual width tells this picture from the
    // real ones.
    Place(near_, "Other/x.png", WritePng(3, 2, 2, std::vector<uint8_t>(18, 9)));
    Place(near_, "RectSequence/paper.jpg", ReadFile(NativePicture("paper.jpg")));
    CachedImage image{};
    EXPECT_EQ(LoadAsset("Other", "x.png", &image), 1);
    EXPECT_EQ(image.width, 3u);
    std::free(image.pixels);
    CachedImage paper{};
    EXPECT_EQ(LoadAsset("RectSequence", "paper.jpg", &paper), 1) << "paper with a folder is a loose file";
    std::free(paper.pixels);
    EXPECT_EQ(LoadAsset("Other", nullptr, &image), 0);
    // Without a record to fill the load reports 0, even though the embedded paper was found in an
    // earlier test.
    EXPECT_EQ(LoadAsset("", "paper.jpg", nullptr), 0);
}

// --- EnsureRectSequence ----------------------------------------------------------------

using test_support::EnsureFromManyThreads;

// The two caches are global and load once per process, so the files must be in place before the
// first Ensure call. Another test in this program that asked for a sequence earlier would fix its
// state, and this test would then see that result.
TEST_F(BesideProgram, EachSequenceLoadsOnceForAllCallers) {
    // Every picture of both sequences beside the program; the embedded empty
    // KAVO_Rect_001.png still fails the first one, and never lets its file stand in.
    for (const auto& entry : fs::recursive_directory_iterator(PLEATWISE_TEST_NATIVE_RESOURCES)) {
        if (!entry.is_regular_file()) continue;
        // The path relative to the resource root keeps the sequence folders, so the copies lie
        // where the search looks for them.
        Place(near_, fs::relative(entry.path(), PLEATWISE_TEST_NATIVE_RESOURCES).generic_string(),
              ReadFile(entry.path()));
    }
    std::vector<int> states;
    // True picks the second sequence and false the first. Each caller must get the address of the
    // one shared cache, not a copy, and find the load finished: 1 for loaded, -1 for failed.
    for (const RectSequenceCache* seen : EnsureFromManyThreads(true, &states))
        EXPECT_EQ(seen, &g_rect_sequence_2);
    for (int s : states) EXPECT_EQ(s, 1);
    EXPECT_EQ(g_rect_sequence_2.frameCount, 14);
    for (int i = 0; i < 14; ++i) {
        EXPECT_TRUE(ImageIsUsable(&g_rect_sequence_2.frames[i])) << i;
        EXPECT_TRUE(ImageIsUsable(&g_rect_sequence_2.masks[i])) << i;
    }
    // The last mask is the 5 % inset rectangle.
    EXPECT_NEAR(g_rect_sequence_2.maskRects[13][0], 0.05f, 0.002f);
    // A 5 % inset puts the edges at 0.05 and 0.95 of the size. The tolerance of 0.002 is about 4
    // pixels in 1920, room for an edge that falls between pixels.
    EXPECT_NEAR(g_rect_sequence_2.maskRects[13][1], 0.95f, 0.002f);

    for (const RectSequenceCache* seen : EnsureFromManyThreads(false, &states))
        EXPECT_EQ(seen, &g_rect_sequence);
    for (int s : states) EXPECT_EQ(s, -1);
    // The files are still beside the program, yet asking again returns the stored failure and
    // doesn't retry.
    EXPECT_EQ(EnsureRectSequence(false)->state, -1) << "a failed load is final";
}

}  // namespace
