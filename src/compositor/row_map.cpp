// Choosing the copy of MapRun (and of the other lanes) for this processor, once per process.
#include "compositor/row_map.h"

#include <atomic>

#include "compositor/host_pixels.h"
#include "compositor/media_lanes.h"
#include "compositor/standard_lanes.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace rowmap_baseline {
// The compose and mapping sources are compiled once per instruction set, with PW_ROW_MAP_NS naming
// the namespace, so each copy is declared here by hand. A parameter list changed in the lanes but
// not here fails at link time.
void MapRun(const RenderContext* ctx, int x0, int y, int n, RunMap* out);
void ComposeStandardLanes(const StandardLanes& f, const RunMap& map, int n, RGBA* out, uint8_t* redo);
void ComposeMediaLanes(const MediaLanes& f, const RunMap& map, const BlockRun* blocks, int n, RGBA* out,
                       uint8_t* redo);
void HostPixels8(const RGBA* in, int n, PF_Pixel* out);
void HostPixels16(const RGBA* in, int n, PF_Pixel16* out);
void HostPixelsFloat(const RGBA* in, int n, PF_PixelFloat* out);
}  // namespace rowmap_baseline
#if defined(PLEATWISE_ROW_ISA_X86)
namespace rowmap_avx2 {
// The signatures match the baseline's because the dispatchers below pass their arguments straight
// through. The wider copies are declared under the same macro that guards the calls to them.
void MapRun(const RenderContext* ctx, int x0, int y, int n, RunMap* out);
void ComposeStandardLanes(const StandardLanes& f, const RunMap& map, int n, RGBA* out, uint8_t* redo);
void ComposeMediaLanes(const MediaLanes& f, const RunMap& map, const BlockRun* blocks, int n, RGBA* out,
                       uint8_t* redo);
void HostPixels8(const RGBA* in, int n, PF_Pixel* out);
void HostPixels16(const RGBA* in, int n, PF_Pixel16* out);
void HostPixelsFloat(const RGBA* in, int n, PF_PixelFloat* out);
}  // namespace rowmap_avx2
namespace rowmap_avx512 {
void MapRun(const RenderContext* ctx, int x0, int y, int n, RunMap* out);
void ComposeStandardLanes(const StandardLanes& f, const RunMap& map, int n, RGBA* out, uint8_t* redo);
void ComposeMediaLanes(const MediaLanes& f, const RunMap& map, const BlockRun* blocks, int n, RGBA* out,
                       uint8_t* redo);
void HostPixels8(const RGBA* in, int n, PF_Pixel* out);
void HostPixels16(const RGBA* in, int n, PF_Pixel16* out);
void HostPixelsFloat(const RGBA* in, int n, PF_PixelFloat* out);
}  // namespace rowmap_avx512
#endif

namespace {

#if defined(PLEATWISE_ROW_ISA_X86)
// The register state the operating system saves (XCR0), or 0 when it does not say.
unsigned long long SavedState() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // This test has to come before xgetbv: the instruction faults unless the operating system has
    // enabled it, which bit 27 reports.
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & (1u << 27)) == 0) return 0;  // OSXSAVE
    unsigned lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    // xgetbv returns its 64 bits split over edx (high) and eax (low).
    return (static_cast<unsigned long long>(hi) << 32) | lo;
}

// Needs both the processor's feature bit and the operating system's saved registers: with the
// first alone, wide registers could not be used or would not survive a thread switch. The baseline
// gets false here, so RowIsaAvailable answers for it beforehand.
bool Supported(int isa) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    // Fails when the processor has no leaf 7, and then it has neither extension.
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    const unsigned long long state = SavedState();
    // All bits of a mask must be set, hence the comparison with the mask instead of with 0. A
    // state of 0x7 passes for ymm but not for zmm, since 0x7 & 0xe6 is 0x6; 0xe7 passes for both.
    const bool ymm = (state & 0x6) == 0x6;    // SSE and AVX state
    const bool zmm = (state & 0xe6) == 0xe6;  // and the AVX-512 opmask and upper registers
    if (isa == kRowIsaAvx2) return ymm && (b & (1u << 5)) != 0;
    if (isa == kRowIsaAvx512) return zmm && (b & (1u << 16)) != 0;  // AVX-512 F
    return false;
}
#endif

}  // namespace

// Names any value, available or not; the strings are literals, so the caller never frees them.
const char* RowIsaName(int isa) {
    switch (isa) {
        case kRowIsaBaseline:
            return "baseline";
        case kRowIsaAvx2:
            return "avx2";
        case kRowIsaAvx512:
            return "avx512";
        default:
            return "none";
    }
}

