// The PiPL property list: reading our text description of it and writing the binary
// layouts hosts read (Windows resource data; macOS big-endian list and resource file).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class PiplValueKind { Code, PascalString, CString, Version, U32 };

// One property as described: its name in the description, four-character key and value.
struct PiplProperty {
    std::string name;
    uint32_t key = 0;
    PiplValueKind kind = PiplValueKind::U32;
    std::string text;     // strings, and a code's four characters
    uint32_t number = 0;  // U32 and Code values
    uint16_t major = 0;   // Version
    uint16_t minor = 0;
    int line = 0;  // line of the description it came from
};

enum class PiplLayout { Windows, MacOS };
// The processors a macOS bundle names its entry point for; Universal names both, Intel first.
enum class PiplMacArch { X86_64, Arm64, Universal };

// Four-character code as a big-endian integer: 'kind' is 0x6B696E64.
constexpr uint32_t PiplCode(const char (&c)[5]) {
    return (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
           (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
}

// Parses a description: one property a line, "Name value", '#' starting a comment line.
// Values are a quoted string, a four-character code, major.minor, or a decimal or 0x
// hexadecimal integer, as the property requires. Fails with a message naming the line.
bool ParsePiplDescription(std::string_view text, std::vector<PiplProperty>& out, std::string& error);

// The binary property list in the given layout. On macOS the Windows entry point becomes
// the code property of arch (mi64 or ma64, or both for Universal) as a Pascal string.
// Fails on a string too long for its field.
bool EncodePipl(const std::vector<PiplProperty>& props, PiplLayout layout, PiplMacArch arch,
                std::vector<uint8_t>& out, std::string& error);

// A classic resource file holding pipl as resource PiPL 16000 (for the macOS bundle).
std::vector<uint8_t> WrapPiplResourceFile(const std::vector<uint8_t>& pipl);
