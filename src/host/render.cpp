/*
 * Renders frames for the host along a classic and a smart path, and answers the smart path's
 * request for input beforehand. Both render paths derive a posterized source time, check out the
 * input layer there, fill the context from the parameters at the current time, prepare the row
 * plan and iterate it over the output. Guards tie check-ins and suite release to scope, so early
 * returns and thrown suite errors give back what was taken. The pre-render command needs only the
 * two posterize parameters, and computes the input time from them just as the smart render does.
 */
#include "host/render.h"

#include <cstring>
#include <memory>

#include "AEGP_SuiteHandler.h"
#include "common/param_indices.h"
#include "context/fill_info.h"
#include "context/render_context.h"
#include "context/timeline.h"
#include "host/adapters.h"

namespace {

// The context is too large for a worker thread's stack (two 16 x 16 block grids), so each
// frame takes it from the heap, zero-filled, before anything is checked out.
std::unique_ptr<RenderContext> NewRenderContext() {
    return std::make_unique<RenderContext>();
}

// Iterates the adapter of the frame's depth over the whole output. The suite is acquired
// through the handler on first use; a missing one throws PF_Err_BAD_CALLBACK_PARAM.
PF_Err IterateFrame(AEGP_SuiteHandler& suites, PF_InData* in_data, PF_PixelFormat format,
                    PF_EffectWorld* input, RowKernelPlan* plan, PF_EffectWorld* output) {
    // Formats other than the two tested fall through to the 8-bit suite. The null area means the
    // whole frame, and the plan travels as the refcon handed to each adapter call.
    if (format == PF_PixelFormat_ARGB128) {
        return suites.IterateFloatSuite2()->iterate(in_data, 0, output->height, input, nullptr, plan,
                                                    RenderFloat, output);
    }
    if (format == PF_PixelFormat_ARGB64) {
        return suites.Iterate16Suite1()->iterate(in_data, 0, output->height, input, nullptr, plan, Render16,
                                                 output);
    }
    return suites.Iterate8Suite1()->iterate(in_data, 0, output->height, input, nullptr, plan, Render8,
                                            output);
}

// Checks parameters back in when the command leaves, however it leaves: elements 1 to
// count in ascending order, then element 0 when it was checked out.
class CheckinGuard {
public:
    CheckinGuard(PF_InData* in_data, PF_ParamDef* params) : in_data_(in_data), params_(params) {}
    ~CheckinGuard() {
        // The count works as an upper index, so values must be checked out from 1 upwards without
        // gaps. If the checkout of element 3 fails, the count is 2, and elements 1 and 2 are
        // checked in.
        for (int i = 1; i <= count_; ++i) PF_CHECKIN_PARAM(in_data_, &params_[i]);
        if (layer_) PF_CHECKIN_PARAM(in_data_, &params_[0]);
    }
    // A copy would check the same parameters in a second time.
    CheckinGuard(const CheckinGuard&) = delete;
    CheckinGuard& operator=(const CheckinGuard&) = delete;

    // Call these only after a checkout has succeeded; the guard cannot tell a failed one apart.
    void AddValue() { ++count_; }
    void AddLayer() { layer_ = true; }

private:
    PF_InData* in_data_;
    PF_ParamDef* params_;
    int count_ = 0;
    bool layer_ = false;
};

// Holds the world suite for the command and releases it on every way out.
class WorldSuiteGuard {
public:
    explicit WorldSuiteGuard(SPBasicSuite* basic) : basic_(basic) {
        const void* suite = nullptr;
        if (basic_ != nullptr && basic_->AcquireSuite != nullptr &&
            basic_->AcquireSuite(kPFWorldSuite, kPFWorldSuiteVersion2, &suite) == 0) {
            acquired_ = true;
            suite_ = static_cast<const PF_WorldSuite2*>(suite);
        }
    }
    ~WorldSuiteGuard() {
        // Release depends on the acquisition having succeeded, not on the pointer, so a suite
        // acquired as null is still given back.
        if (acquired_ && basic_->ReleaseSuite != nullptr) {
            basic_->ReleaseSuite(kPFWorldSuite, kPFWorldSuiteVersion2);
        }
    }
    WorldSuiteGuard(const WorldSuiteGuard&) = delete;
    WorldSuiteGuard& operator=(const WorldSuiteGuard&) = delete;

