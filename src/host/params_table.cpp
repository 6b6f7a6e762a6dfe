#include "host/params_table.h"

#include <cstring>

namespace {

constexpr PF_Pixel kNoColor = {0, 0, 0, 0};
constexpr PF_Pixel kPureGreen = {255, 0, 255, 0};  // alpha, red, green, blue

constexpr ParamEntry Slider(int index, int diskId, const char* name, int minimum, int maximum, int dflt) {
    return {index, diskId, name, PF_Param_SLIDER, minimum, maximum, dflt, nullptr, kNoColor};
}
constexpr ParamEntry Popup(int index, int diskId, const char* name, const char* choices, int dflt) {
    return {index, diskId, name, PF_Param_POPUP, 0, 0, dflt, choices, kNoColor};
}
constexpr ParamEntry Popup(int index, const char* name, const char* choices, int dflt) {
    return Popup(index, index, name, choices, dflt);
}
constexpr ParamEntry Checkbox(int index, const char* name, int dflt) {
    return {index, index, name, PF_Param_CHECKBOX, 0, 0, dflt, nullptr, kNoColor};
}
constexpr ParamEntry Color(int index, const char* name, PF_Pixel dflt) {
    return {index, index, name, PF_Param_COLOR, 0, 0, 0, nullptr, dflt};
}
constexpr ParamEntry GroupStart(int index, const char* name) {
    return {index, index, name, PF_Param_GROUP_START, 0, 0, 0, nullptr, kNoColor};
}
constexpr ParamEntry GroupEnd(int index) {
    return {index, index, "", PF_Param_GROUP_END, 0, 0, 0, nullptr, kNoColor};
}
constexpr ParamEntry Slider(int index, const char* name, int minimum, int maximum, int dflt) {
    return Slider(index, index, name, minimum, maximum, dflt);
}

// The label beside every checkbox: none.
constexpr char kNoCheckboxLabel[] = "";

}  // namespace

// "Source Mode" and "Size" keep their swapped disk ids: saved projects store them so.
const ParamEntry g_param_table[kDeclaredParamCount] = {
    Popup(kParamSourceMode, 2, "Source Mode", "Standard|Green Screen|Alpha Channel|Text", 1),
    Slider(kParamSize, 1, "Size", 25, 300, 70),
    Slider(kParamAngle, "Angle", -180, 180, 0),
    Slider(kParamPositionX, "Position X", -1000, 1000, 0),
    Slider(kParamPositionY, "Position Y", -1000, 1000, 0),
    Slider(kParamRotation, "Rotation", -180, 180, 0),
    GroupStart(kParamMediaGroup, "Media"),
    Slider(kParamRandomSeed, "Randomise IN&OUT", 0, 10000, 4410),
    Checkbox(kParamPosterize, "Posterize", 1),
    Slider(kParamMediaSize, "Media Size", 25, 300, 100),
    Slider(kParamMediaRotation, "Media Rotation", -180, 180, 0),
    Slider(kParamMediaPositionX, "Media Position X", -1000, 1000, 0),
    Slider(kParamMediaPositionY, "Media Position Y", -1000, 1000, 0),
    GroupEnd(kParamMediaGroupEnd),
    GroupStart(kParamGreenScreenGroup, "Green Screen"),
    Color(kParamKeyColor, "Key Color", kPureGreen),
    Slider(kParamThreshold, "Threshold", 0, 100, 18),
    Slider(kParamSoftness, "Softness", 0, 100, 22),
    Slider(kParamDespill, "Despill", 0, 100, 35),
    Slider(kParamMatte, "Matte", -100, 100, 0),
    GroupEnd(kParamGreenScreenGroupEnd),
    GroupStart(kParamPaperGroup, "Paper"),
    Checkbox(kParamFlipHorizontal, "Flip Horiz", 0),
    Checkbox(kParamFlipVertical, "Flip Vert", 0),
    Popup(kParamPaperBlendMode, "Paper Blend Mode", "Normal|Multiply|Screen|Overlay|Darken|Lighten", 1),
    Slider(kParamPaperBlend, "Paper Blend", 0, 100, 100),
    Checkbox(kParamBorder, "Border", 1),
    Slider(kParamBorderSize, "Border Size", 0, 100, 6),
    Slider(kParamPaperHue, "Paper Hue", -180, 180, 0),
    Slider(kParamPaperSaturation, "Paper Saturation", 0, 200, 100),
    Slider(kParamPaperTintAngle, "Paper Tint Angle", -180, 180, 33),
    Slider(kParamPaperTintAmount, "Paper Tint Amount", 0, 100, 13),
    Checkbox(kParamTexture, "Texture", 1),
    Slider(kParamTextureStrength, "Texture Strength", 0, 100, 100),
    Slider(kParamTextureBrightness, "Texture Brightness", -100, 100, 0),
    Slider(kParamShadowStrength, "Shadow Strength", 0, 100, 70),
    Slider(kParamShadowBlur, "Shadow Blur", 0, 100, 40),
    GroupEnd(kParamPaperGroupEnd),
    GroupStart(kParamAnimationGroup, "Animation"),
    Slider(kParamUnfoldAmount, "Unfold Amount", 0, 13, 7),
    Popup(kParamAssembleStyle, "Assemble Style", "Paper Unfold|Paper Unfold 2|Explode Blocks", 1),
    Popup(kParamAnimationMode, "Animation Mode", "IN&OUT|IN Only|OUT Only|Off", 2),
    Slider(kParamFrameHold, "Frame Hold", 1, 12, 3),
    Slider(kParamZoomAnimation, "Zoom Animation", 25, 200, 75),
    Slider(kParamZoomPivotX, "Zoom Pivot X", -1000, 1000, 0),
    Slider(kParamZoomPivotY, "Zoom Pivot Y", -1000, 1000, 0),
    Slider(kParamInOutPosterize, "IN&OUT Posterize", 1, 12, 3),
    Slider(kParamInOutShakeX, "IN&OUT Shake X", 0, 250, 50),
    Slider(kParamInOutShakeY, "IN&OUT Shake Y", 0, 250, 50),
    Slider(kParamInOutShakeAngle, "IN&OUT Shake Angle", 0, 45, 20),
    Slider(kParamGlobalPosterize, "Global Posterize", 1, 12, 6),
    Slider(kParamShakeX, "Shake X", 0, 250, 10),
    Slider(kParamShakeY, "Shake Y", 0, 250, 10),
    Slider(kParamShakeAngle, "Shake Angle", 0, 45, 2),
    GroupEnd(kParamAnimationGroupEnd),
    GroupStart(kParamOutputGroup, "Output"),
    Slider(kParamOverallMix, "Overall Mix", 0, 100, 100),
    Checkbox(kParamBlackBackground, "Black BG", 0),
    GroupEnd(kParamOutputGroupEnd),
};

