// Reader for an effect's PiPL property list, in either binary layout: the Windows resource
// (little-endian, a leading 16-bit word) or the macOS one (big-endian), bare or inside a
// classic resource file. Only the properties a host needs are decoded; others are skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace refhost {

// A four-character code as the integer whose big-endian bytes are its characters.
constexpr uint32_t FourCC(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

// "ABCD" for a code, non-printable bytes as '?'.
std::string FourCCText(uint32_t code);

enum class PiplLayout { kWindows, kMacOS };

struct PiplVersionPair {
    uint16_t major = 0;
    uint16_t minor = 0;
};

// What the list says; a property that is absent stays empty.
struct PiplInfo {
    PiplLayout layout = PiplLayout::kWindows;
    uint32_t propertyCount = 0;
    uint32_t skippedCount = 0;  // properties of another vendor or with a key not read here
    std::optional<uint32_t> kind;
    std::optional<std::string> name;
    std::optional<std::string> category;
    std::optional<std::string> matchName;
    std::map<uint32_t, std::string> entryPoints;  // by code key: '8664', 'mi64', 'ma64'
    std::optional<PiplVersionPair> piplVersion;
    std::optional<PiplVersionPair> specVersion;
    std::optional<uint32_t> effectVersion;
    std::optional<uint32_t> infoFlags;
    std::optional<uint32_t> outFlags;
    std::optional<uint32_t> outFlags2;
    std::optional<uint32_t> reservedInfo;

    // The entry point a host of this platform calls: the Windows x86-64 code first, then the
    // macOS codes. Empty when none is present.
    std::string EntryPoint() const;
};

// Parses a whole PiPL. Each property is stepped past by its length rounded up to a multiple
// of 4; a list whose declared count does not fit the bytes, or that is followed by anything
// but zero padding, is rejected, and nothing is ever read past the end. False with a
// one-line reason on any malformed input.
bool ParsePipl(const uint8_t* data, size_t size, PiplInfo& out, std::string& error);

// Reads and parses a PiPL file (at most 1 MiB).
bool ReadPiplFile(const std::string& path, PiplInfo& out, std::string& error);

}  // namespace refhost