    // Null when the suite could not be acquired.
    const PF_WorldSuite2* get() const { return suite_; }

private:
    SPBasicSuite* basic_;
    bool acquired_ = false;
    const PF_WorldSuite2* suite_ = nullptr;
};

}  // namespace

PF_Err Render(PF_InData* in_data, PF_OutData* /*out_data*/, PF_ParamDef* params[], PF_LayerDef* output) {
    if (in_data == nullptr || params == nullptr || output == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    std::unique_ptr<RenderContext> ctx = NewRenderContext();

    // The posterize controls come from the host's own array, so the input time is known before
    // anything is checked out.
    const int inputTime =
        PosterizeSourceTime(in_data->current_time, in_data->time_step, params[kParamPosterize]->u.bd.value,
                            params[kParamGlobalPosterize]->u.sd.value);
    PF_ParamDef layer;
    std::memset(&layer, 0, sizeof layer);
    const PF_Err checkoutErr =
        PF_CHECKOUT_PARAM(in_data, kParamInput, inputTime, in_data->time_step, in_data->time_scale, &layer);

    FillPleatwiseInfo(&ctx->info, params, output->width, output->height, in_data->current_time,
                      in_data->time_step);
    if (checkoutErr == PF_Err_NONE) {
        ctx->input = &layer.u.ld;
    } else if (params[kParamInput] != nullptr) {
        ctx->input = &params[kParamInput]->u.ld;
    }
    // This path has no float case: a world without the deep flag is treated as 8-bit.
    const bool deep = (output->world_flags & PF_WorldFlag_DEEP) != 0;
    ctx->pixelFormat = deep ? PF_PixelFormat_ARGB64 : PF_PixelFormat_ARGB32;
    RowKernelPlan plan;
    PrepareFrame(ctx.get(), &plan);

    if (checkoutErr != PF_Err_NONE) return checkoutErr;

    // Built only once the checkout is known to have succeeded. No values are added, so the guard
    // touches just element 0, which here is the single layer record. The check-in runs after the
    // iteration has returned, while the pixels are no longer being read.
    CheckinGuard checkin(in_data, &layer);
    checkin.AddLayer();
    return IterateFrame(suites, in_data, ctx->pixelFormat, &layer.u.ld, &plan, output);
}

PF_Err SmartPreRender(PF_InData* in_data, PF_OutData* /*out_data*/, PF_PreRenderExtra* extra) {
    if (in_data == nullptr || extra == nullptr || extra->input == nullptr || extra->output == nullptr ||
        extra->cb == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    PF_RenderRequest request = extra->input->output_request;

    PF_ParamDef posterize;
    PF_ParamDef globalPosterize;
    std::memset(&posterize, 0, sizeof posterize);
    std::memset(&globalPosterize, 0, sizeof globalPosterize);

    PF_Err err = PF_CHECKOUT_PARAM(in_data, kParamPosterize, in_data->current_time, in_data->time_step,
                                   in_data->time_scale, &posterize);
    // Each flag remembers one successful checkout, because err alone cannot say later which of the
    // two needs checking in.
    const bool havePosterize = err == PF_Err_NONE;
    bool haveGlobal = false;
    if (havePosterize) {
        err = PF_CHECKOUT_PARAM(in_data, kParamGlobalPosterize, in_data->current_time, in_data->time_step,
                                in_data->time_scale, &globalPosterize);
        haveGlobal = err == PF_Err_NONE;
    }
    if (haveGlobal) {
        // Must stay the same calculation as in SmartRender, or the layer requested here would be
        // for a different time than the one fetched there.
        const int inputTime = PosterizeSourceTime(in_data->current_time, in_data->time_step,
                                                  posterize.u.bd.value, globalPosterize.u.sd.value);
        PF_CheckoutResult result;
        std::memset(&result, 0, sizeof result);
        err = extra->cb->checkout_layer(in_data->effect_ref, kParamInput, 0, &request, inputTime,
                                        in_data->time_step, in_data->time_scale, &result);
        // On failure the host's rectangles keep the values they came with.
        if (err == PF_Err_NONE) {
            extra->output->result_rect = result.result_rect;
            extra->output->max_result_rect = result.max_result_rect;
        }
    }

    // The check-in results are dropped, so the error returned is still that of the failed
    // checkout.
    if (haveGlobal) PF_CHECKIN_PARAM(in_data, &globalPosterize);
    if (havePosterize) PF_CHECKIN_PARAM(in_data, &posterize);
    return err;
}

PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra) {
    if (in_data == nullptr || extra == nullptr || extra->cb == nullptr) return PF_Err_BAD_CALLBACK_PARAM;

    PF_EffectWorld* output = nullptr;
    PF_Err err = extra->cb->checkout_output(in_data->effect_ref, &output);
    if (err != PF_Err_NONE) return err;
    if (output == nullptr) return PF_Err_NONE;

    // Held until the function leaves, including through the throw below.
    WorldSuiteGuard worldSuite(in_data->pica_basicP);
    if (worldSuite.get() == nullptr) {
        if (out_data != nullptr) {
            out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
            if (in_data->utils != nullptr && in_data->utils->ansi.sprintf != nullptr) {
                in_data->utils->ansi.sprintf(out_data->return_msg, "%s", "Not able to acquire AEFX Suite.");
            }
        }
        // The cast fixes the thrown type: handlers do not convert between an enum and an integer,
        // so a bare enumerator would miss EffectMain's A_Err handler and end as the generic error.
        throw static_cast<A_Err>(A_Err_MISSING_SUITE);
    }

    PF_PixelFormat format = PF_PixelFormat_ARGB32;
    err = worldSuite.get()->PF_GetPixelFormat(output, &format);
    if (err != PF_Err_NONE) return err;

    // Parameter copies and context share one zero-filled allocation, taken before any
    // checkout so that running out of memory leaves nothing checked out.
    struct FrameStorage {
        PF_ParamDef params[kParamCount];
        RenderContext ctx;
        RowKernelPlan plan;
    };
    auto frame = std::make_unique<FrameStorage>();
    PF_ParamDef* params = frame->params;

    // Declared after the storage so that it is destroyed first: the check-ins read the parameter
    // records, which must still be allocated.
    CheckinGuard checkin(in_data, params);
    // Values come before the input layer because its time depends on two of them. The first
    // failure ends the loop, which keeps the checked-out elements contiguous as the guard
    // requires.
    for (int i = 1; i < kParamCount && err == PF_Err_NONE; ++i) {
        err = PF_CHECKOUT_PARAM(in_data, i, in_data->current_time, in_data->time_step, in_data->time_scale,
                                &params[i]);
        if (err == PF_Err_NONE) checkin.AddValue();
    }
    if (err == PF_Err_NONE) {
        const int inputTime =
            PosterizeSourceTime(in_data->current_time, in_data->time_step, params[kParamPosterize].u.bd.value,
                                params[kParamGlobalPosterize].u.sd.value);
        err = PF_CHECKOUT_PARAM(in_data, kParamInput, inputTime, in_data->time_step, in_data->time_scale,
                                &params[kParamInput]);
        // The guard checks in element 0 for the layer, so this relies on kParamInput being 0.
        if (err == PF_Err_NONE) checkin.AddLayer();
    }
    if (err != PF_Err_NONE) return err;

    RenderContext* ctx = &frame->ctx;
    FillPleatwiseInfo(&ctx->info, params, output->width, output->height, in_data->current_time,
                      in_data->time_step);
    ctx->input = &params[kParamInput].u.ld;
    ctx->pixelFormat = format;
    PrepareFrame(ctx, &frame->plan);

    // A suite missing at this point throws during the iteration call, and unwinding checks the
    // parameters in and releases the world suite.
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    return IterateFrame(suites, in_data, format, &params[kParamInput].u.ld, &frame->plan, output);
}
