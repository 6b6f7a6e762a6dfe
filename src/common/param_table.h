// The effect's one parameter table: every control in declaration order, with its disk id,
// UI name, type, range, default and popup choices, the field of PleatwiseInfo it fills and
// the scale it is filled with, and a one-line explanation for people. Parameter setup
// declares exactly this, the parameter record is filled from it, and the renderer's help
// and the frei0r descriptions show its explanations. Header-only and constant, so the
// checks below run at compile time and programs outside the effect can read the texts.
#pragma once

#include <cstdint>

#include "common/param_indices.h"
#include "common/pleatwise_info.h"
#include "pf_host.h"

// Where FillPleatwiseInfo puts a parameter's value. Sliders fill either a float field with
// value / divisor (a divisor of 1 for degrees and other undivided values) or an int field
// with the raw value; popups and checkboxes fill an int field; the colour fills three float
// fields, red, green and blue byte / divisor. Groups fill nothing.
struct InfoTarget {
    float PleatwiseInfo::*floats[3];
    int32_t PleatwiseInfo::*integer;
    float divisor;
};

struct ParamEntry {
    int index;                // parameter index; position in the table + 1
    int diskId;               // the id under which projects store the value
    const char* name;         // UI name; empty for group ends
    PF_ParamType type;        // slider, checkbox, colour, popup, group start or group end
    int minimum;              // slider: valid and slider minimum
    int maximum;              // slider: valid and slider maximum
    int defaultValue;         // slider value, 1-based popup choice, or checkbox 0/1
    const char* choices;      // popup: choices separated by '|'; null otherwise
    PF_Pixel defaultColor;    // colour: alpha, red, green, blue
    InfoTarget into;          // the field(s) of PleatwiseInfo the value fills
    const char* explanation;  // what the control does, one line; empty for groups
};

