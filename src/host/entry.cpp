#include "host/entry.h"

#include "host/render.h"
#include "host/setup.h"

PF_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                            PF_LayerDef* output, void* extra) {
    try {
        switch (cmd) {
            case PF_Cmd_ABOUT:
                return About(in_data, out_data);
            case PF_Cmd_GLOBAL_SETUP:
                return GlobalSetup(in_data, out_data);
            case PF_Cmd_PARAMS_SETUP:
                return ParamsSetup(in_data, out_data);
            case PF_Cmd_RENDER:
                return Render(in_data, out_data, params, output);
            case PF_Cmd_SMART_PRE_RENDER:
                return SmartPreRender(in_data, out_data, static_cast<PF_PreRenderExtra*>(extra));
            case PF_Cmd_SMART_RENDER:
                return SmartRender(in_data, out_data, static_cast<PF_SmartRenderExtra*>(extra));
            default:
                return PF_Err_NONE;
        }
    } catch (A_Err err) {
        // Suite acquisition reports a missing suite by throwing its error code.
        return err;
    } catch (...) {
        // Nothing may unwind into the host; memory exhaustion and the like end the
        // command with the one generic error the host interface has.
        return PF_Err_BAD_CALLBACK_PARAM;
    }
}
