// The renderer's still input on arbitrary file contents: the bytes become a memory-backed
// file that ReadImageFile opens by path, as it opens any input. A picture it accepts has
// a size within the codec's limits and straight colour in 0..1.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "fuzz_targets.h"
#include "io/image_codec.h"
#include "io/image_files.h"

namespace pwfuzz {

namespace {

// One memory file for the whole run, rewritten for every input.
struct MemoryFile {
    int fd = -1;
    std::string path;
    MemoryFile() {
        fd = memfd_create("pleatwise-fuzz-input", 0);
        if (fd >= 0) path = "/proc/self/fd/" + std::to_string(fd);
    }
};

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    if (ftruncate(fd, 0) != 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, off_t(done));
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

}  // namespace

int FuzzImageRead(const uint8_t* data, size_t size) {
    if (size > kMaxInputBytes) return 0;
    static MemoryFile file;
    if (file.fd < 0 || !WriteAll(file.fd, data, size)) std::abort();  // the harness, not the input

    pwio::Image image;
    std::string error;
    if (!pwio::ReadImageFile(file.path, image, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(image.width >= 1 && image.height >= 1);
    FUZZ_CHECK(image.width <= PW_CODEC_MAX_SIDE && image.height <= PW_CODEC_MAX_SIDE);
    FUZZ_CHECK(size_t(image.width) * size_t(image.height) <= size_t(PW_CODEC_MAX_PIXELS));
    FUZZ_CHECK(image.rgba.size() == size_t(image.width) * size_t(image.height) * 4);
    for (float v : image.rgba) FUZZ_CHECK(v >= 0.0f && v <= 1.0f);
    return 0;
}

}  // namespace pwfuzz

PLEATWISE_FUZZ_ENTRY(pwfuzz::FuzzImageRead)
