// The module's one exported function: the host's entry point for every command.
#pragma once

#include "pf_host.h"

// Routes cmd to its handler and returns its result; unhandled selectors return
// PF_Err_NONE untouched. No exception leaves: an integer error code thrown inside is
// returned as the result, anything else as PF_Err_BAD_CALLBACK_PARAM.
PF_EXPORT PF_Err EffectMain(PF_Cmd cmd, PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[],
                            PF_LayerDef* output, void* extra);
