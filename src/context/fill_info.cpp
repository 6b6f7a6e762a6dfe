// Parameter values in host units become the working units of PleatwiseInfo.
#include "context/fill_info.h"

#include "common/param_table.h"

namespace {

// The one conversion both render paths share; `param(i)` yields parameter i's record.
// Keeping a single body is what stops the classic and smart paths from drifting apart; the
// table says which field each control fills and with what scale.
template <typename ParamAt>
void FillFrom(PleatwiseInfo* info, ParamAt param, int outputWidth, int outputHeight, int currentTime,
              int timeStep) {
    for (const ParamEntry& row : g_param_table) {
        // Group markers fill nothing and their records are never read.
        if (row.type == PF_Param_GROUP_START || row.type == PF_Param_GROUP_END) continue;
        const InfoTarget& into = row.into;
        const PF_ParamDef& def = param(row.index);
        switch (row.type) {
            case PF_Param_SLIDER:
                // Integer sliders become floats before any division, so 70 / 100 is 0.7, not 0.
                if (into.integer != nullptr) {
                    info->*into.integer = static_cast<int32_t>(def.u.sd.value);
                } else {
                    info->*into.floats[0] = static_cast<float>(def.u.sd.value) / into.divisor;
                }
                break;
            case PF_Param_POPUP:
                info->*into.integer = static_cast<int32_t>(def.u.pd.value);
                break;
            case PF_Param_CHECKBOX:
                info->*into.integer = static_cast<int32_t>(def.u.bd.value);
                break;
            case PF_Param_COLOR: {
                // The colour's alpha fills nothing.
                const PF_Pixel c = def.u.cd.value;
                info->*into.floats[0] = static_cast<float>(c.red) / into.divisor;
                info->*into.floats[1] = static_cast<float>(c.green) / into.divisor;
                info->*into.floats[2] = static_cast<float>(c.blue) / into.divisor;
                break;
            }
            default:
                break;
        }
    }
    info->outputWidth = outputWidth;
    info->outputHeight = outputHeight;
    info->currentTime = currentTime;
    info->timeStep = timeStep;
}

}  // namespace

void FillPleatwiseInfo(PleatwiseInfo* info, PF_ParamDef* const* params, int outputWidth, int outputHeight,
                       int currentTime, int timeStep) {
    if (info == nullptr || params == nullptr) return;
    FillFrom(
        info, [params](int i) -> const PF_ParamDef& { return *params[i]; }, outputWidth, outputHeight,
        currentTime, timeStep);
}

void FillPleatwiseInfo(PleatwiseInfo* info, const PF_ParamDef* copies, int outputWidth, int outputHeight,
                       int currentTime, int timeStep) {
    if (info == nullptr || copies == nullptr) return;
    FillFrom(
        info, [copies](int i) -> const PF_ParamDef& { return copies[i]; }, outputWidth, outputHeight,
        currentTime, timeStep);
}
