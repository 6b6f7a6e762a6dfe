// The three render commands. Each returns the first host error it met, after checking in
// everything it checked out; a missing suite is thrown as an integer error code for
// EffectMain to return.
#pragma once

#include "pf_host.h"

// Classic render into the host's output world, 8 or 16 bits by the world's deep flag.
// The input layer is fetched at the posterized source time; a failed fetch is returned
// with the output untouched.
PF_Err Render(PF_InData* in_data, PF_OutData* out_data, PF_ParamDef* params[], PF_LayerDef* output);

// Asks for the input layer over the host's request at the posterized source time and
// reports its result rectangles as the effect's own; writes nothing else.
PF_Err SmartPreRender(PF_InData* in_data, PF_OutData* out_data, PF_PreRenderExtra* extra);

// Smart render at 8, 16 or 32-bit float, from checked-out copies of every parameter.
// No output world is not an error. A missing world suite sets the host's error message
// and throws A_Err_MISSING_SUITE.
PF_Err SmartRender(PF_InData* in_data, PF_OutData* out_data, PF_SmartRenderExtra* extra);
