// The world and iteration suites every rendering test host offers. The tables and the pixel
// walk are the same for each host; what a host checks, records or refuses lives in its
// SuiteHost. The suites carry no reference to the command, so each host says through
// Current how the calls find the SuiteHost of the command in progress.
#pragma once

#include "pf_host.h"
#include "shared/fake_suites.h"

namespace test_support {

class SuiteHost {
public:
    // The world suite's pixel-format query.
    virtual PF_Err PixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) = 0;
    // Called before any pixel is visited; an error is returned as the iteration's own.
    virtual PF_Err BeforeIterate(const char* depth, A_long base, A_long final, const PF_EffectWorld* src,
                                 const PF_Rect* area, const void* refcon, bool hasPixelFunc,
                                 const PF_EffectWorld* dst) = 0;

    long long pixelCalls = 0;  // pixel function calls, every iteration counted

protected:
    SuiteHost() = default;
    SuiteHost(const SuiteHost&) = default;
    SuiteHost& operator=(const SuiteHost&) = default;
    ~SuiteHost() = default;
};

template <SuiteHost* (*Current)()>
struct HostSuites {
    static PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
        SuiteHost* host = Current();
        if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        return host->PixelFormat(world, format);
    }

    template <typename Pixel, typename Func>
    static PF_Err Iterate(const char* depth, A_long base, A_long final, PF_EffectWorld* src,
                          const PF_Rect* area, void* refcon, Func pix, PF_EffectWorld* dst) {
        SuiteHost* host = Current();
        if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        if (const PF_Err err =
                host->BeforeIterate(depth, base, final, src, area, refcon, pix != nullptr, dst))
            return err;
        return IterateEveryPixel<Pixel>(dst, refcon, pix, &host->pixelCalls);
    }
    static PF_Err Iterate8(PF_InData*, A_long b, A_long e, PF_EffectWorld* s, const PF_Rect* a, void* r,
                           PF_IteratePixel8Func p, PF_EffectWorld* d) {
        return Iterate<PF_Pixel>("8", b, e, s, a, r, p, d);
    }
    static PF_Err Iterate16(PF_InData*, A_long b, A_long e, PF_EffectWorld* s, const PF_Rect* a, void* r,
                            PF_IteratePixel16Func p, PF_EffectWorld* d) {
        return Iterate<PF_Pixel16>("16", b, e, s, a, r, p, d);
    }
    static PF_Err IterateFloat(PF_InData*, A_long b, A_long e, PF_EffectWorld* s, const PF_Rect* a, void* r,
                               PF_IteratePixelFloatFunc p, PF_EffectWorld* d) {
        return Iterate<PF_PixelFloat>("float", b, e, s, a, r, p, d);
    }

    static inline PF_WorldSuite2 world = {GetPixelFormat};
    static inline PF_Iterate8Suite1 iterate8 = {Iterate8};
    static inline PF_iterate16Suite1 iterate16 = {Iterate16};
    static inline PF_iterateFloatSuite2 iterateFloat = {IterateFloat};

    // The world or iteration suite offered under name and version, or null.
    static const void* Find(const char* name, A_long version) {
        const OfferedSuite offered[] = {
            {kPFWorldSuite, kPFWorldSuiteVersion2, &world},
            {kPFIterate8Suite, kPFIterate8SuiteVersion1, &iterate8},
            {kPFIterate16Suite, kPFIterate16SuiteVersion1, &iterate16},
            {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion2, &iterateFloat},
        };
        return FindSuite(offered, name, version);
    }
};

}  // namespace test_support
