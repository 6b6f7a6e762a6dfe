/*
 * Builds a PNG in memory as a byte vector: signature, then chunks, with the pixel data wrapped in
 * a zlib stream that is framed but not compressed. Both public functions share the header builder
 * and the chunk writer, which appends length, type, body and checksum. Chunk order is simply the
 * order of the calls.
 */
#include "png_writer.h"

#include <cstring>

namespace {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        // The subtraction turns the low bit into a mask of all ones or all zeros, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char type[5], const std::vector<uint8_t>& body) {
    // The length counts the body alone, while the checksum below covers type and body.
    PutU32(out, static_cast<uint32_t>(body.size()));
    std::vector<uint8_t> typed(type, type + 4);
    typed.insert(typed.end(), body.begin(), body.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutU32(out, Crc32(typed.data(), typed.size()));
}

std::vector<uint8_t> Header(uint32_t width, uint32_t height, int colorType) {
    std::vector<uint8_t> ihdr;
    PutU32(ihdr, width);
    PutU32(ihdr, height);
    ihdr.push_back(8);
    ihdr.push_back(static_cast<uint8_t>(colorType));
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(0);
    return ihdr;
}

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

}  // namespace

std::vector<uint8_t> WritePng(uint32_t width, uint32_t height, int colorType,
                              const std::vector<uint8_t>& samples) {
    // Any type other than 0, 2 and 4 is laid out as four channels.
    const int channels = colorType == 0 ? 1 : colorType == 2 ? 3 : colorType == 4 ? 2 : 4;
    const size_t rowBytes = size_t(width) * size_t(channels);
    std::vector<uint8_t> raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // filter: none
        raw.insert(raw.end(), samples.begin() + y * rowBytes, samples.begin() + (y + 1) * rowBytes);
    }
    // zlib stream of stored blocks, then the Adler-32 of the raw bytes.
    std::vector<uint8_t> z{0x78, 0x01};
    size_t offset = 0;
    do {
        // A stored block's length field has 16 bits, so 70000 raw bytes become blocks of 65535 and
        // 4465. With no raw bytes the loop still writes one empty final block.
        const size_t n = raw.size() - offset < 65535 ? raw.size() - offset : 65535;
        z.push_back(offset + n == raw.size() ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + offset, raw.begin() + offset + n);
        offset += n;
    } while (offset < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) {
        a = (a + c) % 65521;
        // Uses the a just updated; both sums stay below 65521, so each fits its 16-bit half.
        b = (b + a) % 65521;
    }
    PutU32(z, (b << 16) | a);

    std::vector<uint8_t> out(kSignature, kSignature + 8);
    PutChunk(out, "IHDR", Header(width, height, colorType));
    PutChunk(out, "IDAT", z);
    PutChunk(out, "IEND", {});
    return out;
}

std::vector<uint8_t> WritePngHeaderOnly(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out(kSignature, kSignature + 8);
    PutChunk(out, "IHDR", Header(width, height, 6));
    return out;
}
