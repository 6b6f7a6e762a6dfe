// The commands answered before any frame: About, global setup and parameter setup.
#pragma once

#include "pf_host.h"

// Writes "<name> v1.0.0\r<description>" into out_data->return_msg through the host's ANSI
// suite. A missing suite throws PF_Err_BAD_CALLBACK_PARAM and leaves return_msg alone.
PF_Err About(PF_InData* in_data, PF_OutData* out_data);

// Sets my_version, out_flags and out_flags2, whatever the host; nothing else is touched.
PF_Err GlobalSetup(PF_InData* in_data, PF_OutData* out_data);

// Declares the parameter table, one definition at a time. The first failed addition is
// returned at once, with num_params unwritten; success sets num_params to kParamCount.
PF_Err ParamsSetup(PF_InData* in_data, PF_OutData* out_data);
