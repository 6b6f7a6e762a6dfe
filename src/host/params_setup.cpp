#include "host/params_table.h"
#include "host/setup.h"

PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data) {
    if (in_data == nullptr || out_data == nullptr || in_data->inter.add_param == nullptr) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // One record, refilled for each declaration once the host has taken the previous one.
    PF_ParamDef def;
    for (const ParamEntry& entry : g_param_table) {
        FillParamDef(entry, &def);
        // Index -1 appends, so the host numbers the parameters in table order.
        const PF_Err err = PF_ADD_PARAM(in_data, -1, &def);
        if (err != PF_Err_NONE) return err;
    }
    out_data->num_params = kParamCount;
    return PF_Err_NONE;
}
