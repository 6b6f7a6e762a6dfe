/*
 * Checks ParsePipl and ReadPiplFile against property lists whose content is known in advance.
 * PiplBuilder supplies the longer lists, and one test pins that builder to bytes written out by
 * hand so that the others can lean on it. Good input is judged by the fields of PiplInfo, bad
 * input by a false return and in places by the error text. The parameterised tests run once per
 * layout, because Windows and macOS differ in header, byte order and length words.
 */
#include "pipl_reader.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using refhost::FourCC;
using refhost::ParsePipl;
using refhost::PiplInfo;
using refhost::PiplLayout;
using refhost_test::PiplBuilder;

bool Parse(const std::vector<uint8_t>& bytes, PiplInfo& info, std::string& error) {
    return ParsePipl(bytes.data(), bytes.size(), info, error);
}

TEST(PiplReader, ReadsTheBuiltModuleFile) {
    PiplInfo info;
    std::string error;
    ASSERT_TRUE(refhost::ReadPiplFile(PLEATWISE_PIPL_PATH, info, error)) << error;
    EXPECT_EQ(info.layout, PiplLayout::kWindows);
    EXPECT_EQ(info.propertyCount, 12u);
    EXPECT_EQ(info.skippedCount, 0u);
    EXPECT_EQ(info.kind, FourCC("eFKT"));
    EXPECT_EQ(info.name, "Pleatwise");
    EXPECT_EQ(info.category, "kavo-Tools");
    EXPECT_EQ(info.EntryPoint(), "EffectMain");
    EXPECT_EQ(info.entryPoints.count(FourCC("8664")), 1u);
    // Stops the test if either version is absent, because the lines below dereference both.
    ASSERT_TRUE(info.piplVersion && info.specVersion);
    EXPECT_EQ(info.piplVersion->major, 2);
    EXPECT_EQ(info.piplVersion->minor, 0);
    EXPECT_EQ(info.specVersion->major, 13);
    EXPECT_EQ(info.specVersion->minor, 29);
    EXPECT_EQ(info.effectVersion, 0x00080001u);
    EXPECT_EQ(info.infoFlags, 0u);
    EXPECT_EQ(info.outFlags, 0x02000444u);
    EXPECT_EQ(info.outFlags2, 0x08009400u);
    EXPECT_EQ(info.matchName, "KAVO Pleatwise");
    EXPECT_EQ(info.reservedInfo, 0u);
}

// Windows has a ten-byte list header and little-endian words, which also reverses the codes (4D 49
// 42 38 spells "MIB8"); macOS has eight bytes and big-endian words. The data is 1 + 9 = 10 bytes,
// padded to 12: Windows records 12, macOS 10. The builder is compared with the same arrays, since
// a mistake shared by builder and parser would otherwise go unseen.
TEST(PiplReader, NamePropertyMatchesTheWorkedBytes) {
    // Vendor, key, id, length 12, then the Pascal string "Pleatwise" and two NULs.
    const std::vector<uint8_t> windows = {
        1, 0, 0, 0,    0, 0, 1, 0, 0,   0,   0x4D, 0x49, 0x42, 0x38, 0x65, 0x6D, 0x61, 0x6E, 0,
        0, 0, 0, 0x0C, 0, 0, 0, 9, 'P', 'l', 'e',  'a',  't',  'w',  'i',  's',  'e',  0,    0};
    PiplInfo info;
    std::string error;
    ASSERT_TRUE(Parse(windows, info, error)) << error;
    EXPECT_EQ(info.name, "Pleatwise");
    EXPECT_EQ(PiplBuilder(PiplLayout::kWindows).Pascal("name", "Pleatwise").Bytes(), windows);

    const std::vector<uint8_t> mac = {0,    0,    0,    0,    0,   0,   0,   1,   0x38, 0x42, 0x49, 0x4D,
                                      0x6E, 0x61, 0x6D, 0x65, 0,   0,   0,   0,   0,    0,    0,    0x0A,
                                      9,    'P',  'l',  'e',  'a', 't', 'w', 'i', 's',  'e',  0,    0};
    ASSERT_TRUE(Parse(mac, info, error)) << error;
    EXPECT_EQ(info.layout, PiplLayout::kMacOS);
    EXPECT_EQ(info.name, "Pleatwise");
    EXPECT_EQ(PiplBuilder(PiplLayout::kMacOS).Pascal("name", "Pleatwise").Bytes(), mac);
}

class PiplBothLayouts : public ::testing::TestWithParam<PiplLayout> {};

TEST_P(PiplBothLayouts, ReadsEveryEffectProperty) {
    const auto bytes =
        PiplBuilder::Effect(GetParam(), "KAVO Pleatwise", 0x00080001, 0x02000444, 0x08009400).Bytes();
    PiplInfo info;
    std::string error;
    ASSERT_TRUE(Parse(bytes, info, error)) << error;
    EXPECT_EQ(info.layout, GetParam());
    EXPECT_EQ(info.kind, FourCC("eFKT"));
    EXPECT_EQ(info.EntryPoint(), "EffectMain");
    EXPECT_EQ(info.matchName, "KAVO Pleatwise");
    EXPECT_EQ(info.effectVersion, 0x00080001u);
    EXPECT_EQ(info.outFlags, 0x02000444u);
    EXPECT_EQ(info.outFlags2, 0x08009400u);
    EXPECT_EQ(info.specVersion->major, 13);
    EXPECT_EQ(info.specVersion->minor, 29);
}

