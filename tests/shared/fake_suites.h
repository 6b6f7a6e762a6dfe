// What every test-only host offers the same way: the ANSI sprintf, a table of suites to
// look a request up in, and a pixel iteration on the calling thread. The three hosts
// (tests/host/fake_host.h, tests/host/render_fake.h, tests/reliability/bare_host.cpp) differ
// in what they record and can be made to refuse, not in these.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pf_host.h"

namespace test_support {

// The ANSI suite's sprintf (and the utility callbacks' one): at most
// PF_MAX_EFFECT_MSG_LEN characters and a NUL, as a host writes a message buffer.
inline int HostSprintf(A_char* buffer, const A_char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
    va_end(args);
    return n;
}

struct OfferedSuite {
    const char* name;
    A_long version;
    const void* suite;
};

// The suite offered under name and version, or null.
template <size_t N>
const void* FindSuite(const OfferedSuite (&offered)[N], const char* name, A_long version) {
    if (name == nullptr) return nullptr;
    for (const OfferedSuite& o : offered) {
        if (std::strcmp(name, o.name) == 0 && version == o.version) return o.suite;
    }
    return nullptr;
}

// Calls pix for every pixel of dst, top row first, as a host's iteration suite does (here
// on the calling thread); stops at the first error pix returns. Counts the calls in *calls.
template <typename Pixel, typename Func>
PF_Err IterateEveryPixel(PF_EffectWorld* dst, void* refcon, Func pix, long long* calls) {
    for (A_long y = 0; y < dst->height; ++y) {
        auto* row = reinterpret_cast<Pixel*>(static_cast<unsigned char*>(dst->data) +
                                             std::ptrdiff_t(y) * dst->rowbytes);
        for (A_long x = 0; x < dst->width; ++x) {
            Pixel in{};
            ++*calls;
            if (const PF_Err err = pix(refcon, x, y, &in, &row[x])) return err;
        }
    }
    return PF_Err_NONE;
}

}  // namespace test_support
