/*
 * Loads an effect module and calls its EffectMain directly, with a TestHost standing in for the
 * application. Open must succeed first: it finds the entry point, runs both setup commands and
 * collects the parameter defaults. Each render then gets a new TestHost, prepared from the
 * request, and goes through either the classic command or the smart pair. Keep saves what that
 * host recorded before it goes away. The pixel helpers write test input and judge or compare the
 * output.
 */
#include "bare_host.h"

#include <dlfcn.h>

#include <cmath>
#include <initializer_list>

#include "shared/test_host.h"

namespace reliability {

namespace {

using test_support::TestHost;

constexpr A_long kTimeStep = 1001;
constexpr A_u_long kTimeScale = 30000;

// Frame 6 gives time 6006 at scale 30000. Frames beyond 2145338 would not fit the 32-bit time.
PF_InData InData(TestHost& host, long long frame) {
    PF_InData in = host.InData();
    in.current_time = A_long(frame * kTimeStep);
    in.time_step = kTimeStep;
    in.time_scale = kTimeScale;
    return in;
}

// A host for one render of r into output.
void Prepare(TestHost& host, const BareRender& r, TestWorld& output) {
    host.values = r.values;
    host.layer = r.layer;
    // With no layer, the checkout at index 0 is set to fail with the request's error, so a render
    // can be tested against a missing input.
    if (r.layer == nullptr) {
        host.failCheckoutIndex = 0;
        host.failCheckoutWith = r.layerError;
    }
    host.output = output.Def();
    host.pixelFormat = output.Format();
}

}  // namespace

// Takes straight colour from 0 to 1 and stores it premultiplied. Integer depths truncate, so red 1
// at alpha 0.5 is stored as 127 at 8 bits.
void PutPixel(TestWorld& world, int x, int y, float r, float g, float b, float a) {
    switch (world.Depth()) {
        case 8:
            *world.At<PF_Pixel>(x, y) = PF_Pixel{A_u_char(a * 255.0f), A_u_char(r * a * 255.0f),
                                                 A_u_char(g * a * 255.0f), A_u_char(b * a * 255.0f)};
            break;
        case 16:
            *world.At<PF_Pixel16>(x, y) =
                PF_Pixel16{A_u_short(a * 32768.0f), A_u_short(r * a * 32768.0f), A_u_short(g * a * 32768.0f),
                           A_u_short(b * a * 32768.0f)};
            break;
        default:
            *world.At<PF_PixelFloat>(x, y) = PF_PixelFloat{a, r * a, g * a, b * a};
    }
}

bool BareHost::Open(const std::string& modulePath, std::string& error) {
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a render. The handle
    // is not kept, so the module stays loaded and main_ remains callable.
    void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        error = dlerror();
        return false;
    }
    main_ = reinterpret_cast<PF_EffectMainFunc>(dlsym(module, "EffectMain"));
    if (main_ == nullptr) {
        error = "no EffectMain in " + modulePath;
        return false;
    }
    // One host serves both setup commands, and the parameters the effect adds gather in its list.
    // The second command runs only if the first succeeded.
    TestHost host;
    PF_InData in = InData(host, 0);
    PF_OutData out{};
    if (main_(PF_Cmd_GLOBAL_SETUP, &in, &out, nullptr, nullptr, nullptr) != PF_Err_NONE ||
        main_(PF_Cmd_PARAMS_SETUP, &in, &out, nullptr, nullptr, nullptr) != PF_Err_NONE) {
        error = "setup failed";
        return false;
    }
    // Slot 0 is the input layer, which the effect does not add itself but does count: three added
    // parameters must give num_params 4.
    defaults_.assign(1, PF_ParamDef{});
    for (const TestHost::Addition& a : host.added) defaults_.push_back(a.def);
    if (out.num_params != A_long(defaults_.size())) {
        error = "parameter setup declared " + std::to_string(defaults_.size()) + " parameters";
        return false;
    }
    return true;
}

// Overwrites the previous figures, so they describe the latest render only.
void BareHost::Keep(const TestHost& host) {
    pixelCalls_ = host.pixelCalls;
    outstanding_ = host.Outstanding();
    violations_ = host.violations;
}

