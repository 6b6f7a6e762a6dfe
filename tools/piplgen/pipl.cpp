/*
 * Turns a text description, one property a line, into a binary property list, and can wrap that
 * list in a resource file. ParsePiplDescription looks each name up in a fixed table, which gives
 * the key and the kind of value to expect, and stops at the first bad line. EncodePipl writes the
 * parsed properties in their order, with the layout deciding byte order, header and recorded
 * lengths. Both return false with a message in error when they fail. WrapPiplResourceFile takes
 * the encoded bytes unchanged, so it comes last.
 */
#include "pipl.h"

#include <cctype>

namespace {

// The kind picks both the syntax ParseValue accepts and the bytes EncodePipl writes.
struct KnownProperty {
    const char* name;
    uint32_t key;
    PiplValueKind kind;
};

// The parser rejects a name that has no row here. A new kind of value also needs a case in
// ParseValue and in EncodePipl.
constexpr KnownProperty kKnown[] = {
    {"Kind", PiplCode("kind"), PiplValueKind::Code},
    {"Name", PiplCode("name"), PiplValueKind::PascalString},
    {"Category", PiplCode("catg"), PiplValueKind::PascalString},
    {"CodeWin64X86", PiplCode("8664"), PiplValueKind::CString},
    {"CodeMacIntel64", PiplCode("mi64"), PiplValueKind::PascalString},
    {"CodeMacARM64", PiplCode("ma64"), PiplValueKind::PascalString},
    {"AE_PiPL_Version", PiplCode("ePVR"), PiplValueKind::Version},
    {"AE_Effect_Spec_Version", PiplCode("eSVR"), PiplValueKind::Version},
    {"AE_Effect_Version", PiplCode("eVER"), PiplValueKind::U32},
    {"AE_Effect_Info_Flags", PiplCode("eINF"), PiplValueKind::U32},
    {"AE_Effect_Global_OutFlags", PiplCode("eGLO"), PiplValueKind::U32},
    {"AE_Effect_Global_OutFlags_2", PiplCode("eGL2"), PiplValueKind::U32},
    {"AE_Effect_Match_Name", PiplCode("eMNA"), PiplValueKind::PascalString},
    {"AE_Reserved_Info", PiplCode("aeFL"), PiplValueKind::U32},
};

constexpr uint32_t kVendor = PiplCode("8BIM");

// Exact, case-sensitive match; null when the name is unknown. The pointer refers to the constant
// table, so it stays valid.
const KnownProperty* FindKnown(std::string_view name) {
    for (const KnownProperty& k : kKnown) {
        if (name == k.name) return &k;
    }
    return nullptr;
}

// Returns a view into s, not a copy. It also drops the carriage return that a CRLF file leaves at
// the end of a line.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Decimal, or with allowHex also 0x hexadecimal; fails on anything else or above max.
bool ParseUnsigned(std::string_view s, uint64_t max, bool allowHex, uint64_t& out) {
    int base = 10;
    // A bare "0x" is too short for this branch, stays decimal and fails at the x.
    if (allowHex && s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty() || s.size() > 16) return false;
    uint64_t v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return false;
        }
        // This cannot wrap: v is at most max, and the callers pass no more than 0xFFFFFFFF, so
        // sixteen times that plus 15 fits easily in 64 bits.
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        if (v > max) return false;
    }
    out = v;
    return true;
}

// Reads value as p.kind demands, so the kind must be set beforehand. On success it fills just the
// fields that kind uses; on failure it puts the reason in why, and the caller adds the line number
// and name.
bool ParseValue(std::string_view value, PiplProperty& p, std::string& why) {
    switch (p.kind) {
        case PiplValueKind::PascalString:
        case PiplValueKind::CString: {
            // The length test comes first because a lone quote would count as both the opening and
            // the closing one.
            if (value.size() < 2 || value.front() != '"' || value.back() != '"') {
                why = "expected a quoted string";
                return false;
            }
            const std::string_view inner = value.substr(1, value.size() - 2);
            for (char c : inner) {
                const auto u = static_cast<unsigned char>(c);
                // There are no escapes: a backslash is kept as it stands. Bytes from 0x80 up pass,
                // so UTF-8 text gets through.
                if (c == '"' || u < 0x20 || u == 0x7F) {
                    why = "a string holds printable characters only and no quote";
                    return false;
                }
            }
            p.text = std::string(inner);
            return true;
        }
        case PiplValueKind::Code: {
            if (value.size() != 4) {
                why = "expected a four-character code";
                return false;
            }
            p.text = std::string(value);
            // The first character lands in the top byte: "eFKT" becomes 0x65464B54, which a
            // big-endian writer puts out in reading order.
            p.number = (uint32_t(uint8_t(value[0])) << 24) | (uint32_t(uint8_t(value[1])) << 16) |
                       (uint32_t(uint8_t(value[2])) << 8) | uint32_t(uint8_t(value[3]));
            return true;
        }
        case PiplValueKind::Version: {
            const std::size_t dot = value.find('.');
            uint64_t major = 0;
            uint64_t minor = 0;
            // Splitting at the first dot makes "1.2.3" fail, since "2.3" is no number; "1." fails
            // on its empty minor part.
            if (dot == std::string_view::npos || !ParseUnsigned(value.substr(0, dot), 0xFFFF, false, major) ||
                !ParseUnsigned(value.substr(dot + 1), 0xFFFF, false, minor)) {
                why = "expected a version major.minor, each 0 to 65535";
                return false;
            }
            p.major = static_cast<uint16_t>(major);
            p.minor = static_cast<uint16_t>(minor);
            return true;
        }
        case PiplValueKind::U32: {
            uint64_t v = 0;
            if (!ParseUnsigned(value, 0xFFFFFFFFu, true, v)) {
                why = "expected an unsigned 32-bit integer";
                return false;
            }
            p.number = static_cast<uint32_t>(v);
            return true;
        }
    }
    return false;
}