// Nothing is cached here: on x86 each call for a wider set queries the processor again. BestRowIsa
// keeps its own answer.
bool RowIsaAvailable(int isa) {
    if (isa == kRowIsaBaseline) return true;
#if defined(PLEATWISE_ROW_ISA_X86)
    return Supported(isa);
#else
    return false;
#endif
}

int BestRowIsa() {
    // Constant-initialised, so no guard: threads that race here compute the same answer.
    static std::atomic<int> best{-1};
    // Relaxed order is enough because the integer is all that is shared; -1 means not decided yet.
    int isa = best.load(std::memory_order_relaxed);
    if (isa < 0) {
        isa = kRowIsaBaseline;
        // Tries the widest first, so the enum must stay ordered by width. With AVX2 but no
        // AVX-512, 2 is refused and 1 is taken; if both are refused, the baseline set above
        // stands.
        for (int wider = kRowIsaCount - 1; wider > kRowIsaBaseline; --wider) {
            if (RowIsaAvailable(wider)) {
                isa = wider;
                break;
            }
        }
        best.store(isa, std::memory_order_relaxed);
    }
    return isa;
}

// Does not check isa again: an unavailable wide set would run instructions the processor lacks.
// Any value without a branch here falls through to the baseline.
void MapRun(int isa, const RenderContext* ctx, int x0, int y, int n, RunMap* out) {
#if defined(PLEATWISE_ROW_ISA_X86)
    if (isa == kRowIsaAvx512) return rowmap_avx512::MapRun(ctx, x0, y, n, out);
    if (isa == kRowIsaAvx2) return rowmap_avx2::MapRun(ctx, x0, y, n, out);
#else
    (void)isa;
#endif
    rowmap_baseline::MapRun(ctx, x0, y, n, out);
}

// map must already hold the same n pixels from MapRun. The lanes write one redo byte per pixel,
// and a 1 means that pixel's out value is not final and has to be drawn the per-pixel way.
void ComposeStandardLanes(int isa, const StandardLanes& f, const RunMap& map, int n, RGBA* out,
                          uint8_t* redo) {
#if defined(PLEATWISE_ROW_ISA_X86)
    if (isa == kRowIsaAvx512) return rowmap_avx512::ComposeStandardLanes(f, map, n, out, redo);
    if (isa == kRowIsaAvx2) return rowmap_avx2::ComposeStandardLanes(f, map, n, out, redo);
#else
    (void)isa;
#endif
    rowmap_baseline::ComposeStandardLanes(f, map, n, out, redo);
}

// Dispatches like ComposeStandardLanes, with blocks handed on untouched.
void ComposeMediaLanes(int isa, const MediaLanes& f, const RunMap& map, const BlockRun* blocks, int n,
                       RGBA* out, uint8_t* redo) {
#if defined(PLEATWISE_ROW_ISA_X86)
    if (isa == kRowIsaAvx512) return rowmap_avx512::ComposeMediaLanes(f, map, blocks, n, out, redo);
    if (isa == kRowIsaAvx2) return rowmap_avx2::ComposeMediaLanes(f, map, blocks, n, out, redo);
#else
    (void)isa;
#endif
    rowmap_baseline::ComposeMediaLanes(f, map, blocks, n, out, redo);
}

// This and the two functions below choose a copy by the same rule and differ only in the output
// pixel type.
void HostPixels8(int isa, const RGBA* in, int n, PF_Pixel* out) {
#if defined(PLEATWISE_ROW_ISA_X86)
    if (isa == kRowIsaAvx512) return rowmap_avx512::HostPixels8(in, n, out);
    if (isa == kRowIsaAvx2) return rowmap_avx2::HostPixels8(in, n, out);
#else
    (void)isa;
#endif
    rowmap_baseline::HostPixels8(in, n, out);
}

void HostPixels16(int isa, const RGBA* in, int n, PF_Pixel16* out) {
#if defined(PLEATWISE_ROW_ISA_X86)
    if (isa == kRowIsaAvx512) return rowmap_avx512::HostPixels16(in, n, out);
    if (isa == kRowIsaAvx2) return rowmap_avx2::HostPixels16(in, n, out);
#else
    (void)isa;
#endif
    rowmap_baseline::HostPixels16(in, n, out);
}

void HostPixelsFloat(int isa, const RGBA* in, int n, PF_PixelFloat* out) {
#if defined(PLEATWISE_ROW_ISA_X86)
    if (isa == kRowIsaAvx512) return rowmap_avx512::HostPixelsFloat(in, n, out);
    if (isa == kRowIsaAvx2) return rowmap_avx2::HostPixelsFloat(in, n, out);
#else
    (void)isa;
#endif
    rowmap_baseline::HostPixelsFloat(in, n, out);
}
