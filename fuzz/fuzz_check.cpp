/*
 * Prints the failed condition with its source position to stderr, then aborts the process.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz_targets.h"

namespace pwfuzz {

void Check(bool ok, const char* what, const char* file, int line) {
    if (ok) return;
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
    std::abort();
}

}  // namespace pwfuzz
