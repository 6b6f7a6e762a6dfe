// The effect's version and global capability flags. Global setup returns these words and
// the PiPL description repeats them; a test keeps the two in step.
#pragma once

#include "pf_host.h"

constexpr int kMajorVersion = 1;
constexpr int kMinorVersion = 0;
constexpr int kBugVersion = 0;
constexpr int kStageVersion = PF_Stage_DEVELOP;
constexpr int kBuildVersion = 1;

constexpr A_u_long kEffectVersion =
    PF_VERSION(kMajorVersion, kMinorVersion, kBugVersion, kStageVersion, kBuildVersion);
static_assert(kEffectVersion == 0x00080001u, "1.0.0, development stage, build 1");

constexpr PF_OutFlags kGlobalOutFlags = PF_OutFlag_DEEP_COLOR_AWARE | PF_OutFlag_PIX_INDEPENDENT |
                                        PF_OutFlag_USE_OUTPUT_EXTENT | PF_OutFlag_NON_PARAM_VARY;
static_assert(kGlobalOutFlags == 0x02000444, "out_flags");

constexpr PF_OutFlags2 kGlobalOutFlags2 = PF_OutFlag2_SUPPORTS_THREADED_RENDERING |
                                          PF_OutFlag2_PPRO_DO_NOT_CLONE_SEQUENCE_DATA_FOR_RENDER |
                                          PF_OutFlag2_FLOAT_COLOR_AWARE | PF_OutFlag2_SUPPORTS_SMART_RENDER;
static_assert(kGlobalOutFlags2 == 0x08009400, "out_flags2");
