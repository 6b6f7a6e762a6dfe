// Filling the parameter record from the host's parameter values.
#pragma once

#include "context/render_context.h"
#include "pf_host.h"

// Both forms write every field from the same conversion; a null record or source is ignored.

// Classic render: params is the host's pointer array, index 0 the input layer.
void FillPleatwiseInfo(PleatwiseInfo* info, PF_ParamDef* const* params, int outputWidth, int outputHeight,
                       int currentTime, int timeStep);

// Smart render: copies[i] is parameter i as checked out (60 records).
void FillPleatwiseInfo(PleatwiseInfo* info, const PF_ParamDef* copies, int outputWidth, int outputHeight,
                       int currentTime, int timeStep);
