// The per-frame parameter record. It sits beside the parameter table, which says for each
// control the field it fills and the scale; the render context (context/) holds it first.
#pragma once

#include <cstdint>

// Parameter values in working units, in this fixed order; every field is 32 bits.
struct PleatwiseInfo {
    int32_t sourceMode;
    float size;
    float angle;
    float positionX;
    float positionY;
    int32_t randomSeed;
    int32_t posterizeEnabled;
    float mediaSize;
    float mediaRotation;
    float mediaPositionX;
    float mediaPositionY;
    float rotation;
    int32_t flipHorizontal;
    int32_t flipVertical;
    int32_t paperBlendMode;
    float paperBlend;
    float unfoldAmount;
    int32_t assembleStyle;
    int32_t animationMode;
    int32_t frameHold;
    float zoomAnimation;
    float zoomPivotX;
    float zoomPivotY;
    int32_t inOutPosterize;
    float inOutShakeX;
    float inOutShakeY;
    float inOutShakeAngle;
    int32_t globalPosterize;
    float shakeX;
    float shakeY;
    float shakeAngle;
    int32_t borderEnabled;
    float borderSize;
    float keyColorR;
    float keyColorG;
    float keyColorB;
    float threshold;
    float softness;
    float despill;
    float matte;
    float paperHue;
    float paperSaturation;
    float paperTintAngle;
    float paperTintAmount;
    int32_t textureEnabled;
    float textureStrength;
    float textureBrightness;
    float shadowStrength;
    float shadowBlur;
    float overallMix;
    int32_t blackBackground;
    int32_t outputWidth;
    int32_t outputHeight;
    int32_t currentTime;
    int32_t timeStep;
};
static_assert(sizeof(PleatwiseInfo) == 55 * 4, "PleatwiseInfo holds 55 fields of 32 bits");
