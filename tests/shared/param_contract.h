// The controls as saved projects know them: index, disk id, UI name, type, range, default
// and popup choices of all 59 declared parameters. Written out here independently of the
// effect's own table, once for every test that checks a declaration against it: a change
// that would stop saved projects from opening has to change this file too.
#pragma once

#include "pf_host.h"

namespace param_contract {

struct Control {
    int index;
    int diskId;
    const char* name;  // empty for group ends
    PF_ParamType type;
    int minimum, maximum;  // sliders: the valid and slider range
    int dflt;              // slider value, 1-based popup choice, checkbox 0/1
    const char* choices;   // popups
    int numChoices;        // popups
};

// "Key Color" defaults to pure green, full alpha.
constexpr PF_Pixel kKeyColorDefault = {255, 0, 255, 0};  // alpha, red, green, blue

constexpr PF_ParamType S = PF_Param_SLIDER, C = PF_Param_CHECKBOX, K = PF_Param_COLOR, P = PF_Param_POPUP,
                       G = PF_Param_GROUP_START, E = PF_Param_GROUP_END;

inline constexpr Control kControls[] = {
    {1, 2, "Source Mode", P, 0, 0, 1, "Standard|Green Screen|Alpha Channel|Text", 4},
    {2, 1, "Size", S, 25, 300, 70, nullptr, 0},
    {3, 3, "Angle", S, -180, 180, 0, nullptr, 0},
    {4, 4, "Position X", S, -1000, 1000, 0, nullptr, 0},
    {5, 5, "Position Y", S, -1000, 1000, 0, nullptr, 0},
    {6, 6, "Rotation", S, -180, 180, 0, nullptr, 0},
    {7, 7, "Media", G, 0, 0, 0, nullptr, 0},
    {8, 8, "Randomise IN&OUT", S, 0, 10000, 4410, nullptr, 0},
    {9, 9, "Posterize", C, 0, 0, 1, nullptr, 0},
    {10, 10, "Media Size", S, 25, 300, 100, nullptr, 0},
    {11, 11, "Media Rotation", S, -180, 180, 0, nullptr, 0},
    {12, 12, "Media Position X", S, -1000, 1000, 0, nullptr, 0},
    {13, 13, "Media Position Y", S, -1000, 1000, 0, nullptr, 0},
    {14, 14, "", E, 0, 0, 0, nullptr, 0},
    {15, 15, "Green Screen", G, 0, 0, 0, nullptr, 0},
    {16, 16, "Key Color", K, 0, 0, 0, nullptr, 0},
    {17, 17, "Threshold", S, 0, 100, 18, nullptr, 0},
    {18, 18, "Softness", S, 0, 100, 22, nullptr, 0},
    {19, 19, "Despill", S, 0, 100, 35, nullptr, 0},
    {20, 20, "Matte", S, -100, 100, 0, nullptr, 0},
    {21, 21, "", E, 0, 0, 0, nullptr, 0},
    {22, 22, "Paper", G, 0, 0, 0, nullptr, 0},
    {23, 23, "Flip Horiz", C, 0, 0, 0, nullptr, 0},
    {24, 24, "Flip Vert", C, 0, 0, 0, nullptr, 0},
    {25, 25, "Paper Blend Mode", P, 0, 0, 1, "Normal|Multiply|Screen|Overlay|Darken|Lighten", 6},
    {26, 26, "Paper Blend", S, 0, 100, 100, nullptr, 0},
    {27, 27, "Border", C, 0, 0, 1, nullptr, 0},
    {28, 28, "Border Size", S, 0, 100, 6, nullptr, 0},
    {29, 29, "Paper Hue", S, -180, 180, 0, nullptr, 0},
    {30, 30, "Paper Saturation", S, 0, 200, 100, nullptr, 0},
    {31, 31, "Paper Tint Angle", S, -180, 180, 33, nullptr, 0},
    {32, 32, "Paper Tint Amount", S, 0, 100, 13, nullptr, 0},
    {33, 33, "Texture", C, 0, 0, 1, nullptr, 0},
    {34, 34, "Texture Strength", S, 0, 100, 100, nullptr, 0},
    {35, 35, "Texture Brightness", S, -100, 100, 0, nullptr, 0},
    {36, 36, "Shadow Strength", S, 0, 100, 70, nullptr, 0},
    {37, 37, "Shadow Blur", S, 0, 100, 40, nullptr, 0},
    {38, 38, "", E, 0, 0, 0, nullptr, 0},
    {39, 39, "Animation", G, 0, 0, 0, nullptr, 0},
    {40, 40, "Unfold Amount", S, 0, 13, 7, nullptr, 0},
    {41, 41, "Assemble Style", P, 0, 0, 1, "Paper Unfold|Paper Unfold 2|Explode Blocks", 3},
    {42, 42, "Animation Mode", P, 0, 0, 2, "IN&OUT|IN Only|OUT Only|Off", 4},
    {43, 43, "Frame Hold", S, 1, 12, 3, nullptr, 0},
    {44, 44, "Zoom Animation", S, 25, 200, 75, nullptr, 0},
    {45, 45, "Zoom Pivot X", S, -1000, 1000, 0, nullptr, 0},
    {46, 46, "Zoom Pivot Y", S, -1000, 1000, 0, nullptr, 0},
    {47, 47, "IN&OUT Posterize", S, 1, 12, 3, nullptr, 0},
    {48, 48, "IN&OUT Shake X", S, 0, 250, 50, nullptr, 0},
    {49, 49, "IN&OUT Shake Y", S, 0, 250, 50, nullptr, 0},
    {50, 50, "IN&OUT Shake Angle", S, 0, 45, 20, nullptr, 0},
    {51, 51, "Global Posterize", S, 1, 12, 6, nullptr, 0},
    {52, 52, "Shake X", S, 0, 250, 10, nullptr, 0},
    {53, 53, "Shake Y", S, 0, 250, 10, nullptr, 0},
    {54, 54, "Shake Angle", S, 0, 45, 2, nullptr, 0},
    {55, 55, "", E, 0, 0, 0, nullptr, 0},
    {56, 56, "Output", G, 0, 0, 0, nullptr, 0},
    {57, 57, "Overall Mix", S, 0, 100, 100, nullptr, 0},
    {58, 58, "Black BG", C, 0, 0, 0, nullptr, 0},
    {59, 59, "", E, 0, 0, 0, nullptr, 0},
};
static_assert(sizeof kControls / sizeof kControls[0] == 59);

}  // namespace param_contract
