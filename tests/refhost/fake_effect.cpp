// A tiny effect module that exercises the host the way an effect does, and misbehaves on
// request (parameter "Misbehave") so the host's accounting can be seen to catch it.
//
// Pixels: out.alpha = out.alpha + 1 (so each pixel's call count shows), out.red = in.red,
// out.green = x, out.blue = y, in the units of the depth.
#include <cstring>

#include "pf_host.h"

namespace {

// The value comes from the "Misbehave" slider, which goes up to 10. Values above 6 match no test
// in this module and so act like kBehave.
enum Misbehave {
    kBehave = 0,
    kKeepLayer = 1,        // never checks the layer back in
    kKeepSuite = 2,        // acquires the ANSI suite and never releases it
    kCheckinStranger = 3,  // checks in a record that was never checked out
    kPixelError = 4,       // the pixel function fails on row 3 with error 77
    kReleaseStranger = 5,  // releases a suite it never acquired
    kThrow = 6,            // throws an integer out of the entry point
};

// These two must follow the order in ParamsSetup: the layer is 0, so the sixth parameter added has
// index 6. A parameter inserted before it shifts the index and raises the count.
constexpr A_long kParams = 8;  // the layer and seven declared
constexpr A_long kMisbehaveIndex = 6;

// Lives on the stack of the render call and reaches each pixel as the suite's void pointer, so it
// has to outlive the iterate call.
struct Refcon {
    int misbehave;
};

template <typename Pixel, typename Channel>
PF_Err PixelFn(void* refcon, A_long x, A_long y, Pixel* in, Pixel* out) {
    const Refcon* r = static_cast<const Refcon*>(refcon);
    // Returns before writing anything, so the pixels of row 3 keep their old output.
    if (r->misbehave == kPixelError && y == 3) return 77;
    // Adds to what the output already holds, so a pixel visited twice ends 2 higher and one that
    // was skipped stays the same. The 8-bit channel wraps from 255 to 0.
    out->alpha = Channel(out->alpha + 1);
    out->red = in->red;
    out->green = Channel(x);
    out->blue = Channel(y);
    return PF_Err_NONE;
}

PF_Err About(PF_InData* in, PF_OutData* out) {
    const void* suite = nullptr;
    if (in->pica_basicP->AcquireSuite(kPFANSISuite, kPFANSISuiteVersion1, &suite) != 0) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The message becomes "Fake v2", a carriage return and "A test effect.". The suite must still
    // be held while its function is called, so the release comes after.
    static_cast<const PF_ANSICallbacksSuite1*>(suite)->sprintf(out->return_msg, "%s v%d\r%s", "Fake", 2,
                                                               "A test effect.");
    in->pica_basicP->ReleaseSuite(kPFANSISuite, kPFANSISuiteVersion1);
    return PF_Err_NONE;
}

// Declares seven parameters through one reused record. The first refusal returns at once and
// leaves num_params unwritten.
PF_Err ParamsSetup(PF_InData* in, PF_OutData* out) {
    PF_ParamDef def;
    auto add = [&](PF_ParamType type, const char* name, A_long id) {
        def.param_type = type;
        // Copies at most one byte less than the array, and the final zero comes from clearing def
        // before each parameter. Without that clearing, flags, name ends and union values of the
        // previous parameter would carry over.
        std::strncpy(def.name, name, sizeof def.name - 1);
        def.uu.id = id;
        if (type == PF_Param_GROUP_START) def.flags = PF_ParamFlag_START_COLLAPSED;
        return PF_ADD_PARAM(in, -1, &def);
    };
    // Must run after def is cleared and before add, because it fills the union that add passes to
    // the host.
    auto slider = [&](A_long lo, A_long hi, A_long dflt) {
        def.u.sd.valid_min = def.u.sd.slider_min = lo;
        def.u.sd.valid_max = def.u.sd.slider_max = hi;
        def.u.sd.value = def.u.sd.dephault = dflt;
    };
    PF_Err err = PF_Err_NONE;
    // The choice text lives in a local buffer: the host must copy it, not keep the pointer.
    char choices[] = "One|Two|Three";
    char label[] = "";
    def = PF_ParamDef{};
    slider(0, 100, 50);
    if ((err = add(PF_Param_SLIDER, "Amount", 1))) return err;
    def = PF_ParamDef{};
    def.u.pd.num_choices = 3;
    // Popup values count from 1, so 2 selects "Two".
    def.u.pd.value = def.u.pd.dephault = 2;
    def.u.pd.namesptr = choices;
    if ((err = add(PF_Param_POPUP, "Mode", 2))) return err;
    def = PF_ParamDef{};
    def.u.bd.value = def.u.bd.dephault = 1;
    def.u.bd.nameptr = label;
    if ((err = add(PF_Param_CHECKBOX, "Enabled", 3))) return err;
    def = PF_ParamDef{};
    // The channels are in the order alpha, red, green, blue: opaque, with red 10, green 20 and
    // blue 30.
    def.u.cd.value = def.u.cd.dephault = PF_Pixel{255, 10, 20, 30};
    if ((err = add(PF_Param_COLOR, "Tint", 4))) return err;
    def = PF_ParamDef{};
    if ((err = add(PF_Param_GROUP_START, "Extras", 5))) return err;
    def = PF_ParamDef{};
    slider(0, 10, 0);
    if ((err = add(PF_Param_SLIDER, "Misbehave", 6))) return err;
    def = PF_ParamDef{};
    if ((err = add(PF_Param_GROUP_END, "", 7))) return err;
    // Overwrites all 13 characters but not the terminator. A host that had kept the pointer would
    // now read a row of X instead of the three choices.
    std::memset(choices, 'X', sizeof choices - 1);
    out->num_params = kParams;
    return PF_Err_NONE;
}

// The suite type, pixel type and channel type must match the name and version passed in, because
// the cast from the void pointer checks nothing.
template <typename Suite, typename Pixel, typename Channel>
PF_Err IterateWith(PF_InData* in, const char* name, A_long version, PF_EffectWorld* src, PF_EffectWorld* dst,
                   Refcon* refcon) {
    const void* suite = nullptr;
    if (in->pica_basicP->AcquireSuite(name, version, &suite) != 0) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_Err err = static_cast<const Suite*>(suite)->iterate(in, 0, dst->height, src, nullptr, refcon,
                                                                 PixelFn<Pixel, Channel>, dst);
    // Runs whether or not iterate failed, so an error from a pixel, such as 77, still leaves the
    // suite released.
    in->pica_basicP->ReleaseSuite(name, version);
    return err;
}

PF_Err IterateFormat(PF_InData* in, PF_PixelFormat format, PF_EffectWorld* src, PF_EffectWorld* dst,
                     Refcon* refcon) {
    if (format == PF_PixelFormat_ARGB128) {
        return IterateWith<PF_iterateFloatSuite2, PF_PixelFloat, float>(
            in, kPFIterateFloatSuite, kPFIterateFloatSuiteVersion2, src, dst, refcon);
    }
    if (format == PF_PixelFormat_ARGB64) {
        return IterateWith<PF_iterate16Suite1, PF_Pixel16, A_u_short>(
            in, kPFIterate16Suite, kPFIterate16SuiteVersion1, src, dst, refcon);
    }
    // Any format other than the two tested above is handled as 8-bit.
    return IterateWith<PF_Iterate8Suite1, PF_Pixel, A_u_char>(in, kPFIterate8Suite, kPFIterate8SuiteVersion1,
                                                              src, dst, refcon);
}

// The misbehaviours that happen between checking the layer out and iterating.
void MisbehaveAround(PF_InData* in, int misbehave) {
    const void* suite = nullptr;
    // The pointer is dropped on return, so nothing later in the module can make up for this
    // acquisition.
    if (misbehave == kKeepSuite) in->pica_basicP->AcquireSuite(kPFANSISuite, kPFANSISuiteVersion1, &suite);
    // On the classic path nothing holds the world suite at this point. SmartRender does hold it,
    // so there this release uses up the real one and the release at its end is the one left
    // without a match.
    if (misbehave == kReleaseStranger) in->pica_basicP->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
    if (misbehave == kCheckinStranger) {
        PF_ParamDef stranger{};
        PF_CHECKIN_PARAM(in, &stranger);
    }
    // No function here catches this, so it leaves EffectMain and skips the check-ins and releases
    // that would have followed.
    if (misbehave == kThrow) throw A_Err(99);
}

// Other values arrive in params, but the layer is checked out by hand at the current time. It goes
// back even when iterating fails, except under kKeepLayer, and the iteration's error is what gets
// returned.
PF_Err Render(PF_InData* in, PF_ParamDef* params[], PF_LayerDef* output) {
    Refcon refcon{params[kMisbehaveIndex]->u.sd.value};
    PF_ParamDef layer{};
    PF_Err err = PF_CHECKOUT_PARAM(in, 0, in->current_time, in->time_step, in->time_scale, &layer);
    if (err) return err;
    MisbehaveAround(in, refcon.misbehave);
    const PF_PixelFormat format =
        (output->world_flags & PF_WorldFlag_DEEP) ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32;
    err = IterateFormat(in, format, &layer.u.ld, output, &refcon);
    if (refcon.misbehave != kKeepLayer) PF_CHECKIN_PARAM(in, &layer);
    return err;
}

PF_Err PreRender(PF_InData* in, PF_PreRenderExtra* extra) {
    PF_CheckoutResult result{};
    // A local copy, since checkout_layer is given a pointer to the request. The result rectangles
    // are passed on unchanged, and only after the checkout succeeded.
    PF_RenderRequest req = extra->input->output_request;
    const PF_Err err = extra->cb->checkout_layer(in->effect_ref, 0, 0, &req, in->current_time, in->time_step,
                                                 in->time_scale, &result);
    if (err) return err;
    extra->output->result_rect = result.result_rect;
    extra->output->max_result_rect = result.max_result_rect;
    return PF_Err_NONE;
}

PF_Err SmartRender(PF_InData* in, PF_SmartRenderExtra* extra) {
    PF_EffectWorld* output = nullptr;
    PF_Err err = extra->cb->checkout_output(in->effect_ref, &output);
    // A null output without an error returns success before a suite or parameter is taken, so
    // there is nothing to undo.
    if (err || output == nullptr) return err;
    const void* suite = nullptr;
    if (in->pica_basicP->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &suite) != 0)
        return A_Err_MISSING_SUITE;
    PF_PixelFormat format = PF_PixelFormat_ARGB32;
    err = static_cast<const PF_WorldSuite2*>(suite)->PF_GetPixelFormat(output, &format);
    // Zeroed so that the slider value read further down is 0, meaning kBehave, when its checkout
    // was not reached or failed.
    PF_ParamDef params[kParams] = {};
    A_long checked = 0;
    for (A_long i = 1; i < kParams && !err; ++i) {
        err = PF_CHECKOUT_PARAM(in, i, in->current_time, in->time_step, in->time_scale, &params[i]);
        // Remembers the last index that succeeded. If parameter 5 fails, checked stays 4 and the
        // loop near the end gives back 1 to 4. If the format query failed, the loop does not run
        // and checked stays 0.
        if (!err) checked = i;
    }
    // Tracked apart from checked because the layer is taken last and has its own rule for going
    // back.
    bool layer = false;
    if (!err) {
        err = PF_CHECKOUT_PARAM(in, 0, in->current_time, in->time_step, in->time_scale, &params[0]);
        layer = !err;
    }
    Refcon refcon{params[kMisbehaveIndex].u.sd.value};
    if (!err) {
        MisbehaveAround(in, refcon.misbehave);
        err = IterateFormat(in, format, &params[0].u.ld, output, &refcon);
    }
    // From here on the clean-up runs for success and failure alike and leaves err as it is, so the
    // first error reaches the host.
    for (A_long i = 1; i <= checked; ++i) PF_CHECKIN_PARAM(in, &params[i]);
    if (layer && refcon.misbehave != kKeepLayer) PF_CHECKIN_PARAM(in, &params[0]);
    in->pica_basicP->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
    return err;
}

}  // namespace

