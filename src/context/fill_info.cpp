// Parameter values in host units become the working units of PleatwiseInfo.
#include "context/fill_info.h"

#include "common/param_indices.h"

namespace {

// The one conversion both render paths share; `param(i)` yields parameter i's record.
// Keeping a single body is what stops the classic and smart paths from drifting apart.
template <typename ParamAt>
void FillFrom(PleatwiseInfo* info, ParamAt param, int outputWidth, int outputHeight, int currentTime,
              int timeStep) {
    // Integer sliders become floats before any division, so 70 / 100 is 0.7, not 0.
    const auto slider = [&](int i) { return static_cast<float>(param(i).u.sd.value); };
    const auto popup = [&](int i) { return static_cast<int32_t>(param(i).u.pd.value); };
    const auto checkbox = [&](int i) { return static_cast<int32_t>(param(i).u.bd.value); };
    const PF_Pixel key = param(kParamKeyColor).u.cd.value;

    info->sourceMode = popup(kParamSourceMode);
    info->size = slider(kParamSize) / 100.0f;
    info->angle = slider(kParamAngle);
    info->positionX = slider(kParamPositionX) / 1000.0f;
    info->positionY = slider(kParamPositionY) / 1000.0f;
    info->randomSeed = static_cast<int32_t>(param(kParamRandomSeed).u.sd.value);
    info->posterizeEnabled = checkbox(kParamPosterize);
    info->mediaSize = slider(kParamMediaSize) / 100.0f;
    info->mediaRotation = slider(kParamMediaRotation);
    info->mediaPositionX = slider(kParamMediaPositionX) / 1000.0f;
    info->mediaPositionY = slider(kParamMediaPositionY) / 1000.0f;
    info->rotation = slider(kParamRotation);
    info->flipHorizontal = checkbox(kParamFlipHorizontal);
    info->flipVertical = checkbox(kParamFlipVertical);
    info->paperBlendMode = popup(kParamPaperBlendMode);
    info->paperBlend = slider(kParamPaperBlend) / 100.0f;
    info->unfoldAmount = slider(kParamUnfoldAmount);
    info->assembleStyle = popup(kParamAssembleStyle);
    info->animationMode = popup(kParamAnimationMode);
    info->frameHold = static_cast<int32_t>(param(kParamFrameHold).u.sd.value);
    info->zoomAnimation = slider(kParamZoomAnimation) / 100.0f;
    info->zoomPivotX = slider(kParamZoomPivotX) / 1000.0f;
    info->zoomPivotY = slider(kParamZoomPivotY) / 1000.0f;
    info->inOutPosterize = static_cast<int32_t>(param(kParamInOutPosterize).u.sd.value);
    info->inOutShakeX = slider(kParamInOutShakeX) / 1000.0f;
    info->inOutShakeY = slider(kParamInOutShakeY) / 1000.0f;
    info->inOutShakeAngle = slider(kParamInOutShakeAngle);
    info->globalPosterize = static_cast<int32_t>(param(kParamGlobalPosterize).u.sd.value);
    info->shakeX = slider(kParamShakeX) / 1000.0f;
    info->shakeY = slider(kParamShakeY) / 1000.0f;
    info->shakeAngle = slider(kParamShakeAngle);
    info->borderEnabled = checkbox(kParamBorder);
    info->borderSize = slider(kParamBorderSize) / 100.0f;
    info->keyColorR = static_cast<float>(key.red) / 255.0f;
    info->keyColorG = static_cast<float>(key.green) / 255.0f;
    info->keyColorB = static_cast<float>(key.blue) / 255.0f;
    info->threshold = slider(kParamThreshold) / 100.0f;
    info->softness = slider(kParamSoftness) / 100.0f;
    info->despill = slider(kParamDespill) / 100.0f;
    info->matte = slider(kParamMatte) / 100.0f;
    info->paperHue = slider(kParamPaperHue);
    info->paperSaturation = slider(kParamPaperSaturation) / 100.0f;
    info->paperTintAngle = slider(kParamPaperTintAngle);
    info->paperTintAmount = slider(kParamPaperTintAmount) / 100.0f;
    info->textureEnabled = checkbox(kParamTexture);
    info->textureStrength = slider(kParamTextureStrength) / 100.0f;
    info->textureBrightness = slider(kParamTextureBrightness) / 100.0f;
    info->shadowStrength = slider(kParamShadowStrength) / 100.0f;
    info->shadowBlur = slider(kParamShadowBlur) / 100.0f;
    info->overallMix = slider(kParamOverallMix) / 100.0f;
    info->blackBackground = checkbox(kParamBlackBackground);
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
