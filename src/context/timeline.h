// The animation timeline: source-time posterizing and the frame state.
#pragma once

#include "context/render_context.h"

// Time at which the input layer is fetched: snapped down to its frame start, and with
// Posterize on held for globalPosterize frames. timeStep 0 returns time unchanged.
int PosterizeSourceTime(int time, int timeStep, int posterizeEnabled, int globalPosterize);

// Last frame index of the sequence the style uses: 13 for Paper Unfold 2, else 7.
int LastSequenceFrame(int assembleStyle);

// Frame number since layer time 0 (never negative), paper frame index 0..N and progress
// 0..1 for the animation mode; a zero timeStep is frame 0.
FrameState ComputeFrameState(const PleatwiseInfo& info);