namespace param_table_rows {

constexpr PF_Pixel kNoColor = {0, 0, 0, 0};
constexpr InfoTarget kNoField = {{nullptr, nullptr, nullptr}, nullptr, 1.0f};

constexpr InfoTarget Into(float PleatwiseInfo::*field, float divisor) {
    return {{field, nullptr, nullptr}, nullptr, divisor};
}
constexpr InfoTarget Into(int32_t PleatwiseInfo::*field) {
    return {{nullptr, nullptr, nullptr}, field, 1.0f};
}

constexpr ParamEntry Slider(int index, int diskId, const char* name, int minimum, int maximum, int dflt,
                            InfoTarget into, const char* explanation) {
    return {index,   diskId,   name, PF_Param_SLIDER, minimum, maximum, dflt,
            nullptr, kNoColor, into, explanation};
}
constexpr ParamEntry Slider(int index, const char* name, int minimum, int maximum, int dflt, InfoTarget into,
                            const char* explanation) {
    return Slider(index, index, name, minimum, maximum, dflt, into, explanation);
}
constexpr ParamEntry Popup(int index, int diskId, const char* name, const char* choices, int dflt,
                           int32_t PleatwiseInfo::*field, const char* explanation) {
    return {index, diskId, name, PF_Param_POPUP, 0, 0, dflt, choices, kNoColor, Into(field), explanation};
}
constexpr ParamEntry Popup(int index, const char* name, const char* choices, int dflt,
                           int32_t PleatwiseInfo::*field, const char* explanation) {
    return Popup(index, index, name, choices, dflt, field, explanation);
}
constexpr ParamEntry Checkbox(int index, const char* name, int dflt, int32_t PleatwiseInfo::*field,
                              const char* explanation) {
    return {index, index, name, PF_Param_CHECKBOX, 0, 0, dflt, nullptr, kNoColor, Into(field), explanation};
}
constexpr ParamEntry Color(int index, const char* name, PF_Pixel dflt, float PleatwiseInfo::*red,
                           float PleatwiseInfo::*green, float PleatwiseInfo::*blue, float divisor,
                           const char* explanation) {
    return {index,      index, name,    PF_Param_COLOR, 0,
            0,          0,     nullptr, dflt,           {{red, green, blue}, nullptr, divisor},
            explanation};
}
constexpr ParamEntry GroupStart(int index, const char* name) {
    return {index, index, name, PF_Param_GROUP_START, 0, 0, 0, nullptr, kNoColor, kNoField, ""};
}
constexpr ParamEntry GroupEnd(int index) {
    return {index, index, "", PF_Param_GROUP_END, 0, 0, 0, nullptr, kNoColor, kNoField, ""};
}

// The declared parameters, indices 1 to kParamCount - 1 (the input layer is the host's).
constexpr int kDeclaredParamCount = kParamCount - 1;

using I = PleatwiseInfo;
constexpr float kDegrees = 1.0f;    // angles stay in degrees
constexpr float kUndivided = 1.0f;  // the slider's own value
constexpr float kPercent = 100.0f;
constexpr float kPerMille = 1000.0f;
constexpr float kByte = 255.0f;
constexpr PF_Pixel kPureGreen = {255, 0, 255, 0};  // alpha, red, green, blue

// "Source Mode" and "Size" keep their swapped disk ids: saved projects store them so.
inline constexpr ParamEntry kRows[kDeclaredParamCount] = {
    Popup(
        kParamSourceMode, 2, "Source Mode", "Standard|Green Screen|Alpha Channel|Text", 1, &I::sourceMode,
        "what the layer holds: ordinary footage, green-screen footage the effect keys, footage with its own "
        "transparency, or text"),
    Slider(kParamSize, 1, "Size", 25, 300, 70, Into(&I::size, kPercent),
           "size of the sheet, percent; at 100 it fills the frame's width or height"),
    Slider(kParamAngle, "Angle", -180, 180, 0, Into(&I::angle, kDegrees),
           "turns the sheet, degrees; adds to Rotation"),
    Slider(kParamPositionX, "Position X", -1000, 1000, 0, Into(&I::positionX, kPerMille),
           "moves the sheet right; 1000 is half the frame's width"),
    Slider(kParamPositionY, "Position Y", -1000, 1000, 0, Into(&I::positionY, kPerMille),
           "moves the sheet down; 1000 is half the frame's height"),
    Slider(kParamRotation, "Rotation", -180, 180, 0, Into(&I::rotation, kDegrees),
           "turns the sheet, degrees; adds to Angle"),
    GroupStart(kParamMediaGroup, "Media"),
    Slider(kParamRandomSeed, "Randomise IN&OUT", 0, 10000, 4410, Into(&I::randomSeed),
           "seed of every random choice: both shakes, the flying blocks and the border's torn edge"),
    Checkbox(kParamPosterize, "Posterize", 1, &I::posterizeEnabled,
             "when on, the layer is fetched only every Global Posterize frames"),
    Slider(kParamMediaSize, "Media Size", 25, 300, 100, Into(&I::mediaSize, kPercent),
           "size of the layer on the sheet, percent; at 100 it fills the printed area"),
    Slider(kParamMediaRotation, "Media Rotation", -180, 180, 0, Into(&I::mediaRotation, kDegrees),
           "turns the layer on the sheet, degrees"),
    Slider(kParamMediaPositionX, "Media Position X", -1000, 1000, 0, Into(&I::mediaPositionX, kPerMille),
           "moves the layer right on the sheet; 1000 is the printed area's width"),
    Slider(kParamMediaPositionY, "Media Position Y", -1000, 1000, 0, Into(&I::mediaPositionY, kPerMille),
           "moves the layer down on the sheet; 1000 is the printed area's height"),
    GroupEnd(kParamMediaGroupEnd),
    GroupStart(kParamGreenScreenGroup, "Green Screen"),
    Color(kParamKeyColor, "Key Color", kPureGreen, &I::keyColorR, &I::keyColorG, &I::keyColorB, kByte,
          "the backdrop colour that Green Screen removes"),
    Slider(kParamThreshold, "Threshold", 0, 100, 18, Into(&I::threshold, kPercent),
           "how far from the key colour a pixel is still removed"),
    Slider(kParamSoftness, "Softness", 0, 100, 22, Into(&I::softness, kPercent),
           "width of the soft edge between removed and kept pixels"),
    Slider(kParamDespill, "Despill", 0, 100, 35, Into(&I::despill, kPercent),
           "how much of the key colour is taken out of the edges that stay"),
    Slider(kParamMatte, "Matte", -100, 100, 0, Into(&I::matte, kPercent),
           "hardens (above 0) or softens (below 0) the key's edge; -100 leaves every pixel half clear"),
    GroupEnd(kParamGreenScreenGroupEnd),
    GroupStart(kParamPaperGroup, "Paper"),
    Checkbox(kParamFlipHorizontal, "Flip Horiz", 0, &I::flipHorizontal, "mirrors the sheet left to right"),
    Checkbox(kParamFlipVertical, "Flip Vert", 0, &I::flipVertical, "mirrors the sheet top to bottom"),
    Popup(kParamPaperBlendMode, "Paper Blend Mode", "Normal|Multiply|Screen|Overlay|Darken|Lighten", 1,
          &I::paperBlendMode, "how the photographed paper is laid over the printed layer"),
    Slider(kParamPaperBlend, "Paper Blend", 0, 100, 100, Into(&I::paperBlend, kPercent),
           "opacity of the photographed paper over the layer, percent"),
    Checkbox(kParamBorder, "Border", 1, &I::borderEnabled,
             "a paper border around keyed, transparent or text media"),
    Slider(kParamBorderSize, "Border Size", 0, 100, 6, Into(&I::borderSize, kPercent),
           "width of that border and roughness of its torn edge"),
    Slider(kParamPaperHue, "Paper Hue", -180, 180, 0, Into(&I::paperHue, kDegrees),
           "turns the paper's hue, degrees"),
    Slider(kParamPaperSaturation, "Paper Saturation", 0, 200, 100, Into(&I::paperSaturation, kPercent),
           "the paper's colour saturation, percent; 0 is grey"),
    Slider(kParamPaperTintAngle, "Paper Tint Angle", -180, 180, 33, Into(&I::paperTintAngle, kDegrees),
           "hue of the tint laid on the paper, degrees"),
    Slider(kParamPaperTintAmount, "Paper Tint Amount", 0, 100, 13, Into(&I::paperTintAmount, kPercent),
           "strength of that tint, percent"),
    Checkbox(kParamTexture, "Texture", 1, &I::textureEnabled, "multiplies the paper texture over the sheet"),
    Slider(kParamTextureStrength, "Texture Strength", 0, 100, 100, Into(&I::textureStrength, kPercent),
           "strength of the paper texture, percent"),
    Slider(kParamTextureBrightness, "Texture Brightness", -100, 100, 0, Into(&I::textureBrightness, kPercent),
           "brightens (above 0) or darkens (below 0) the paper"),
    Slider(kParamShadowStrength, "Shadow Strength", 0, 100, 70, Into(&I::shadowStrength, kPercent),
           "opacity of the shadow the sheet casts, percent"),
    Slider(kParamShadowBlur, "Shadow Blur", 0, 100, 40, Into(&I::shadowBlur, kPercent),
           "softness and spread of that shadow"),
    GroupEnd(kParamPaperGroupEnd),
    GroupStart(kParamAnimationGroup, "Animation"),
    Slider(kParamUnfoldAmount, "Unfold Amount", 0, 13, 7, Into(&I::unfoldAmount, kUndivided),
           "with Animation Mode Off, the picture of the paper sequence shown (at most its last)"),
    Popup(kParamAssembleStyle, "Assemble Style", "Paper Unfold|Paper Unfold 2|Explode Blocks", 1,
          &I::assembleStyle,
          "the 8-picture paper sequence, the 14-picture one, or keyed media flying in as blocks"),
    Popup(kParamAnimationMode, "Animation Mode", "IN&OUT|IN Only|OUT Only|Off", 2, &I::animationMode,
          "IN steps through the paper sequence once, OUT steps back, IN&OUT repeats both, Off holds one "
          "picture"),
    Slider(kParamFrameHold, "Frame Hold", 1, 12, 3, Into(&I::frameHold),
           "frames each picture of the paper sequence stays"),
    Slider(kParamZoomAnimation, "Zoom Animation", 25, 200, 75, Into(&I::zoomAnimation, kPercent),
           "the sheet's size when the animation starts, percent of Size; it reaches Size at the end"),
    Slider(kParamZoomPivotX, "Zoom Pivot X", -1000, 1000, 0, Into(&I::zoomPivotX, kPerMille),
           "the point the zoom grows from, right of centre; 1000 is half the frame's width"),
    Slider(kParamZoomPivotY, "Zoom Pivot Y", -1000, 1000, 0, Into(&I::zoomPivotY, kPerMille),
           "the point the zoom grows from, below centre; 1000 is half the frame's height"),
    Slider(kParamInOutPosterize, "IN&OUT Posterize", 1, 12, 3, Into(&I::inOutPosterize),
           "frames the animation's shake holds each position"),
    Slider(kParamInOutShakeX, "IN&OUT Shake X", 0, 250, 50, Into(&I::inOutShakeX, kPerMille),
           "sideways shake that grows as the animation progresses"),
    Slider(kParamInOutShakeY, "IN&OUT Shake Y", 0, 250, 50, Into(&I::inOutShakeY, kPerMille),
           "up-and-down shake that grows as the animation progresses"),
    Slider(kParamInOutShakeAngle, "IN&OUT Shake Angle", 0, 45, 20, Into(&I::inOutShakeAngle, kDegrees),
           "turning shake that grows as the animation progresses, degrees"),
    Slider(kParamGlobalPosterize, "Global Posterize", 1, 12, 6, Into(&I::globalPosterize),
           "frames the steady shake holds each position, and, with Posterize on, the layer"),
    Slider(kParamShakeX, "Shake X", 0, 250, 10, Into(&I::shakeX, kPerMille), "steady sideways shake"),
    Slider(kParamShakeY, "Shake Y", 0, 250, 10, Into(&I::shakeY, kPerMille), "steady up-and-down shake"),
    Slider(kParamShakeAngle, "Shake Angle", 0, 45, 2, Into(&I::shakeAngle, kDegrees),
           "steady turning shake, degrees"),
    GroupEnd(kParamAnimationGroupEnd),
    GroupStart(kParamOutputGroup, "Output"),
    Slider(kParamOverallMix, "Overall Mix", 0, 100, 100, Into(&I::overallMix, kPercent),
           "how much of the effect shows over the untouched layer, percent"),
    Checkbox(kParamBlackBackground, "Black BG", 0, &I::blackBackground,
             "black instead of transparency around the sheet"),
    GroupEnd(kParamOutputGroupEnd),
};

// Compile-time checks: the indices of common/param_indices.h follow the table's order, and
// every parameter field of PleatwiseInfo is filled by exactly one control.
consteval bool IndicesFollowTheTable() {
    for (int i = 0; i < kDeclaredParamCount; ++i) {
        if (kRows[i].index != i + 1) return false;
    }
    return true;
}
static_assert(IndicesFollowTheTable(), "a row stands at the position its index names");

constexpr int kFilledFields = 51;  // PleatwiseInfo's 55 minus the output size and the two times

consteval bool EveryFieldOnce() {
    float I::*floats[kFilledFields] = {};
    int32_t I::*ints[kFilledFields] = {};
    int nf = 0;
    int ni = 0;
    for (const ParamEntry& row : kRows) {
        for (float I::*f : row.into.floats) {
            if (f == nullptr) continue;
            for (int k = 0; k < nf; ++k) {
                if (floats[k] == f) return false;
            }
            if (nf == kFilledFields) return false;
            floats[nf++] = f;
        }
        if (row.into.integer != nullptr) {
            for (int k = 0; k < ni; ++k) {
                if (ints[k] == row.into.integer) return false;
            }
            if (ni == kFilledFields) return false;
            ints[ni++] = row.into.integer;
        }
        const bool group = row.type == PF_Param_GROUP_START || row.type == PF_Param_GROUP_END;
        const bool fills = row.into.floats[0] != nullptr || row.into.integer != nullptr;
        if (group == fills) return false;
        if (group != (row.explanation[0] == '\0')) return false;
    }
    return nf + ni == kFilledFields;
}
static_assert(EveryFieldOnce(), "each control fills its own field and is explained; groups neither");

}  // namespace param_table_rows

using param_table_rows::kDeclaredParamCount;
// The table, by the name every user reads it by.
inline constexpr const ParamEntry (&g_param_table)[kDeclaredParamCount] = param_table_rows::kRows;
