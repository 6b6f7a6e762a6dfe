/*
 * Supplies the expected and the measured side of a memory check. The expected size comes from the
 * picture files' headers, without decoding a pixel, at four bytes per pixel. The measured sizes
 * come from the kernel's accounting for this process, and ResidentBytes() gives 0 when that cannot
 * be read.
 */
#include "process_memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace reliability {

namespace {

namespace fs = std::filesystem;

uint32_t Big(const uint8_t* p, int bytes) {
    uint32_t v = 0;
    // Most significant byte first: 0x01 0x40 gives 320.
    for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    return v;
}

// Width x height of a PNG (its header) or a JPEG (its frame marker); 0 when unknown.
uint64_t PixelCount(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() >= 24 && b[0] == 0x89 && b[1] == 'P') return uint64_t(Big(&b[16], 4)) * Big(&b[20], 4);
    for (size_t i = 2; i + 9 < b.size();) {
        if (b[i] != 0xFF) return 0;
        const uint8_t m = b[i + 1];
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (frame) return uint64_t(Big(&b[i + 5], 2)) * Big(&b[i + 7], 2);
        // Skips the two marker bytes and the segment, whose length field counts itself: at i = 2
        // with length 16, the next marker is at 20.
        i += 2 + Big(&b[i + 2], 2);
    }
    return 0;
}

}  // namespace

uint64_t DecodedBytesOfBothSequences(const std::string& resourcesDir) {
    const fs::path resources = resourcesDir;
    uint64_t bytes = 2 * PixelCount(resources / "paper.jpg") * 4;
    for (const char* folder : {"RectSequence", "RectSequence-2"}) {
        for (const auto& e : fs::directory_iterator(resources / folder)) bytes += PixelCount(e.path()) * 4;
    }
    return bytes;
}

double ResidentBytes() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    const int n = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return n == 2 ? double(resident) * double(sysconf(_SC_PAGESIZE)) : 0;
}

double PeakResidentBytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Linux reports ru_maxrss in kilobytes; it is a high-water mark and never falls.
    return double(u.ru_maxrss) * 1024.0;
}

}  // namespace reliability
