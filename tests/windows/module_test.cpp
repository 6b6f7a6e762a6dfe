// Pleatwise.aex as a Windows host meets it: loaded by path, EffectMain found by name, the
// PiPL and the 45 pictures read from its resources in language 1033.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "pf_host.h"

namespace fs = std::filesystem;

namespace {

constexpr WORD kLanguage = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033

std::vector<uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The module is loaded once for the suite and shared through a static handle. SetUp checks it
// before each test, and a fatal failure there skips the test body, so no test looks up a name or a
// resource with a null handle.
class Module : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        module_ = LoadLibraryW(fs::path(PLEATWISE_TEST_MODULE).wstring().c_str());
    }
    void SetUp() override { ASSERT_NE(module_, nullptr) << "cannot load " << PLEATWISE_TEST_MODULE; }

    // Returns a copy of the bytes. A missing resource gives an empty vector, so callers check for
    // empty before they compare.
    static std::vector<uint8_t> Resource(LPCSTR type, int id) {
        HRSRC r = FindResourceExA(module_, type, MAKEINTRESOURCEA(id), kLanguage);
        if (r == nullptr) return {};
        const DWORD size = SizeofResource(module_, r);
        const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(module_, r)));
        return data == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(data, data + size);
    }
    static HMODULE module_;
};

HMODULE Module::module_ = nullptr;

TEST_F(Module, ExportsEffectMainThatAnswersGlobalSetup) {
    // Through void (*)(), the type GCC accepts as a stand-in for any function.
    auto entry = reinterpret_cast<PF_EffectMainFunc>(
        reinterpret_cast<void (*)()>(GetProcAddress(module_, "EffectMain")));
    ASSERT_NE(entry, nullptr);
    PF_InData in{};
    PF_OutData out{};
    EXPECT_EQ(entry(PF_Cmd_GLOBAL_SETUP, &in, &out, nullptr, nullptr, nullptr), PF_Err_NONE);
    EXPECT_EQ(out.my_version, 0x00080001u);
    EXPECT_EQ(out.out_flags, 0x02000444);
    EXPECT_EQ(out.out_flags2, 0x08009400);
}

TEST_F(Module, CarriesTheSamePiplBytesAsTheLinuxBuild) {
    const std::vector<uint8_t> embedded = Resource("PiPL", 16000);
    ASSERT_FALSE(embedded.empty()) << "no PiPL 16000 in language 1033";
    EXPECT_EQ(embedded, ReadFile(PLEATWISE_TEST_NATIVE_PIPL));
    // Header: a 16-bit 1, list version 0, twelve properties.
    ASSERT_GE(embedded.size(), 10u);
    // The header is 2 + 4 + 4 bytes, little-endian, so byte 0 is the low byte of the leading 1 and
    // byte 6 the low byte of the property count. The size check above covers both reads.
    EXPECT_EQ(embedded[0], 1);
    EXPECT_EQ(embedded[6], 12);
}

// The table's ids with the file each must hold, built from the table's ranges.
std::map<int, std::string> ExpectedPictures() {
    // Frames and masks have separate id ranges: n = 7 gives 2107 and 2117 in the first sequence, n
    // = 14 gives 2214 and 2264 in the second. With the paper that makes 1 + 16 + 28 = 45.
    std::map<int, std::string> ids{{2000, "paper.jpg"}};
    char name[96];
    for (int n = 0; n <= 7; ++n) {
        std::snprintf(name, sizeof name, "RectSequence/KAVO_Rect_%03d.png", n);
        ids[2100 + n] = name;
        std::snprintf(name, sizeof name, "RectSequence/KAVO_Rect_M_%03d.png", n);
        ids[2110 + n] = name;
    }
    for (int n = 1; n <= 14; ++n) {
        std::snprintf(name, sizeof name, "RectSequence-2/KAVO-2_Rect_%04d.png", n);
        ids[2200 + n] = name;
        std::snprintf(name, sizeof name, "RectSequence-2/KAVO-2_Rect_M_%04d.png", n);
        ids[2250 + n] = name;
    }
    return ids;
}

BOOL CALLBACK CollectId(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
    // For a numbered resource the name pointer holds the id itself and must not be read as text.
    // Resources with text names are passed over.
    if (IS_INTRESOURCE(name)) reinterpret_cast<std::vector<int>*>(param)->push_back(int(uintptr_t(name)));
    return TRUE;
}

TEST_F(Module, EmbedsExactlyTheFortyFivePicturesUnchanged) {
    const std::map<int, std::string> expected = ExpectedPictures();
    ASSERT_EQ(expected.size(), 45u);
    std::vector<int> ids;
    EnumResourceNamesA(module_, MAKEINTRESOURCEA(10), CollectId, reinterpret_cast<LONG_PTR>(&ids));
    std::vector<int> expectedIds;
    for (const auto& [id, file] : expected) expectedIds.push_back(id);
    // The map hands out its ids in ascending order, so the enumerated ones are sorted to match.
    // Comparing whole lists then catches an extra picture as well as a missing one.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, expectedIds);
    for (const auto& [id, file] : expected) {
        const std::vector<uint8_t> bytes = Resource(MAKEINTRESOURCEA(10), id);
        EXPECT_FALSE(bytes.empty()) << id << " in language 1033";
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing the bytes of two pictures.
        EXPECT_TRUE(bytes == ReadFile(fs::path(PLEATWISE_TEST_NATIVE_RESOURCES) / file)) << id << " " << file;
    }
}

}  // namespace
