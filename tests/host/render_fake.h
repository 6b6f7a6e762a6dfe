// A recording host for the render commands: parameter and layer checkouts, the output
// checkout, the world and iteration suites, each of which can be made to fail. Calls are
// logged as short lines ("checkout 9 @0", "checkin 9", "acquire PF World Suite", ...) so a
// test states the expected sequence directly. One render at a time (global state).
#pragma once

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/params_table.h"
#include "pf_host.h"
#include "shared/fake_suites.h"
#include "shared/host_suites.h"

// The plain functions further down stand in for host callbacks and reach the current instance
// through g_render_fake. Each one logs its call, then fails if told to or hands out data kept
// here. Misuse that need not change a return value goes to `violations`.
struct RenderFake final : test_support::SuiteHost {
    // Parameter values the checkouts hand out; index 0 is filled with the layer world.
    PF_ParamDef values[kParamCount];
    std::vector<std::string> log;
    // Keyed by the record's address, which is all a checkin passes. Entries still present after a
    // render are records that were not returned.
    std::map<const PF_ParamDef*, int> checkedOut;  // record -> index
    // The fakes report misuse here instead of asserting, so a test has to check that the list is
    // empty.
    std::vector<std::string> violations;

    // -1 matches no parameter, so nothing fails by default; 0 makes the input layer fail.
    int failCheckoutIndex = -1;  // parameter whose checkout fails
    PF_Err failCheckoutWith = 77;
    PF_Err layerCheckoutError = 0;  // smart pre-render's checkout_layer
    // Gives a successful output checkout with a null world, a different case from
    // outputCheckoutError.
    bool noOutputWorld = false;
    PF_Err outputCheckoutError = 0;
    PF_Err pixelFormatError = 0;
    PF_PixelFormat pixelFormat = PF_PixelFormat_ARGB32;
    PF_Err iterateError = 0;
    // Matched by name alone, so a refusal covers every version of that suite.
    std::vector<std::string> refusedSuites;

    PF_CheckoutResult layerResult{{1, 2, 3, 4}, {5, 6, 7, 8}};

    // Worlds: a small input layer and the output, at the depth of the render.
    int width = 3, height = 2;
    std::vector<unsigned char> inputPixels, outputPixels;
    PF_LayerDef input{}, output{};

    RenderFake() {
        // The table starts at parameter 1, hence the shift by one between table position and
        // parameter index.
        for (int i = 1; i < kParamCount; ++i) FillParamDef(g_param_table[i - 1], &values[i]);
        std::memset(&values[0], 0, sizeof values[0]);
    }

    // Sizes both worlds for a pixel of `bytes` bytes; every input byte is 0x40, every
    // output byte 0xCD.
    void MakeWorlds(int bytes, A_long worldFlags) {
        // Rows are packed with no padding: 3 x 2 pixels of 4 bytes take 24 bytes, with 12 per row.
        inputPixels.assign(std::size_t(width * height * bytes), 0x40);
        outputPixels.assign(std::size_t(width * height * bytes), 0xCD);
        // The worlds point into the vectors, so both are rebuilt straight after the vectors are
        // assigned, as assigning may move their storage.
        input = PF_LayerDef{inputPixels.data(), width * bytes, width, height, worldFlags};
        output = PF_LayerDef{outputPixels.data(), width * bytes, width, height, worldFlags};
    }

    PF_Err PixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) override {
        log.push_back("format");
        if (world != &output) violations.push_back("pixel format asked of another world");
        // The caller's value is checked before it is overwritten, because the renderer is expected
        // to set a default before asking.
        if (*format != PF_PixelFormat_ARGB32) violations.push_back("format not preset to ARGB32");
        if (pixelFormatError != 0) return pixelFormatError;
        *format = pixelFormat;
        return PF_Err_NONE;
    }

    PF_Err BeforeIterate(const char* depth, A_long base, A_long final, const PF_EffectWorld* src,
                         const PF_Rect* area, const void* refcon, bool, const PF_EffectWorld* dst) override {
        log.push_back(std::string("iterate ") + depth);
        if (base != 0 || final != dst->height) violations.push_back("progress range is not 0..height");
        // The source is matched by pixel address because a checkout hands out a copy of the layer
        // world. The output is handed out by pointer, so below it is matched by its own address.
        if (src == nullptr || src->data != input.data) violations.push_back("source is not the layer");
        if (area != nullptr) violations.push_back("an area was passed");
        if (dst != &output) violations.push_back("destination is not the output");
        if (refcon == nullptr) violations.push_back("no reference value");
        // Returned after logging, so a failed iteration still appears in the sequence.
        return iterateError;
    }
};

