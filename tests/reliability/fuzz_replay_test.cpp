// Every seed and every saved failure of the fuzz targets, replayed through the same target
// bodies in the normal builds (and so under AddressSanitizer in the asan build). A body
// that finds a property broken ends the process, which fails the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_targets.h"

namespace {

namespace fs = std::filesystem;

struct Target {
    const char* folder;
    int (*body)(const uint8_t*, size_t);
};

const Target kTargets[] = {
    {"decode_image", pwfuzz::FuzzDecodeCachedImage},
    {"image_read", pwfuzz::FuzzImageRead},
    {"pipl", pwfuzz::FuzzPipl},
    {"frame_pattern", pwfuzz::FuzzFramePattern},
};

std::vector<fs::path> Files(const fs::path& dir) {
    std::vector<fs::path> out;
    if (!fs::is_directory(dir)) return out;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.is_regular_file() && e.path().filename().string()[0] != '.') out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

int Replay(const Target& t, const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // libFuzzer never passes a null pointer, even for an empty input.
    const uint8_t none = 0;
    return t.body(bytes.empty() ? &none : bytes.data(), bytes.size());
}

class FuzzReplay : public ::testing::TestWithParam<Target> {};

TEST_P(FuzzReplay, SeedsAndRegressions) {
    const fs::path root = PLEATWISE_FUZZ_DIR;
    const std::vector<fs::path> seeds = Files(root / "corpus" / GetParam().folder);
    EXPECT_GE(seeds.size(), 5u) << "the seed corpus is missing";
    std::vector<fs::path> all = seeds;
    for (const fs::path& p : Files(root / "regressions" / GetParam().folder)) all.push_back(p);
    for (const fs::path& p : all) {
        SCOPED_TRACE(p.string());
        EXPECT_EQ(Replay(GetParam(), p), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                             return std::string(info.param.folder);
                         });

// Damaged copies of every picture seed (cut short at several points, signature broken)
// go through the same properties: a refusal leaves the record untouched, anything
// decoded is a usable premultiplied picture.
TEST(FuzzReplayBodies, DamagedSeedsStillPass) {
    const fs::path root = PLEATWISE_FUZZ_DIR;
    for (const fs::path& p : Files(root / "corpus" / "decode_image")) {
        SCOPED_TRACE(p.string());
        std::ifstream in(p, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t cut : {bytes.size() / 2, bytes.size() - 1, size_t(9), size_t(1)}) {
            EXPECT_EQ(pwfuzz::FuzzDecodeCachedImage(bytes.data(), std::min(cut, bytes.size())), 0);
            EXPECT_EQ(pwfuzz::FuzzImageRead(bytes.data(), std::min(cut, bytes.size())), 0);
        }
        bytes[1] ^= 0x20;
        EXPECT_EQ(pwfuzz::FuzzDecodeCachedImage(bytes.data(), bytes.size()), 0);
    }
}

}  // namespace
