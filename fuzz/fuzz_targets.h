// The fuzz targets' bodies, one per parser of outside bytes. libFuzzer calls them through
// LLVMFuzzerTestOneInput in the fuzz build; the reliability tests link the same bodies and
// replay the seed corpora and every saved crash through them in the normal builds.
//
// Each body returns 0 and ends the process with abort() when a property it checks fails,
// so a violated property is a finding exactly like a crash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pwfuzz {

// Inputs longer than this are skipped. The built-in pictures are far larger, but every
// code path of the parsers is reached with a few kilobytes, and a short input keeps each
// execution fast; the decoders' own limits (16384 per side, the file size cap) are what
// bound memory.
constexpr size_t kMaxInputBytes = 256 * 1024;

// DecodeCachedImage (PNG and JPEG) and the two samplers on what it decoded.
int FuzzDecodeCachedImage(const uint8_t* data, size_t size);

// ParsePipl in both layouts and inside a resource file.
int FuzzPipl(const uint8_t* data, size_t size);

// The renderer's still-picture input: the bytes as a file, read by ReadImageFile.
int FuzzImageRead(const uint8_t* data, size_t size);

// The renderer's numbered-sequence patterns (checked against printf) and demo layer names.
int FuzzFramePattern(const uint8_t* data, size_t size);

}  // namespace pwfuzz

// The entry point libFuzzer calls, defined by each target's source outside replay builds.
#ifndef PLEATWISE_FUZZ_REPLAY
#define PLEATWISE_FUZZ_ENTRY(body)                                            \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
        return body(data, size);                                              \
    }
#else
#define PLEATWISE_FUZZ_ENTRY(body)
#endif

// A property that must hold for every input.
#define FUZZ_CHECK(cond) ::pwfuzz::Check((cond), #cond, __FILE__, __LINE__)

namespace pwfuzz {
[[gnu::noinline]] void Check(bool ok, const char* what, const char* file, int line);
}  // namespace pwfuzz
