// Helpers shared by the reference host's tests: PiPL bytes built by hand, temporary
// files, and input layers drawn into host worlds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host.h"

namespace refhost_test {

// Builds a PiPL property list byte by byte in either layout.
class PiplBuilder {
public:
    explicit PiplBuilder(refhost::PiplLayout layout) : layout_(layout) {}

    PiplBuilder& Code(const char (&key)[5], const char (&code)[5]);
    PiplBuilder& Pascal(const char (&key)[5], const std::string& text);
    PiplBuilder& CString(const char (&key)[5], const std::string& text);
    PiplBuilder& U32(const char (&key)[5], uint32_t value);
    PiplBuilder& U16(const char (&key)[5], uint16_t value);
    PiplBuilder& Pair(const char (&key)[5], uint16_t major, uint16_t minor);
    // A property with raw data, under any vendor.
    PiplBuilder& Raw(const char (&vendor)[5], const char (&key)[5], const std::vector<uint8_t>& data);

    // The list with its header; countDelta changes the declared count.
    std::vector<uint8_t> Bytes(int countDelta = 0) const;

    // A builder holding the twelve properties an effect carries, for the given identity.
    static PiplBuilder Effect(refhost::PiplLayout layout, const std::string& matchName, uint32_t version,
                              uint32_t flags, uint32_t flags2, const std::string& entry = "EffectMain");

private:
    void Put32(std::vector<uint8_t>& out, uint32_t v) const;
    void PutCode(std::vector<uint8_t>& out, const char (&code)[5]) const;
    refhost::PiplLayout layout_;
    uint32_t count_ = 0;
    std::vector<uint8_t> body_;
};

// Writes bytes to a fresh file in the test's temporary folder and returns its path.
std::string WriteTempFile(const std::string& name, const std::vector<uint8_t>& bytes);

// Straight colour for a pixel of the input layer at a time.
struct Colour {
    float r, g, b, a;
};
using Pattern = std::function<Colour(int x, int y, A_long time)>;

// A layer provider drawing the pattern premultiplied at the world's depth (16-bit full
// scale 32768), counting nothing and never failing.
refhost::LayerProvider DrawLayer(Pattern pattern);

// The fake effect's PiPL written beside nothing: a temp file matching its global setup.
std::string FakeEffectPipl(refhost::PiplLayout layout = refhost::PiplLayout::kWindows);

// Host options for the fake effect (its PiPL in a temp file) and for the real module.
refhost::HostOptions FakeEffectOptions(int threads = 4);
refhost::HostOptions EffectOptions(int threads = 4);

}  // namespace refhost_test
