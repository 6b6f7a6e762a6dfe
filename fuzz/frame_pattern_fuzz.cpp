// Numbered-sequence patterns and demo layer names as the renderer reads them from its
// command line. A pattern it accepts formats every number exactly as printf does with the
// same conversion, and reads back as itself when written out again.
#include <climits>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "fuzz_targets.h"
#include "io/demo_layers.h"
#include "io/frame_pattern.h"

namespace pwfuzz {

namespace {

std::string EscapePercent(const std::string& literal) {
    std::string out;
    for (char c : literal) {
        out.push_back(c);
        if (c == '%') out.push_back('%');
    }
    return out;
}

// The pattern written out again with the given conversion letters ("d" for the pattern
// itself, "lld" for the printf format that formats a long long the same way).
std::string WritePattern(const pwio::FramePattern& p, const char* letters) {
    std::string conversion = "%";
    if (p.zeroPad) conversion += "0";
    if (p.width > 0) conversion += std::to_string(p.width);
    conversion += letters;
    return EscapePercent(p.prefix) + (p.hasNumber ? conversion : "") + EscapePercent(p.suffix);
}

std::string Printf(const std::string& format, long long n) {
    std::vector<char> buffer(format.size() + 64);
    const int length = std::snprintf(buffer.data(), buffer.size(), format.c_str(), n);
    FUZZ_CHECK(length >= 0 && size_t(length) < buffer.size());
    return std::string(buffer.data(), size_t(length));
}

}  // namespace

int FuzzFramePattern(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;  // command-line arguments; longer texts add nothing
    const std::string text(reinterpret_cast<const char*>(data), size);

    pwio::DemoKind kind;
    int width = 0, height = 0;
    std::string demoError;
    if (pwio::ParseDemoLayerName(text, kind, width, height, demoError)) {
        FUZZ_CHECK(width >= 1 && width <= pwio::kDemoMaxSide && height >= 1 && height <= pwio::kDemoMaxSide);
    } else {
        FUZZ_CHECK(!demoError.empty());
    }

    pwio::FramePattern pattern;
    std::string error;
    if (!pwio::ParseFramePattern(text, pattern, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(pattern.width >= 0 && pattern.width <= 18);
    pwio::FramePattern again;
    FUZZ_CHECK(pwio::ParseFramePattern(WritePattern(pattern, "d"), again, error));
    FUZZ_CHECK(again.prefix == pattern.prefix && again.suffix == pattern.suffix &&
               again.hasNumber == pattern.hasNumber && again.zeroPad == pattern.zeroPad &&
               again.width == pattern.width);

    // printf stops at a NUL, so only texts without one can be compared with it.
    if (text.find('\0') != std::string::npos) return 0;
    const std::string format = WritePattern(pattern, "lld");
    long long fromInput = 0;
    std::memcpy(&fromInput, data, size < sizeof fromInput ? size : sizeof fromInput);
    for (long long n :
         {0LL, 1LL, -1LL, 7LL, 999LL, -1000LL, 123456789012LL, LLONG_MIN, LLONG_MAX, fromInput}) {
        FUZZ_CHECK(pwio::FormatFramePattern(pattern, n) == Printf(format, n));
    }
    return 0;
}

}  // namespace pwfuzz

PLEATWISE_FUZZ_ENTRY(pwfuzz::FuzzFramePattern)
