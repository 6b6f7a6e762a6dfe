// compare_raw A B MAX_DIFF: compares two raw frames byte by byte (8-bit worlds, so a byte
// is one channel of one pixel). Prints how many channels differ and by how much at most;
// fails when the sizes differ or a difference exceeds MAX_DIFF.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: compare_raw A B MAX_DIFF\n");
        return 2;
    }
    auto read = [](const char* path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    };
    const std::vector<unsigned char> a = read(argv[1]);
    const std::vector<unsigned char> b = read(argv[2]);
    const int maxAllowed = std::atoi(argv[3]);
    if (a.empty() || a.size() != b.size()) {
        std::printf("sizes differ or a frame is missing: %zu and %zu bytes\n", a.size(), b.size());
        return 1;
    }
    size_t differing = 0;
    int largest = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const int d = std::abs(int(a[i]) - int(b[i]));
        if (d != 0) ++differing;
        if (d > largest) largest = d;
    }
    std::printf("%zu of %zu channels differ (%.4f%%), largest difference %d (allowed %d)\n", differing,
                a.size(), 100.0 * double(differing) / double(a.size()), largest, maxAllowed);
    return largest <= maxAllowed ? 0 : 1;
}