int PopupChoiceCount(const char* choices) {
    if (choices == nullptr || choices[0] == '\0') return 0;
    int count = 1;
    for (const char* p = choices; *p != '\0'; ++p) {
        if (*p == '|') ++count;
    }
    return count;
}

void FillParamDef(const ParamEntry& entry, PF_ParamDef* def) {
    std::memset(def, 0, sizeof *def);
    def->param_type = entry.type;
    def->uu.id = entry.diskId;
    def->flags = entry.type == PF_Param_GROUP_START ? PF_ParamFlag_START_COLLAPSED : 0;

    // Truncating copy: the field keeps at most its size - 1 characters and a NUL.
    const char* name = entry.name != nullptr ? entry.name : "";
    for (std::size_t i = 0; i + 1 < sizeof def->name && name[i] != '\0'; ++i) {
        def->name[i] = name[i];
    }

    switch (entry.type) {
        case PF_Param_SLIDER:
            def->u.sd.value = entry.defaultValue;
            def->u.sd.dephault = entry.defaultValue;
            def->u.sd.valid_min = entry.minimum;
            def->u.sd.slider_min = entry.minimum;
            def->u.sd.valid_max = entry.maximum;
            def->u.sd.slider_max = entry.maximum;
            break;
        case PF_Param_POPUP:
            def->u.pd.value = entry.defaultValue;
            def->u.pd.dephault = static_cast<A_short>(entry.defaultValue);
            def->u.pd.num_choices = static_cast<A_short>(PopupChoiceCount(entry.choices));
            def->u.pd.namesptr = entry.choices;
            break;
        case PF_Param_CHECKBOX:
            def->u.bd.value = entry.defaultValue;
            def->u.bd.dephault = entry.defaultValue;
            def->u.bd.nameptr = kNoCheckboxLabel;
            break;
        case PF_Param_COLOR:
            def->u.cd.value = entry.defaultColor;
            def->u.cd.dephault = entry.defaultColor;
            break;
        default:
            break;
    }
}
