// Memory figures of this process and of the pictures it loads.
#pragma once

#include <cstdint>
#include <string>

namespace reliability {

// Shadow memory and quarantines make sizes meaningless under a sanitizer. GCC says so
// with __SANITIZE_*__, clang through __has_feature.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define PW_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define PW_SANITIZED 1
#endif
#endif
#ifdef PW_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

constexpr double kMiB = 1024.0 * 1024.0;

// Width x height x 4 of every picture both sequences hold decoded, read from the picture
// files' headers in resourcesDir; each sequence loads its own paper texture.
uint64_t DecodedBytesOfBothSequences(const std::string& resourcesDir);

// Resident and peak resident size of this process, in bytes.
double ResidentBytes();
double PeakResidentBytes();

}  // namespace reliability
