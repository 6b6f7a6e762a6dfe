/*
 * Produces the inputs the host tests run on: PiPL bytes, temporary files, drawn layers and ready
 * host options. The builder's typed methods encode their value in the chosen layout and hand it to
 * Raw, which appends one property to the body and counts it; Bytes then puts the list header in
 * front. FakeEffectOptions ties the pieces together: it builds a PiPL, writes it to the running
 * test's own folder and points the host at that file.
 */
#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace refhost_test {

using refhost::PiplLayout;

// The layout decides the byte order: 12 becomes 0C 00 00 00 on Windows and 00 00 00 0C on macOS.
void PiplBuilder::Put32(std::vector<uint8_t>& out, uint32_t v) const {
    for (int i = 0; i < 4; ++i) {
        const int shift = layout_ == PiplLayout::kMacOS ? 24 - 8 * i : 8 * i;
        out.push_back(uint8_t(v >> shift));
    }
}

// A code goes out as a 32-bit word, so on Windows its letters appear in reverse.
void PiplBuilder::PutCode(std::vector<uint8_t>& out, const char (&code)[5]) const {
    Put32(out, refhost::FourCC(code));
}

// Writes vendor, key, a zero id, the length and the data, in that order. The data is filled with
// zeros to a multiple of four in both layouts, so that the next property starts aligned: 5 bytes
// take 8, 4 stay 4, none stay none.
PiplBuilder& PiplBuilder::Raw(const char (&vendor)[5], const char (&key)[5],
                              const std::vector<uint8_t>& data) {
    const uint32_t padded = uint32_t((data.size() + 3) & ~size_t(3));
    PutCode(body_, vendor);
    PutCode(body_, key);
    Put32(body_, 0);
    // Windows stores the padded length, macOS the exact one.
    Put32(body_, layout_ == PiplLayout::kWindows ? padded : uint32_t(data.size()));
    body_.insert(body_.end(), data.begin(), data.end());
    body_.resize(body_.size() + (padded - data.size()), 0);
    ++count_;
    return *this;
}

PiplBuilder& PiplBuilder::Code(const char (&key)[5], const char (&code)[5]) {
    std::vector<uint8_t> d;
    PutCode(d, code);
    return Raw("8BIM", key, d);
}

// The text may have at most 255 bytes, since its length is kept in a single byte.
PiplBuilder& PiplBuilder::Pascal(const char (&key)[5], const std::string& text) {
    std::vector<uint8_t> d{uint8_t(text.size())};
    d.insert(d.end(), text.begin(), text.end());
    return Raw("8BIM", key, d);
}

// The terminator is part of the data: "EffectMain" gives 11 bytes, padded to 12.
PiplBuilder& PiplBuilder::CString(const char (&key)[5], const std::string& text) {
    std::vector<uint8_t> d(text.begin(), text.end());
    d.push_back(0);
    return Raw("8BIM", key, d);
}

PiplBuilder& PiplBuilder::U32(const char (&key)[5], uint32_t value) {
    std::vector<uint8_t> d;
    Put32(d, value);
    return Raw("8BIM", key, d);
}

PiplBuilder& PiplBuilder::U16(const char (&key)[5], uint16_t value) {
    std::vector<uint8_t> d;
    if (layout_ == PiplLayout::kMacOS) {
        d = {uint8_t(value >> 8), uint8_t(value)};
    } else {
        d = {uint8_t(value), uint8_t(value >> 8)};
    }
    return Raw("8BIM", key, d);
}

// Each half is written on its own, so major comes first in both layouts: 13, 29 is 0D 00 1D 00 on
// Windows and 00 0D 00 1D on macOS. Packing both into one word for Put32 would swap them on one of
// the two.
PiplBuilder& PiplBuilder::Pair(const char (&key)[5], uint16_t major, uint16_t minor) {
    std::vector<uint8_t> d;
    for (uint16_t v : {major, minor}) {
        if (layout_ == PiplLayout::kMacOS) {
            d.push_back(uint8_t(v >> 8));
            d.push_back(uint8_t(v));
        } else {
            d.push_back(uint8_t(v));
            d.push_back(uint8_t(v >> 8));
        }
    }
    return Raw("8BIM", key, d);
}

