// The PiPL generator's byte layouts, and the generated module PiPL against what global
// setup returns.
#include "pipl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/version.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The worked example of the Name property "Pleatwise", Windows layout.
const Bytes kNameWindows = {0x4D, 0x49, 0x42, 0x38, 0x65, 0x6D, 0x61, 0x6E, 0x00, 0x00,
                            0x00, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x09, 0x50, 0x6C, 0x65,
                            0x61, 0x74, 0x77, 0x69, 0x73, 0x65, 0x00, 0x00};
// The same property, macOS layout: big-endian, natural codes, unpadded length.
const Bytes kNameMac = {0x38, 0x42, 0x49, 0x4D, 0x6E, 0x61, 0x6D, 0x65, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x00, 0x0A, 0x09, 0x50, 0x6C, 0x65, 0x61, 0x74, 0x77, 0x69, 0x73, 0x65, 0x00, 0x00};

// Binary mode keeps line-end translation from altering the PiPL bytes. A file that cannot be
// opened gives an empty string, so callers have to test for that or let the parser reject it.
std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the parser and the encoder in one step. The checks are EXPECT because ASSERT needs a void
// function; after a failure the bytes produced so far are still returned, and the test is already
// marked as failed.
Bytes Encode(const std::string& description, PiplLayout layout, PiplMacArch arch = PiplMacArch::X86_64) {
    std::vector<PiplProperty> props;
    std::string error;
    EXPECT_TRUE(ParsePiplDescription(description, props, error)) << error;
    Bytes out;
    EXPECT_TRUE(EncodePipl(props, layout, arch, out, error)) << error;
    return out;
}

// Each byte is widened to uint32_t before shifting, since a byte of 0x80 or more shifted by 24
// would not fit in a signed int. The bytes 01 00 08 00 read as 0x00080001. The caller must make
// sure four bytes exist at `at`.
uint32_t LE32(const Bytes& b, std::size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
// The macOS counterpart, highest byte first: 00 00 01 00 reads as 256.
uint32_t BE32(const Bytes& b, std::size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}

// One property of a Windows list, read the way a host reads it.
struct ReadProperty {
    std::string key;  // as the characters of the code, e.g. "eGLO"
    Bytes data;       // padded data
};

// Parses a Windows property list; fails the test on any structural fault.
std::vector<ReadProperty> ReadWindowsList(const Bytes& b) {
    std::vector<ReadProperty> props;
    // The Windows list opens with 10 bytes: a 16-bit 1, a 32-bit zero and a 32-bit property count.
    // EXPECT does not stop the function, so the explicit return on the next line keeps the reads
    // below inside the buffer.
    EXPECT_GE(b.size(), 10u);
    if (b.size() < 10) return props;
    EXPECT_EQ(b[0] | b[1] << 8, 1);
    EXPECT_EQ(LE32(b, 2), 0u);
    const uint32_t count = LE32(b, 6);
    std::size_t at = 10;
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_LE(at + 16, b.size()) << "property " << i << " truncated";
        // The 16 bytes are signature, key, id and length, four bytes each. Leaving the loop here
        // avoids reading a header that runs past the end, even if the count claims more
        // properties.
        if (at + 16 > b.size()) break;
        // Windows stores the four-character signature 8BIM as a little-endian number, which
        // reverses its characters.
        EXPECT_EQ(std::string(b.begin() + at, b.begin() + at + 4), "MIB8");
        ReadProperty p;
        // The key is reversed in the same way, so reading offsets 7 down to 4 turns the stored
        // OLGe back into eGLO.
        for (int k = 3; k >= 0; --k) p.key += static_cast<char>(b[at + 4 + k]);
        EXPECT_EQ(LE32(b, at + 8), 0u);
        const uint32_t length = LE32(b, at + 12);
        EXPECT_EQ(length % 4, 0u) << p.key << ": Windows lengths are padded";
        EXPECT_LE(at + 16 + length, b.size());
        // A length reaching beyond the buffer ends the walk before the data is copied; the
        // properties read so far are still returned.
        if (at + 16 + length > b.size()) break;
        p.data.assign(b.begin() + at + 16, b.begin() + at + 16 + length);
        props.push_back(p);
        // The stored length already includes the padding, so no extra rounding is needed to reach
        // the next header.
        at += 16 + length;
    }
    EXPECT_EQ(at, b.size()) << "no bytes after the last property";
    return props;
}