TEST_P(PiplBothLayouts, SkipsOtherVendorsAndUnknownKeys) {
    PiplBuilder b(GetParam());
    // The foreign property reuses the key "name", so vendor and key must both match. Five data
    // bytes are padded to eight, so skipping must step over the padding too or "Kept" is not
    // found.
    b.Raw("ADBE", "name", {4, 'B', 'a', 'd', '!'})
        .Raw("8BIM", "zzzz", {1, 2, 3, 4, 5})
        .Pascal("name", "Kept")
        .U16("eINF", 7);  // a two-byte info word
    PiplInfo info;
    std::string error;
    ASSERT_TRUE(Parse(b.Bytes(), info, error)) << error;
    EXPECT_EQ(info.propertyCount, 4u);
    EXPECT_EQ(info.skippedCount, 2u);
    EXPECT_EQ(info.name, "Kept");
    // On macOS the word is 00 07 followed by padding outside its length, so reading four bytes
    // there would give 0x00070000 instead of 7.
    EXPECT_EQ(info.infoFlags, 7u);
}

TEST_P(PiplBothLayouts, RejectsCountsThatDoNotFitTheBytes) {
    const PiplBuilder b = PiplBuilder::Effect(GetParam(), "M", 1, 2, 3);
    const auto good = b.Bytes();
    PiplInfo info;
    std::string error;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The last property is a 16-byte header plus 4 data bytes. Dropping 2 leaves half of its data;
    // dropping 24 removes it whole, along with the 4 bytes of match name data before it. Seven
    // bytes fall short of either list header, 10 on Windows and 8 on macOS.
    std::vector<Case> cases = {
        {"one property more than present", b.Bytes(+1)},
        {"a billion properties", b.Bytes(1000000000)},
        {"one property fewer: the last one is trailing garbage", b.Bytes(-1)},
        {"cut inside the last property's data", std::vector<uint8_t>(good.begin(), good.end() - 2)},
        {"cut by 24 bytes, into an earlier property", std::vector<uint8_t>(good.begin(), good.end() - 24)},
        {"cut inside the list header", std::vector<uint8_t>(good.begin(), good.begin() + 7)},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(Parse(c.bytes, info, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::vector<uint8_t> padded = good;
    padded.insert(padded.end(), 8, 0);
    EXPECT_TRUE(Parse(padded, info, error)) << "zero padding after the list: " << error;
}

TEST_P(PiplBothLayouts, RejectsPropertiesLongerThanTheList) {
    auto bytes = PiplBuilder(GetParam()).Pascal("name", "Abc").Bytes();
    // "Abc" and its length byte fill four bytes exactly, so there is no padding to allow for.
    const size_t lengthAt = bytes.size() - 4 - 4;  // the length word just before the data
    // Changes the low byte of the length word, first on Windows and last on macOS, so the property
    // claims 240 bytes where 4 remain.
    if (GetParam() == PiplLayout::kWindows) {
        bytes[lengthAt] = 0xF0;
    } else {
        bytes[lengthAt + 3] = 0xF0;
    }
    PiplInfo info;
    std::string error;
    EXPECT_FALSE(Parse(bytes, info, error));
    EXPECT_NE(error.find("truncated"), std::string::npos) << error;

    // A Pascal length byte pointing past its property is malformed, not read.
    auto pascal = PiplBuilder(GetParam()).Raw("8BIM", "eMNA", {200, 'x', 'y', 'z'}).Bytes();
    EXPECT_FALSE(Parse(pascal, info, error));
    // Four letters fill the property exactly, so no padding zero can serve as the terminator.
    auto cstring = PiplBuilder(GetParam()).Raw("8BIM", "8664", {'E', 'f', 'f', 'x'}).Bytes();
    EXPECT_FALSE(Parse(cstring, info, error));
}

INSTANTIATE_TEST_SUITE_P(Layouts, PiplBothLayouts,
                         ::testing::Values(PiplLayout::kWindows, PiplLayout::kMacOS),
                         [](const auto& p) { return p.param == PiplLayout::kWindows ? "Windows" : "MacOS"; });

TEST(PiplReader, ReadsAListInsideAResourceFile) {
    const auto list = PiplBuilder::Effect(PiplLayout::kMacOS, "KAVO Pleatwise", 0x00080001, 1, 2).Bytes();
    std::vector<uint8_t> file(256, 0);
    // Writes big-endian and does not grow the vector, so the file must be resized to 260 bytes
    // before the length at 256 is put.
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
    };
    // The resource data is a four-byte length followed by the list, and dataLength counts both;
    // the map offset follows from it.
    const uint32_t dataLength = uint32_t(4 + list.size());
    put(0, 256);
    put(4, 256 + dataLength);
    put(8, dataLength);
    put(12, 50);
    file.resize(256 + 4);
    put(256, uint32_t(list.size()));
    file.insert(file.end(), list.begin(), list.end());
    file.resize(file.size() + 50, 0);  // the map; not read
    PiplInfo info;
    std::string error;
    ASSERT_TRUE(Parse(file, info, error)) << error;
    EXPECT_EQ(info.matchName, "KAVO Pleatwise");

    // Only the 50 map bytes follow the list, so a length 100 too large runs past the end of the
    // file.
    put(256, uint32_t(list.size() + 100));
    EXPECT_FALSE(Parse(file, info, error));
}

TEST(PiplReader, RejectsWhatIsNoPiplAtAll) {
    PiplInfo info;
    std::string error;
    EXPECT_FALSE(Parse({}, info, error));
    EXPECT_FALSE(Parse({'P', 'N', 'G', ' ', 1, 2, 3, 4, 5, 6}, info, error));
    // Starts with the same 1, 0 as a Windows list, so the refusal has to come from the word after
    // it.
    EXPECT_FALSE(Parse({1, 0, 5, 0, 0, 0, 0, 0, 0, 0}, info, error)) << "list version 5";
    EXPECT_FALSE(refhost::ReadPiplFile("/nonexistent/Pleatwise.pipl", info, error));
}

}  // namespace