// Appends integers in the chosen byte order to a vector it refers to but does not own, so the
// vector must outlive it. It keeps no position of its own, which lets callers insert into the same
// vector between writes.
class ByteWriter {
public:
    ByteWriter(std::vector<uint8_t>& out, bool bigEndian) : out_(out), big_(bigEndian) {}
    void U8(uint8_t v) { out_.push_back(v); }
    void U16(uint16_t v) {
        if (big_) {
            U8(uint8_t(v >> 8));
            U8(uint8_t(v));
        } else {
            U8(uint8_t(v));
            U8(uint8_t(v >> 8));
        }
    }
    // The halves are ordered here and their bytes in U16: 0x01020304 gives 01 02 03 04 big-endian
    // and 04 03 02 01 little-endian.
    void U32(uint32_t v) {
        if (big_) {
            U16(uint16_t(v >> 16));
            U16(uint16_t(v));
        } else {
            U16(uint16_t(v));
            U16(uint16_t(v >> 16));
        }
    }
    // Byte by byte: GCC 12 at -O3 warns falsely (-Warray-bounds) on a range insert
    // after a one-byte push.
    void Bytes(const std::string& s) {
        for (const char c : s) out_.push_back(static_cast<uint8_t>(c));
    }

private:
    std::vector<uint8_t>& out_;
    bool big_;
};

// Overwrites four bytes in place, so v must already reach past at + 3.
void PutU32BE(std::vector<uint8_t>& v, std::size_t at, uint32_t x) {
    v[at] = uint8_t(x >> 24);
    v[at + 1] = uint8_t(x >> 16);
    v[at + 2] = uint8_t(x >> 8);
    v[at + 3] = uint8_t(x);
}

}  // namespace

// Replaces out with the properties in file order, repeated names included. On failure out may
// still hold those read before the bad line.
bool ParsePiplDescription(std::string_view text, std::vector<PiplProperty>& out, std::string& error) {
    out.clear();
    int lineNo = 0;
    while (!text.empty()) {
        // Blank and comment lines count too, so the number in a message matches the one an editor
        // shows.
        ++lineNo;
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);

        line = Trim(line);
        // A # starts a comment only at the front of a line; after a name it belongs to the value.
        if (line.empty() || line.front() == '#') continue;

        // The name ends at the first white space and the rest is the value, so spaces inside a
        // quoted string survive.
        std::size_t split = 0;
        while (split < line.size() && !std::isspace(static_cast<unsigned char>(line[split]))) ++split;
        const std::string_view name = line.substr(0, split);
        const std::string_view value = Trim(line.substr(split));

        const KnownProperty* known = FindKnown(name);
        if (known == nullptr) {
            error = "line " + std::to_string(lineNo) + ": unknown property '" + std::string(name) + "'";
            return false;
        }
        PiplProperty p;
        p.name = known->name;
        p.key = known->key;
        p.kind = known->kind;
        p.line = lineNo;
        std::string why;
        if (!ParseValue(value, p, why)) {
            error = "line " + std::to_string(lineNo) + ": " + p.name + ": " + why;
            return false;
        }
        out.push_back(std::move(p));
    }
    if (out.empty()) {
        error = "the description lists no property";
        return false;
    }
    return true;
}