// Leaves the builder unchanged, so one builder can yield a good list and several with a wrong
// count.
std::vector<uint8_t> PiplBuilder::Bytes(int countDelta) const {
    std::vector<uint8_t> out;
    if (layout_ == PiplLayout::kWindows) out = {1, 0};
    Put32(out, 0);
    // The sum is signed, so a delta of -1 turns 12 into 11; the body keeps all its properties
    // whatever count is declared.
    Put32(out, uint32_t(int64_t(count_) + countDelta));
    out.insert(out.end(), body_.begin(), body_.end());
    return out;
}

PiplBuilder PiplBuilder::Effect(PiplLayout layout, const std::string& matchName, uint32_t version,
                                uint32_t flags, uint32_t flags2, const std::string& entry) {
    PiplBuilder b(layout);
    b.Code("kind", "eFKT").Pascal("name", "Fake").Pascal("catg", "Tests");
    // The entry point differs in both key and string form between the layouts.
    if (layout == PiplLayout::kWindows) {
        b.CString("8664", entry);
    } else {
        b.Pascal("mi64", entry);
    }
    // The order matters to tests that cut bytes off the end: they count on a four-byte value
    // coming last, after the match name.
    b.Pair("ePVR", 2, 0)
        .Pair("eSVR", 13, 29)
        .U32("eVER", version)
        .U32("eINF", 0)
        .U32("eGLO", flags)
        .U32("eGL2", flags2)
        .Pascal("eMNA", matchName)
        .U32("aeFL", 0);
    return b;
}

std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    // This is null when no test is running, hence the fallback names below.
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps apart the same test run at once from several build trees.
    std::string folder = std::string(info ? info->test_suite_name() : "suite") + "." +
                         (info ? info->name() : "test") + "." + std::to_string(getpid());
    // Parameterised tests have slashes in their names, which would otherwise create nested
    // folders.
    std::replace(folder.begin(), folder.end(), '/', '_');
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "refhost_tests" / folder;
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / name;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is returned. A second call with the same name in one test replaces the file.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path.string();
}

refhost::LayerProvider DrawLayer(Pattern pattern) {
    return [pattern](A_long time, refhost::HostWorld& world, std::string&) {
        for (int y = 0; y < world.Height(); ++y) {
            for (int x = 0; x < world.Width(); ++x) {
                const Colour c = pattern(x, y, time);
                // Premultiplies before scaling. The integer depths truncate: red 1 at alpha 0.5
                // gives 127 at 8 bits and 16384 at 16. Patterns must keep to 0 to 1, or the
                // conversions overflow.
                const float r = c.r * c.a, g = c.g * c.a, b = c.b * c.a;
                switch (world.Depth()) {
                    case 8:
                        *world.PixelAt<PF_Pixel>(x, y) =
                            PF_Pixel{A_u_char(c.a * 255.0f), A_u_char(r * 255.0f), A_u_char(g * 255.0f),
                                     A_u_char(b * 255.0f)};
                        break;
                    case 16:
                        *world.PixelAt<PF_Pixel16>(x, y) =
                            PF_Pixel16{A_u_short(c.a * 32768.0f), A_u_short(r * 32768.0f),
                                       A_u_short(g * 32768.0f), A_u_short(b * 32768.0f)};
                        break;
                    default:
                        *world.PixelAt<PF_PixelFloat>(x, y) = PF_PixelFloat{c.a, r, g, b};
                }
            }
        }
        return true;
    };
}

// The match name written here must stay equal to expectedMatchName in FakeEffectOptions.
std::string FakeEffectPipl(PiplLayout layout) {
    const uint32_t version = PF_VERSION(2, 1, 0, PF_Stage_DEVELOP, 3);
    const uint32_t flags = PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_PIX_INDEPENDENT;
    const uint32_t flags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
                            PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
    return WriteTempFile("Fake.pipl",
                         PiplBuilder::Effect(layout, "Fake Effect", version, flags, flags2).Bytes());
}

refhost::HostOptions FakeEffectOptions(int threads) {
    refhost::HostOptions o;
    o.modulePath = FAKE_EFFECT_PATH;
    o.piplPath = FakeEffectPipl();
    o.expectedMatchName = "Fake Effect";
    o.threads = threads;
    return o;
}

refhost::HostOptions EffectOptions(int threads) {
    refhost::HostOptions o;
    o.modulePath = PLEATWISE_MODULE_PATH;
    o.piplPath = PLEATWISE_PIPL_PATH;
    o.threads = threads;
    return o;
}

}  // namespace refhost_test