// Takes its meaning of extra from cmd: it is cast to the pre-render or smart-render record under
// the matching command alone. Commands without a case return success and write nothing.
PF_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                            PF_LayerDef* output, void* extra) {
    switch (cmd) {
        case PF_Cmd_ABOUT:
            return About(in_data, out_data);
        case PF_Cmd_GLOBAL_SETUP:
            out_data->my_version = PF_VERSION(2, 1, 0, PF_Stage_DEVELOP, 3);
            // These flags announce 16-bit support here and smart, float and threaded rendering in
            // the next statement, which matches the paths handled below.
            out_data->out_flags = PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_PIX_INDEPENDENT;
            out_data->out_flags2 = PF_OutFlag2_SUPPORTS_SMART_RENDER | PF_OutFlag2_FLOAT_COLOR_AWARE |
                                   PF_OutFlag2_SUPPORTS_THREADED_RENDERING;
            return PF_Err_NONE;
        case PF_Cmd_PARAMS_SETUP:
            return ParamsSetup(in_data, out_data);
        case PF_Cmd_RENDER:
            return Render(in_data, params, output);
        case PF_Cmd_SMART_PRE_RENDER:
            return PreRender(in_data, static_cast<PF_PreRenderExtra*>(extra));
        case PF_Cmd_SMART_RENDER:
            return SmartRender(in_data, static_cast<PF_SmartRenderExtra*>(extra));
        default:
            return PF_Err_NONE;
    }
}