// Works on a copy of the list, since macOS may turn one property into two; the count in the header
// must be that of the copy. arch matters only for macOS. On failure out is left partly written and
// must not be used.
bool EncodePipl(const std::vector<PiplProperty>& props, PiplLayout layout, PiplMacArch arch,
                std::vector<uint8_t>& out, std::string& error) {
    const bool mac = layout == PiplLayout::MacOS;
    // On macOS the one entry point becomes a Pascal string under each processor's code.
    std::vector<PiplProperty> listed;
    for (const PiplProperty& src : props) {
        if (!mac || src.key != PiplCode("8664")) {
            listed.push_back(src);
            continue;
        }
        for (PiplMacArch one : {PiplMacArch::X86_64, PiplMacArch::Arm64}) {
            // Universal keeps both passes, Intel first, and so lists the same entry point name
            // twice under different keys.
            if (arch != PiplMacArch::Universal && arch != one) continue;
            PiplProperty p = src;
            p.key = one == PiplMacArch::Arm64 ? PiplCode("ma64") : PiplCode("mi64");
            p.kind = PiplValueKind::PascalString;
            listed.push_back(std::move(p));
        }
    }
    out.clear();
    ByteWriter w(out, mac);
    // Windows lists start with a 16-bit 1; both then carry version 0 and the count.
    if (!mac) w.U16(1);
    w.U32(0);
    w.U32(static_cast<uint32_t>(listed.size()));

    for (const PiplProperty& p : listed) {
        std::vector<uint8_t> data;
        ByteWriter d(data, mac);
        switch (p.kind) {
            case PiplValueKind::PascalString:
                // The length goes into a single byte, so the limit counts bytes, not characters of
                // UTF-8 text.
                if (p.text.size() > 255) {
                    error = p.name + ": a Pascal string holds at most 255 characters";
                    return false;
                }
                d.U8(static_cast<uint8_t>(p.text.size()));
                d.Bytes(p.text);
                break;
            case PiplValueKind::CString:
                d.Bytes(p.text);
                d.U8(0);
                break;
            case PiplValueKind::Code:
            case PiplValueKind::U32:
                d.U32(p.number);
                break;
            case PiplValueKind::Version:
                d.U16(p.major);
                d.U16(p.minor);
                break;
        }
        // Taken before padding because the layouts record different lengths. The text "Blur" makes
        // 5 bytes with its length byte and is padded to 8: macOS records 5, Windows 8. A reader of
        // the macOS list has to round up to find the next property.
        const std::size_t unpadded = data.size();
        while (data.size() % 4 != 0) data.push_back(0);

        // A code stored little-endian reads reversed on Windows ("MIB8"), as the host expects.
        w.U32(kVendor);
        w.U32(p.key);
        w.U32(0);
        w.U32(static_cast<uint32_t>(mac ? unpadded : data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    return true;
}

// Lays out a 256-byte header area, the data with its length in front, and the map, all big-endian.
// A list of 100 bytes gives a data length of 104, a map at 360 and a file of 410 bytes.
std::vector<uint8_t> WrapPiplResourceFile(const std::vector<uint8_t>& pipl) {
    constexpr uint32_t kDataOffset = 256;
    // 28 bytes up to the type list, 10 for that list with its one type, and 12 for the one
    // reference. It must change with the fields written below.
    constexpr uint32_t kMapLength = 50;
    const auto dataLength = static_cast<uint32_t>(4 + pipl.size());
    const uint32_t mapOffset = kDataOffset + dataLength;

    std::vector<uint8_t> file(kDataOffset, 0);
    PutU32BE(file, 0, kDataOffset);
    PutU32BE(file, 4, mapOffset);
    PutU32BE(file, 8, dataLength);
    PutU32BE(file, 12, kMapLength);

    ByteWriter w(file, true);
    w.U32(static_cast<uint32_t>(pipl.size()));
    file.insert(file.end(), pipl.begin(), pipl.end());

    // The map: a copy of the header, next-map handle, file reference, attributes.
    w.U32(kDataOffset);
    w.U32(mapOffset);
    w.U32(dataLength);
    w.U32(kMapLength);
    w.U32(0);
    w.U16(0);
    w.U16(0);
    w.U16(28);          // type list, from the start of the map
    w.U16(kMapLength);  // name list: empty, at the map's end
    // Counts in the map are stored less one, hence 0 for one.
    w.U16(0);           // one type
    w.U32(PiplCode("PiPL"));
    w.U16(0);   // one resource of it
    w.U16(10);  // its reference list, from the start of the type list
    w.U16(16000);
    w.U16(0xFFFF);  // no name
    w.U8(0);        // attributes
    w.U8(0);        // 3-byte offset into the data: the first resource is at 0
    w.U16(0);
    w.U32(0);
    return file;
}
