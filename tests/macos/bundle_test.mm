// The built Pleatwise.plugin: its layout, Info.plist and PkgInfo, the PiPL resource file
// against the description it was made from, and what the executable exports.
#include "bundle.h"

#include <Foundation/Foundation.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "pipl.h"
#include "pipl_reader.h"

namespace fs = std::filesystem;

namespace {

const fs::path kBundle = PLEATWISE_BUNDLE_DIR;

std::vector<uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b.at(at)) << 24 | uint32_t(b.at(at + 1)) << 16 | uint32_t(b.at(at + 2)) << 8 |
           b.at(at + 3);
}

uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) << 8 | b.at(at + 1));
}

std::string Name(const char* pattern, int n) {
    char name[64];
    std::snprintf(name, sizeof name, pattern, n);
    return name;
}

TEST(BuiltBundle, HoldsTheExecutablePiplResourceAndFortyFivePicturesAndNothingElse) {
    std::set<std::string> want = {"Contents/Info.plist", "Contents/PkgInfo", "Contents/MacOS/Pleatwise",
                                  "Contents/Resources/Pleatwise.rsrc", "Contents/Resources/paper.jpg"};
    for (int n = 0; n <= 7; ++n) {
        want.insert("Contents/Resources/RectSequence/" + Name("KAVO_Rect_%03d.png", n));
        want.insert("Contents/Resources/RectSequence/" + Name("KAVO_Rect_M_%03d.png", n));
    }
    for (int n = 1; n <= 14; ++n) {
        want.insert("Contents/Resources/RectSequence-2/" + Name("KAVO-2_Rect_%04d.png", n));
        want.insert("Contents/Resources/RectSequence-2/" + Name("KAVO-2_Rect_M_%04d.png", n));
    }
    ASSERT_EQ(want.size(), 5u + 44u);
    std::set<std::string> got;
    for (const auto& entry : fs::recursive_directory_iterator(kBundle)) {
        if (entry.is_regular_file()) got.insert(fs::relative(entry.path(), kBundle).string());
    }
    EXPECT_EQ(got, want);
}

TEST(BuiltBundle, InfoPlistAndPkgInfoSayWhatHostAndLookupNeed) {
    NSAutoreleasePool* pool = [[NSAutoreleasePool alloc] init];
    const fs::path plist = kBundle / "Contents" / "Info.plist";
    NSDictionary* info =
        [NSDictionary dictionaryWithContentsOfFile:[NSString stringWithUTF8String:plist.c_str()]];
    ASSERT_NE(info, nil) << "Foundation cannot read " << plist;
    const auto value = [info](const char* key) -> std::string {
        id v = [info objectForKey:[NSString stringWithUTF8String:key]];
        return [v isKindOfClass:[NSString class]] ? std::string([(NSString*)v UTF8String])
                                                  : std::string("(missing)");
    };
    EXPECT_EQ(value("CFBundlePackageType"), "eFKT");
    EXPECT_EQ(value("CFBundleSignature"), "FXTC");
    EXPECT_EQ(value("CFBundleExecutable"), "Pleatwise");
    EXPECT_EQ(value("CFBundleShortVersionString"), "1.0.0");
    // The identifier the lookup code asks for; reverse-domain, ending in the product name.
    const std::string identifier = value("CFBundleIdentifier");
    EXPECT_EQ(identifier, PLEATWISE_BUNDLE_IDENTIFIER);
    EXPECT_GE(std::count(identifier.begin(), identifier.end(), '.'), 2);
    EXPECT_EQ(identifier.substr(identifier.rfind('.') + 1), "Pleatwise");

    // The host's own reader finds the same string values as Foundation.
    std::map<std::string, std::string> keys;
    std::string error;
    ASSERT_TRUE(refhost::ParseInfoPlist(ReadText(plist), keys, error)) << error;
    EXPECT_EQ(keys.size(), [info count]);
    for (const auto& [key, text] : keys) EXPECT_EQ(text, value(key.c_str())) << key;

    EXPECT_EQ(ReadText(kBundle / "Contents" / "PkgInfo"),
              value("CFBundlePackageType") + value("CFBundleSignature"));
    [pool release];
}

TEST(BuiltBundle, ResourceFileHoldsOnePiplInTheClassicLayout) {
    const std::vector<uint8_t> file = ReadBytes(kBundle / "Contents" / "Resources" / "Pleatwise.rsrc");
    ASSERT_GE(file.size(), 256u + 4u + 50u);
    const uint32_t dataOffset = U32(file, 0), mapOffset = U32(file, 4), dataLength = U32(file, 8),
                   mapLength = U32(file, 12);
    EXPECT_EQ(dataOffset, 256u);
    EXPECT_EQ(mapLength, 50u);
    EXPECT_EQ(mapOffset, dataOffset + dataLength);
    EXPECT_EQ(file.size(), size_t(mapOffset) + mapLength);
    for (size_t i = 16; i < 256; ++i) ASSERT_EQ(file[i], 0) << "header padding at " << i;
    EXPECT_EQ(U32(file, 256), dataLength - 4) << "the one resource fills the data";

    const size_t map = mapOffset;
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(file[map + i], file[i]) << "the map starts with a copy of the header";
    EXPECT_EQ(U16(file, map + 24), 28) << "type list offset";
    EXPECT_EQ(U16(file, map + 26), 50) << "name list offset: empty, at the end";
    EXPECT_EQ(U16(file, map + 28), 0) << "one type";
    EXPECT_EQ(U32(file, map + 30), refhost::FourCC("PiPL"));
    EXPECT_EQ(U16(file, map + 34), 0) << "one resource of it";
    EXPECT_EQ(U16(file, map + 36), 10) << "its reference list";
    EXPECT_EQ(U16(file, map + 38), 16000);
    EXPECT_EQ(U16(file, map + 40), 0xFFFF) << "no name";
    EXPECT_EQ(file[map + 42], 0) << "attributes";
    EXPECT_EQ(file[map + 43] | file[map + 44] | file[map + 45], 0) << "data offset";
}