// Must point to a live fake before any function below is called, since they use it without a null
// test. Being inline, it is one shared variable even if several sources include this header.
inline RenderFake* g_render_fake = nullptr;

inline std::string At(const char* what, int index, A_long time) {
    return std::string(what) + " " + std::to_string(index) + " @" + std::to_string(time);
}

inline PF_Err FakeCheckoutParam(PF_ProgPtr, PF_ParamIndex index, A_long time, A_long, A_u_long,
                                PF_ParamDef* def) {
    RenderFake& f = *g_render_fake;
    // Logged before the failure test, so a refused checkout still shows in the log but gets no
    // entry in checkedOut.
    f.log.push_back(At("checkout", index, time));
    if (index == f.failCheckoutIndex) return f.failCheckoutWith;
    if (index < 0 || index >= kParamCount) return PF_Err_BAD_CALLBACK_PARAM;
    *def = f.values[index];
    // The layer world is copied at checkout time, so MakeWorlds may be called after the fake is
    // constructed.
    if (index == 0) def->u.ld = f.input;
    f.checkedOut[def] = index;
    return PF_Err_NONE;
}

inline PF_Err FakeCheckinParam(PF_ProgPtr, PF_ParamDef* def) {
    RenderFake& f = *g_render_fake;
    const auto it = f.checkedOut.find(def);
    // This also catches returning a record whose checkout failed, because such a record was not
    // entered in the map.
    if (it == f.checkedOut.end()) {
        f.violations.push_back("checkin of a record that is not checked out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The index is read from the entry before the entry is erased.
    f.log.push_back("checkin " + std::to_string(it->second));
    f.checkedOut.erase(it);
    return PF_Err_NONE;
}

inline PF_Err FakeCheckoutLayer(PF_ProgPtr, A_long index, A_long id, const PF_RenderRequest*, A_long time,
                                A_long, A_u_long, PF_CheckoutResult* result) {
    RenderFake& f = *g_render_fake;
    f.log.push_back(At("layer", index, time) + " id " + std::to_string(id));
    // On failure the result is left unwritten, so a test can see whether the caller used it
    // regardless.
    if (f.layerCheckoutError != 0) return f.layerCheckoutError;
    *result = f.layerResult;
    return PF_Err_NONE;
}

inline PF_Err FakeCheckoutOutput(PF_ProgPtr, PF_EffectWorld** world) {
    RenderFake& f = *g_render_fake;
    f.log.push_back("output");
    if (f.outputCheckoutError != 0) return f.outputCheckoutError;
    *world = f.noOutputWorld ? nullptr : &f.output;
    return PF_Err_NONE;
}

inline test_support::SuiteHost* CurrentRenderFake() {
    // Reads the global on each call, so a newly installed fake takes effect at the next lookup.
    return g_render_fake;
}
using RenderFakeSuites = test_support::HostSuites<CurrentRenderFake>;

inline SPErr FakeRenderAcquire(const char* name, A_long version, const void** suite) {
    RenderFake& f = *g_render_fake;
    const std::string n = name;
    // Refusals are tested before the lookup, so a suite that is offered can still be withheld.
    // Their log line has no version, unlike those for acquired and unknown suites.
    for (const std::string& refused : f.refusedSuites) {
        if (n == refused) {
            f.log.push_back("refuse " + n);
            return 1;
        }
    }
    if (const void* offered = RenderFakeSuites::Find(name, version)) {
        *suite = offered;
        f.log.push_back("acquire " + n + " v" + std::to_string(version));
        return 0;
    }
    // Reached when the name and version are not on offer. The distinct word separates a wrong
    // request from a planned refusal.
    f.log.push_back("unknown " + n + " v" + std::to_string(version));
    return 1;
}

inline SPErr FakeRenderRelease(const char* name, A_long version) {
    // Releases are not matched against acquisitions here; a test finds an imbalance by comparing
    // the log.
    g_render_fake->log.push_back(std::string("release ") + name + " v" + std::to_string(version));
    return 0;
}

inline SPBasicSuite g_fake_render_basic = {FakeRenderAcquire, FakeRenderRelease};

inline PF_UtilCallbacks g_fake_utils = {{test_support::HostSprintf}};