TEST(PiplEncoding, NamePropertyMatchesTheWorkedExampleInBothLayouts) {
    const Bytes win = Encode("Name \"Pleatwise\"\n", PiplLayout::Windows);
    ASSERT_EQ(win.size(), 10 + kNameWindows.size());
    // A 16-bit 1, a 32-bit zero, then the count 1 in little-endian order.
    EXPECT_EQ(Bytes(win.begin(), win.begin() + 10), (Bytes{1, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(Bytes(win.begin() + 10, win.end()), kNameWindows);

    const Bytes mac = Encode("Name \"Pleatwise\"\n", PiplLayout::MacOS);
    // The macOS header is two bytes shorter than the Windows one: it has no leading 16-bit field,
    // just a 32-bit zero and a big-endian count.
    ASSERT_EQ(mac.size(), 8 + kNameMac.size());
    EXPECT_EQ(Bytes(mac.begin(), mac.begin() + 8), (Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(Bytes(mac.begin() + 8, mac.end()), kNameMac);
}

TEST(PiplEncoding, ValueKindsInTheWindowsLayout) {
    // The expected bytes follow the value kind. Four-character codes are reversed. A major.minor
    // version becomes two 16-bit numbers, major first, so 13.29 is 0D 00 1D 00. The entry point is
    // zero-terminated text, 11 bytes padded to 12, whereas Category and the match name start with
    // a length byte. An empty name is therefore one zero byte padded to four.
    struct Case {
        const char* line;
        Bytes data;
    } cases[] = {
        {"Kind eFKT", {'T', 'K', 'F', 'e'}},
        {"CodeWin64X86 \"EffectMain\"", {'E', 'f', 'f', 'e', 'c', 't', 'M', 'a', 'i', 'n', 0, 0}},
        {"AE_Effect_Spec_Version 13.29", {0x0D, 0x00, 0x1D, 0x00}},
        {"AE_PiPL_Version 2.0", {0x02, 0x00, 0x00, 0x00}},
        {"AE_Effect_Version 0x00080001", {0x01, 0x00, 0x08, 0x00}},
        {"AE_Effect_Info_Flags 0", {0, 0, 0, 0}},
        {"AE_Reserved_Info 7", {7, 0, 0, 0}},
        {"Category \"abc\"", {3, 'a', 'b', 'c'}},  // exactly four: no padding word
        {"AE_Effect_Match_Name \"\"", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<ReadProperty> props = ReadWindowsList(Encode(c.line, PiplLayout::Windows));
        ASSERT_EQ(props.size(), 1u);
        EXPECT_EQ(props[0].data, c.data);
    }
}

TEST(PiplEncoding, MacEntryPointIsThePascalCodeOfTheArchitecture) {
    for (auto [arch, key] : {std::pair{PiplMacArch::X86_64, "mi64"}, std::pair{PiplMacArch::Arm64, "ma64"}}) {
        const Bytes mac = Encode("CodeWin64X86 \"EffectMain\"", PiplLayout::MacOS, arch);
        // List header 8, property header 16, then a length byte and ten characters padded from 11
        // to 12.
        ASSERT_EQ(mac.size(), 8u + 16u + 12u);
        // With the property starting at byte 8, its key is at 12, its length at 20 and its data at
        // 24.
        EXPECT_EQ(std::string(mac.begin() + 12, mac.begin() + 16), key);
        // macOS records 11 although 12 bytes are occupied, so a reader has to round the length up
        // to find the next property.
        EXPECT_EQ(BE32(mac, 20), 11u) << "unpadded length";
        EXPECT_EQ(mac[24], 10);
        EXPECT_EQ(std::string(mac.begin() + 25, mac.begin() + 35), "EffectMain");
        EXPECT_EQ(mac[35], 0) << "padding";
    }
}

TEST(PiplEncoding, UniversalBundleNamesTheEntryPointForBothProcessors) {
    const Bytes mac = Encode("Name \"Pleatwise\"\nCodeWin64X86 \"EffectMain\"\nAE_Reserved_Info 0",
                             PiplLayout::MacOS, PiplMacArch::Universal);
    // Name (16 + 12), then the entry point under mi64 and under ma64 (16 + 12 each), then
    // the last property (16 + 4): the one description line became two properties.
    ASSERT_EQ(mac.size(), 8u + 28u + 28u + 28u + 20u);
    // Three description lines give four properties, and the header count must include the extra
    // one or a host would miss the last property.
    EXPECT_EQ(BE32(mac, 4), 4u) << "count";
    // The first entry point starts after the list header and Name, 8 + 28 = 36, and the second
    // another 28 bytes on, at 64.
    for (auto [at, key] : {std::pair{36, "mi64"}, std::pair{64, "ma64"}}) {
        EXPECT_EQ(std::string(mac.begin() + at + 4, mac.begin() + at + 8), key);
        EXPECT_EQ(BE32(mac, size_t(at) + 12), 11u) << "unpadded length";
        EXPECT_EQ(std::string(mac.begin() + at + 17, mac.begin() + at + 27), "EffectMain");
    }
    // The last property starts at 64 + 28 = 92, so its key is at 96. Finding it there shows that
    // the original order was kept around the doubled entry point.
    EXPECT_EQ(std::string(mac.begin() + 96, mac.begin() + 100), "aeFL");
    // Windows has one entry point whatever the macOS processors.
    EXPECT_EQ(Encode("CodeWin64X86 \"EffectMain\"", PiplLayout::Windows, PiplMacArch::Universal),
              Encode("CodeWin64X86 \"EffectMain\"", PiplLayout::Windows));
}

TEST(PiplEncoding, ResourceFileWrapsOnePiplResource) {
    const Bytes pipl = Encode("Name \"Pleatwise\"", PiplLayout::MacOS);
    const Bytes file = WrapPiplResourceFile(pipl);
    // The file is a 256-byte header area, a 4-byte resource length, the PiPL itself and a 50-byte
    // resource map.
    ASSERT_EQ(file.size(), 256 + 4 + pipl.size() + 50);
    // The header holds four big-endian numbers: data offset, map offset, data length and map
    // length. The data length is 4 more than the PiPL, because the resource's own length field
    // belongs to the data.
    EXPECT_EQ(BE32(file, 0), 256u);
    EXPECT_EQ(BE32(file, 4), 256u + 4u + pipl.size());
    EXPECT_EQ(BE32(file, 8), 4u + pipl.size());
    EXPECT_EQ(BE32(file, 12), 50u);
    EXPECT_EQ(BE32(file, 256), pipl.size());
    EXPECT_EQ(Bytes(file.begin() + 260, file.begin() + 260 + pipl.size()), pipl);

    const std::size_t map = 256 + 4 + pipl.size();
    // The map begins with a repeat of the 16-byte file header.
    EXPECT_EQ(Bytes(file.begin() + map, file.begin() + map + 16), Bytes(file.begin(), file.begin() + 16));
    // Both offsets count from the start of the map. The name list offset equals the map's 50-byte
    // length, so the name list is empty.
    EXPECT_EQ(file[map + 24] << 8 | file[map + 25], 28) << "type list offset";
    EXPECT_EQ(file[map + 26] << 8 | file[map + 27], 50) << "name list offset";
    // The resource map stores counts less one, so 0 stands for a single type.
    EXPECT_EQ(file[map + 28] << 8 | file[map + 29], 0) << "one type";
    EXPECT_EQ(std::string(file.begin() + map + 30, file.begin() + map + 34), "PiPL");
    // This offset counts from the type list: 28 + 10 = 38, exactly where the resource id is read
    // next.
    EXPECT_EQ(file[map + 36] << 8 | file[map + 37], 10) << "reference list offset";
    EXPECT_EQ(file[map + 38] << 8 | file[map + 39], 16000) << "resource id";
    // All ones, or -1, in the name offset marks a resource without a name.
    EXPECT_EQ(file[map + 40] << 8 | file[map + 41], 0xFFFF) << "no name";
}

TEST(PiplDescription, RejectsMalformedLinesNamingTheLine) {
    // The message is a fragment to search for, so the rest of the wording may change. The numeric
    // cases sit just outside their fields: 70000 does not fit in the 16-bit half of a version, and
    // 0x100000000 is one more than the largest 32-bit value.
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"Name \"Pleatwise\"\nColour \"red\"\n", "line 2"},
        {"Name Pleatwise\n", "quoted"},
        {"Name \"a\"b\"\n", "quote"},
        {"Kind eFK\n", "four-character"},
        {"AE_PiPL_Version 2\n", "major.minor"},
        {"AE_PiPL_Version 70000.1\n", "major.minor"},
        {"AE_Effect_Version 0x100000000\n", "32-bit"},
        {"AE_Effect_Version -1\n", "32-bit"},
        {"# nothing but a comment\n", "no property"},
    };
    for (const Case& c : cases) {
        std::vector<PiplProperty> props;
        std::string error;
        EXPECT_FALSE(ParsePiplDescription(c.text, props, error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(PiplEncoding, PascalStringLongerThan255IsAnError) {
    std::vector<PiplProperty> props;
    std::string error;
    // Parsing must accept 256 characters, because the limit belongs to the encoded form and not to
    // the description syntax.
    ASSERT_TRUE(ParsePiplDescription("Name \"" + std::string(256, 'x') + "\"", props, error));
    Bytes out;
    // A Pascal string keeps its length in one byte, which can count no further than 255.
    EXPECT_FALSE(EncodePipl(props, PiplLayout::Windows, PiplMacArch::X86_64, out, error));
    EXPECT_NE(error.find("255"), std::string::npos);
}

// The module's own PiPL, as the build generated it from the description.
TEST(ModulePipl, GeneratedFileListsTheTwelvePropertiesWithSetupsFlags) {
    const std::string raw = ReadFile(PLEATWISE_PIPL_FILE);
    ASSERT_FALSE(raw.empty()) << PLEATWISE_PIPL_FILE;
    // Converts each char to an unsigned byte, so values above 0x7F compare correctly with the
    // expected lists.
    const Bytes file(raw.begin(), raw.end());
    const std::vector<ReadProperty> props = ReadWindowsList(file);
    // Fatal on mismatch, since the checks below index all twelve entries.
    ASSERT_EQ(props.size(), 12u);

    const char* keys[] = {"kind", "name", "catg", "8664", "ePVR", "eSVR",
                          "eVER", "eINF", "eGLO", "eGL2", "eMNA", "aeFL"};
    // Order matters as well as presence: the Name comparison below relies on a 20-byte kind
    // property coming first, which puts Name at 10 + 20 = 30.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(props[i].key, keys[i]) << i;

    // The Name property, header and all, is exactly the worked example.
    EXPECT_EQ(Bytes(file.begin() + 10 + 16 + 4, file.begin() + 10 + 16 + 4 + 28), kNameWindows);

    EXPECT_EQ(props[0].data, (Bytes{'T', 'K', 'F', 'e'}));
    EXPECT_EQ(props[2].data, (Bytes{10, 'k', 'a', 'v', 'o', '-', 'T', 'o', 'o', 'l', 's', 0}));
    EXPECT_EQ(props[3].data, (Bytes{'E', 'f', 'f', 'e', 'c', 't', 'M', 'a', 'i', 'n', 0, 0}));
    EXPECT_EQ(props[4].data, (Bytes{2, 0, 0, 0}));
    EXPECT_EQ(props[5].data, (Bytes{13, 0, 29, 0}));
    // The version and both flag words are compared with the constants from host/version.h, so a
    // description that drifts from the code fails here.
    EXPECT_EQ(LE32(props[6].data, 0), kEffectVersion);
    EXPECT_EQ(LE32(props[7].data, 0), 0u);
    EXPECT_EQ(LE32(props[8].data, 0), static_cast<uint32_t>(kGlobalOutFlags));
    EXPECT_EQ(LE32(props[9].data, 0), static_cast<uint32_t>(kGlobalOutFlags2));
    const std::string match(props[10].data.begin(), props[10].data.end());
    // The explicit length 16 keeps the final zero, which a plain literal would lose: one length
    // byte, 14 characters and one byte of padding. The hex escape ends after 0E because K is not a
    // hex digit.
    EXPECT_EQ(match, std::string("\x0EKAVO Pleatwise\0", 16));
    EXPECT_EQ(LE32(props[11].data, 0), 0u);
}

TEST(ModulePipl, DescriptionCarriesGlobalSetupsVersionAndFlags) {
    std::vector<PiplProperty> props;
    std::string error;
    // Reads the description and not the generated file, so a mismatch can be traced to the text or
    // to the generator. An unreadable file arrives as empty text and fails here.
    ASSERT_TRUE(ParsePiplDescription(ReadFile(PLEATWISE_PIPL_DESCRIPTION), props, error)) << error;
    int seen = 0;
    for (const PiplProperty& p : props) {
        // Left unset on purpose: each branch either assigns it or moves on to the next property
        // before it is read.
        uint32_t want;
        if (p.name == "AE_Effect_Version") {
            want = kEffectVersion;
        } else if (p.name == "AE_Effect_Global_OutFlags") {
            want = static_cast<uint32_t>(kGlobalOutFlags);
        } else if (p.name == "AE_Effect_Global_OutFlags_2") {
            want = static_cast<uint32_t>(kGlobalOutFlags2);
        } else {
            continue;
        }
        EXPECT_EQ(p.number, want) << p.name;
        ++seen;
    }
    // Without this count, a renamed or missing property would skip its comparison and the test
    // would still pass.
    EXPECT_EQ(seen, 3);
}

}  // namespace