TEST(BuiltBundle, PiplRoundTripsTheDescriptionInTheMacosLayout) {
    std::vector<PiplProperty> described;
    std::string error;
    ASSERT_TRUE(ParsePiplDescription(ReadText(PLEATWISE_PIPL_DESCRIPTION), described, error)) << error;
    const std::vector<uint8_t> file = ReadBytes(kBundle / "Contents" / "Resources" / "Pleatwise.rsrc");
    const std::vector<uint8_t> list(file.begin() + 260, file.begin() + 260 + U32(file, 256));
    // The bundle is for both processors: the one entry point is listed under each.
    std::vector<PiplProperty> expected;
    for (const PiplProperty& p : described) {
        if (p.key != PiplCode("8664")) {
            expected.push_back(p);
            continue;
        }
        for (uint32_t key : {PiplCode("mi64"), PiplCode("ma64")}) {
            expected.push_back(p);
            expected.back().key = key;
        }
    }

    // Big-endian, no leading word: version 0, count, then every property in order with
    // its exact length and the data padded to 4 bytes.
    EXPECT_EQ(U32(list, 0), 0u);
    ASSERT_EQ(U32(list, 4), expected.size());
    size_t at = 8;
    for (const PiplProperty& p : expected) {
        SCOPED_TRACE(p.name);
        std::vector<uint8_t> data;
        const uint32_t key = p.key;  // the entry point is a Pascal string under either code
        switch (p.kind) {
            case PiplValueKind::PascalString:
            case PiplValueKind::CString:
                data.push_back(static_cast<uint8_t>(p.text.size()));
                data.insert(data.end(), p.text.begin(), p.text.end());
                break;
            case PiplValueKind::Code:
            case PiplValueKind::U32:
                for (int shift : {24, 16, 8, 0}) data.push_back(static_cast<uint8_t>(p.number >> shift));
                break;
            case PiplValueKind::Version:
                data = {static_cast<uint8_t>(p.major >> 8), static_cast<uint8_t>(p.major),
                        static_cast<uint8_t>(p.minor >> 8), static_cast<uint8_t>(p.minor)};
                break;
        }
        ASSERT_LE(at + 16, list.size());
        EXPECT_EQ(U32(list, at), PiplCode("8BIM"));
        EXPECT_EQ(U32(list, at + 4), key);
        EXPECT_EQ(U32(list, at + 8), 0u);
        ASSERT_EQ(U32(list, at + 12), data.size()) << "the unpadded length";
        EXPECT_EQ(std::vector<uint8_t>(list.begin() + long(at) + 16,
                                       list.begin() + long(at) + 16 + long(data.size())),
                  data);
        const size_t padded = (data.size() + 3) / 4 * 4;
        for (size_t i = data.size(); i < padded; ++i) EXPECT_EQ(list.at(at + 16 + i), 0) << "padding";
        at += 16 + padded;
    }
    EXPECT_EQ(at, list.size());

    // And the host's reader takes it as a macOS list with the entry point under that code.
    refhost::PiplInfo info;
    ASSERT_TRUE(refhost::ParsePipl(file.data(), file.size(), info, error)) << error;
    EXPECT_EQ(info.layout, refhost::PiplLayout::kMacOS);
    EXPECT_EQ(info.propertyCount, expected.size());
    EXPECT_EQ(info.skippedCount, 0u);
    ASSERT_EQ(info.entryPoints.size(), 2u);
    EXPECT_EQ(info.entryPoints.at(refhost::FourCC("mi64")), "EffectMain");
    EXPECT_EQ(info.entryPoints.at(refhost::FourCC("ma64")), "EffectMain");
    EXPECT_EQ(info.EntryPoint(), "EffectMain");
    EXPECT_EQ(info.name, "Pleatwise");
    EXPECT_EQ(info.category, "kavo-Tools");
    EXPECT_EQ(info.matchName, "KAVO Pleatwise");
    EXPECT_EQ(info.kind, refhost::FourCC("eFKT"));
    EXPECT_EQ(info.effectVersion, 0x00080001u);
    EXPECT_EQ(info.outFlags, 0x02000444u);
    EXPECT_EQ(info.outFlags2, 0x08009400u);
}

TEST(BuiltBundle, ExecutableExportsEffectMainOnly) {
    const fs::path executable = kBundle / "Contents" / "MacOS" / "Pleatwise";
    void* module = dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    EXPECT_NE(dlsym(module, "EffectMain"), nullptr);
    // The decoder, the lookup and the stand-in stay inside.
    for (const char* hidden : {"_Z17DecodeCachedImagePKvmP11CachedImage", "_Z9LoadAssetPKcS0_P11CachedImage",
                               "CGImageSourceCreateWithData", "CGContextDrawImage"}) {
        EXPECT_EQ(dlsym(module, hidden), nullptr) << hidden;
    }
    dlclose(module);
}

}  // namespace