PF_Err BareHost::RenderClassic(const BareRender& r, TestWorld& output) {
    TestHost host;
    Prepare(host, r, output);
    // The host's own parameter list: index 0 is the layer at the current time.
    Values list = r.values;
    if (r.layer != nullptr) list[0].u.ld = *r.layer;
    std::vector<PF_ParamDef*> params;
    // The pointers lead into list, which must not change size from here until the command returns.
    for (PF_ParamDef& p : list) params.push_back(&p);
    PF_InData in = InData(host, r.frame);
    PF_OutData out{};
    const PF_Err err = main_(PF_Cmd_RENDER, &in, &out, params.data(), output.Def(), nullptr);
    Keep(host);
    return err;
}

PF_Err BareHost::RenderSmart(const BareRender& r, TestWorld& output) {
    TestHost host;
    Prepare(host, r, output);
    PF_InData in = InData(host, r.frame);
    PF_PreRenderInput input{};
    // Asks for the whole output, so the effect is not tested on partial requests here.
    input.output_request.rect = PF_LRect{0, 0, output.Width(), output.Height()};
    input.output_request.channel_mask = 0xF;
    PF_PreRenderOutput preOut{};
    PF_PreRenderCallbacks preCallbacks = TestHost::PreRenderCallbacks();
    PF_PreRenderExtra preExtra{&input, &preOut, &preCallbacks};
    PF_OutData out{};
    // The parameter list is null on this path, so the effect has to get its values and layer
    // through the host's callbacks.
    PF_Err err = main_(PF_Cmd_SMART_PRE_RENDER, &in, &out, nullptr, nullptr, &preExtra);
    // A failed pre-render ends the frame and its error is returned. Both commands share one host,
    // so what the first leaves checked out is still seen by Keep after the second.
    if (err == PF_Err_NONE) {
        PF_SmartRenderCallbacks callbacks = TestHost::SmartRenderCallbacks();
        PF_SmartRenderExtra extra{&callbacks};
        err = main_(PF_Cmd_SMART_RENDER, &in, &out, nullptr, nullptr, &extra);
    }
    Keep(host);
    return err;
}

// Stops at the first bad pixel, row by row, and names it in why, which is left alone on success.
// Colour may equal alpha but not exceed it, with no tolerance.
bool ValidPremultiplied(const TestWorld& world, std::string& why) {
    for (int y = 0; y < world.Height(); ++y) {
        for (int x = 0; x < world.Width(); ++x) {
            bool ok = true;
            if (world.Depth() == 32) {
                const PF_PixelFloat p = *world.At<PF_PixelFloat>(x, y);
                for (float v : {p.alpha, p.red, p.green, p.blue})
                    ok = ok && std::isfinite(v) && v >= 0.0f && v <= 1.0f;
                ok = ok && p.red <= p.alpha && p.green <= p.alpha && p.blue <= p.alpha;
            } else if (world.Depth() == 16) {
                const PF_Pixel16 p = *world.At<PF_Pixel16>(x, y);
                // The 16-bit type can hold up to 65535, so alpha needs its own limit; at 8 bits
                // every alpha value is in range.
                ok = p.alpha <= 32768 && p.red <= p.alpha && p.green <= p.alpha && p.blue <= p.alpha;
            } else {
                const PF_Pixel p = *world.At<PF_Pixel>(x, y);
                ok = p.red <= p.alpha && p.green <= p.alpha && p.blue <= p.alpha;
            }
            if (!ok) {
                why = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is not a premultiplied " +
                      std::to_string(world.Depth()) + "-bit pixel";
                return false;
            }
        }
    }
    return true;
}

// Size is compared as well as content, since a 2 by 3 and a 3 by 2 world could hold equal data.
bool SamePixels(const TestWorld& a, const TestWorld& b) {
    return a.Width() == b.Width() && a.Height() == b.Height() && a.Depth() == b.Depth() &&
           a.Pixels() == b.Pixels();
}

}  // namespace reliability
