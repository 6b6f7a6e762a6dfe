/*
 * Reads a PiPL property list, from memory or a file, into a PiplInfo. ParsePipl recognises the
 * layout from the first bytes, unwraps a resource file if there is one, and hands the list to
 * ParseList with its byte order. ParseList walks the properties and checks that each fits before
 * ReadProperty decodes it, so the small readers below depend on bounds tested further up. The
 * first problem ends the parse with a message in error, and out may then be partly filled.
 */
#include "pipl_reader.h"

#include <cstdio>
#include <fstream>
#include <vector>

namespace refhost {

namespace {

constexpr uint32_t kVendor = FourCC("8BIM");
// Vendor at 0, key at 4 and data length at 12; the word at 8 is not read.
constexpr size_t kPropertyHeader = 16;
constexpr size_t kMaxFileSize = 1u << 20;

// A view of the caller's bytes with the list's byte order. It owns nothing and checks no bounds,
// so the memory must outlive it and offsets must be tested beforehand.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size, bool bigEndian) : data_(data), size_(size), big_(bigEndian) {}

    size_t Size() const { return size_; }
    const uint8_t* At(size_t offset) const { return data_ + offset; }

    // Callers check offset + 4 <= Size() first.
    uint32_t U32(size_t offset) const {
        const uint8_t* p = data_ + offset;
        if (big_) return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
        return (uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
    }
    uint16_t U16(size_t offset) const {
        const uint8_t* p = data_ + offset;
        return big_ ? uint16_t((p[0] << 8) | p[1]) : uint16_t((p[1] << 8) | p[0]);
    }

private:
    const uint8_t* data_;
    size_t size_;
    bool big_;
};

// For data read before a byte order is chosen, and for the resource file wrapper, which is
// big-endian. The caller makes sure that four bytes are there.
uint32_t BigU32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

std::string Describe(uint32_t key, const char* what) {
    return "PiPL property '" + FourCCText(key) + "': " + what;
}

// The first byte is the string's length, so a length of 3 needs a property of at least 4 bytes.
// Bytes after the string are ignored.
bool ReadPascal(const uint8_t* p, size_t length, uint32_t key, std::optional<std::string>& out,
                std::string& error) {
    if (length < 1 || size_t(p[0]) + 1 > length) {
        error = Describe(key, "Pascal string longer than its property");
        return false;
    }
    out = std::string(reinterpret_cast<const char*>(p + 1), p[0]);
    return true;
}

bool ReadU32(const Bytes& b, size_t offset, size_t length, uint32_t key, std::optional<uint32_t>& out,
             std::string& error) {
    if (length < 4) {
        error = Describe(key, "shorter than 4 bytes");
        return false;
    }
    out = b.U32(offset);
    return true;
}

bool ReadPair(const Bytes& b, size_t offset, size_t length, uint32_t key, std::optional<PiplVersionPair>& out,
              std::string& error) {
    if (length < 4) {
        error = Describe(key, "shorter than 4 bytes");
        return false;
    }
    out = PiplVersionPair{b.U16(offset), b.U16(offset + 2)};
    return true;
}

// The caller guarantees that length bytes at offset lie inside b. A property that appears twice
// overwrites the earlier value.
bool ReadProperty(const Bytes& b, uint32_t key, size_t offset, size_t length, PiplInfo& out,
                  std::string& error) {
    const uint8_t* p = b.At(offset);
    switch (key) {
        case FourCC("kind"):
            return ReadU32(b, offset, length, key, out.kind, error);
        case FourCC("name"):
            return ReadPascal(p, length, key, out.name, error);
        case FourCC("catg"):
            return ReadPascal(p, length, key, out.category, error);
        case FourCC("eMNA"):
            return ReadPascal(p, length, key, out.matchName, error);
        case FourCC("8664"): {
            // The search is bounded by the property, so a string without its NUL is an error and
            // doesn't run on into the next property.
            size_t n = 0;
            while (n < length && p[n] != 0) ++n;
            if (n == length) {
                error = Describe(key, "C string without a terminating NUL");
                return false;
            }
            out.entryPoints[key] = std::string(reinterpret_cast<const char*>(p), n);
            return true;
        }
        case FourCC("mi64"):
        case FourCC("ma64"): {
            // The map holds plain strings, so the name is read into a temporary optional first and
            // stored only if it was good.
            std::optional<std::string> s;
            if (!ReadPascal(p, length, key, s, error)) return false;
            out.entryPoints[key] = *s;
            return true;
        }
        case FourCC("ePVR"):
            return ReadPair(b, offset, length, key, out.piplVersion, error);
        case FourCC("eSVR"):
            return ReadPair(b, offset, length, key, out.specVersion, error);
        case FourCC("eVER"):
            return ReadU32(b, offset, length, key, out.effectVersion, error);
        case FourCC("eINF"):
            // Written as 4 bytes on Windows; some writers use a 16-bit value.
            if (length == 2 || length == 3) {
                // A third byte is ignored. Lengths 0 and 1 fall through to ReadU32, which refuses
                // them.
                out.infoFlags = b.U16(offset);
                return true;
            }
            return ReadU32(b, offset, length, key, out.infoFlags, error);
        case FourCC("eGLO"):
            return ReadU32(b, offset, length, key, out.outFlags, error);
        case FourCC("eGL2"):
            return ReadU32(b, offset, length, key, out.outFlags2, error);
        case FourCC("aeFL"):
            return ReadU32(b, offset, length, key, out.reservedInfo, error);
        default:
            // An unknown key isn't an error, only counted, so lists with extra properties still
            // load.
            ++out.skippedCount;
            return true;
    }
}

// start is the offset of the first property, with the count in the four bytes before it. The
// caller ensures that start is not beyond the end.
bool ParseList(const Bytes& b, size_t start, PiplInfo& out, std::string& error) {
    const uint32_t count = b.U32(start - 4);
    // Each property takes at least its header, which bounds the count before the loop trusts it. A
    // 42-byte list starting at 10 has 32 bytes left, room for 2.
    const size_t room = (b.Size() - start) / kPropertyHeader;
    if (count > room) {
        error = "PiPL declares " + std::to_string(count) + " properties but its " + std::to_string(b.Size()) +
                " bytes hold at most " + std::to_string(room);
        return false;
    }
    out.propertyCount = count;
    size_t offset = start;
    for (uint32_t i = 0; i < count; ++i) {
        if (b.Size() - offset < kPropertyHeader) {
            error = "PiPL truncated in the header of property " + std::to_string(i + 1) + " of " +
                    std::to_string(count);
            return false;
        }
        const uint32_t vendor = b.U32(offset);
        const uint32_t key = b.U32(offset + 4);
        const uint64_t length = b.U32(offset + 12);
        // Data is padded to a multiple of 4, so 5 bytes take up 8. The sum is done in 64 bits
        // because a length near the 32-bit limit would otherwise wrap to a small number and pass
        // the next test.
        const uint64_t stepped = (length + 3) & ~uint64_t(3);
        const size_t data = offset + kPropertyHeader;
        // The padding must be present too, even after the last property. This keeps offset within
        // the size, so the subtractions from b.Size() can't wrap.
        if (stepped > b.Size() - data) {
            error = "PiPL truncated in property " + std::to_string(i + 1) + " of " + std::to_string(count) +
                    " ('" + FourCCText(key) + "', " + std::to_string(length) + " bytes)";
            return false;
        }
        // Properties of another vendor are stepped over by their length, with their data left
        // unread.
        if (vendor != kVendor) {
            ++out.skippedCount;
        } else if (!ReadProperty(b, key, data, size_t(length), out, error)) {
            return false;
        }
        offset = data + size_t(stepped);
    }
    // Zero bytes after the list are accepted as padding; a single non-zero one rejects it.
    for (size_t i = offset; i < b.Size(); ++i) {
        if (*b.At(i) != 0) {
            error = "PiPL has " + std::to_string(b.Size() - offset) + " bytes after its " +
                    std::to_string(count) + " properties";
            return false;
        }
    }
    return true;
}

// A classic resource file holding the list: returns the first resource's data.
bool UnwrapResourceFile(const uint8_t* data, size_t size, const uint8_t*& list, size_t& listSize,
                        std::string& error) {
    // ParsePipl calls this with at least 260 bytes, which these reads and the size - 256 below
    // rely on.
    const uint32_t dataOffset = BigU32(data);
    const uint32_t dataLength = BigU32(data + 8);
    if (size < 16 || dataOffset != 256 || dataLength < 4 || dataLength > size - 256) {
        error = "PiPL resource file header does not match its size";
        return false;
    }
    const uint32_t length = BigU32(data + 256);
    if (length > dataLength - 4) {
        error = "PiPL resource longer than the resource data";
        return false;
    }
    // Points into the caller's buffer past the 256-byte header and the 4-byte length; nothing is
    // copied.
    list = data + 260;
    listSize = length;
    return true;
}

}  // namespace

std::string FourCCText(uint32_t code) {
    // Bytes outside printable ASCII stay as '?', so a damaged code can't put control characters
    // into a message.
    std::string s(4, '?');
    for (int i = 0; i < 4; ++i) {
        const char c = char((code >> (24 - 8 * i)) & 0xFF);
        if (c >= 0x20 && c < 0x7F) s[size_t(i)] = c;
    }
    return s;
}

// The order of the keys sets the preference when a list names several entry points. Empty when it
// names none.
std::string PiplInfo::EntryPoint() const {
    for (uint32_t key : {FourCC("8664"), FourCC("mi64"), FourCC("ma64")}) {
        auto it = entryPoints.find(key);
        if (it != entryPoints.end()) return it->second;
    }
    return {};
}

bool ParsePipl(const uint8_t* data, size_t size, PiplInfo& out, std::string& error) {
    out = PiplInfo{};
    if (data == nullptr || size < 8) {
        error = "PiPL shorter than its header (" + std::to_string(size) + " bytes)";
        return false;
    }
    // A resource file starts 00 00 01 00, which neither list layout does. The list inside is at
    // least 260 bytes shorter than the file, so the recursion must end.
    if (size >= 260 && BigU32(data) == 256) {
        const uint8_t* list = nullptr;
        size_t listSize = 0;
        if (!UnwrapResourceFile(data, size, list, listSize, error)) return false;
        return ParsePipl(list, listSize, out, error);
    }
    // Here a 2-byte 1, a 4-byte version and a 4-byte count put the first property at 10. The other
    // layout has no leading 2 bytes, so it starts at 8.
    if (data[0] == 1 && data[1] == 0) {
        if (size < 10) {
            error = "PiPL shorter than its header (" + std::to_string(size) + " bytes)";
            return false;
        }
        Bytes b(data, size, false);
        if (b.U32(2) != 0) {
            error = "PiPL list version " + std::to_string(b.U32(2)) + " is not 0";
            return false;
        }
        out.layout = PiplLayout::kWindows;
        return ParseList(b, 10, out, error);
    }
    if (BigU32(data) == 0) {
        out.layout = PiplLayout::kMacOS;
        return ParseList(Bytes(data, size, true), 8, out, error);
    }
    error = "not a PiPL: neither layout's header";
    return false;
}

bool ReadPiplFile(const std::string& path, PiplInfo& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open PiPL file " + path;
        return false;
    }
    std::vector<uint8_t> bytes;
    char chunk[4096];
    // The last read is usually short and sets the fail state, so gcount is tested as well or the
    // file's tail would be lost.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        // Tested after each chunk, so an oversized file is given up at most one chunk past the
        // limit.
        if (bytes.size() > kMaxFileSize) {
            error = "PiPL file " + path + " is larger than 1 MiB";
            return false;
        }
    }
    if (!ParsePipl(bytes.data(), bytes.size(), out, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace refhost
