// The parameter record: every field from the right parameter, in the right units, and the
// two render paths agreeing.
#include <gtest/gtest.h>

#include <cstring>

#include "context_fixtures.h"

namespace {

// One row describes one float field, and the pointer to member lets a single loop read it as
// info.*f.field. Covering another parameter therefore takes a row here, not another assertion.
struct FloatField {
    const char* name;
    float PleatwiseInfo::*field;
    // The index serves twice: DistinctParams stores the value at it, and the test feeds it to
    // DistinctValue again to work out the expectation, so the table needs no expected numbers.
    int index;
    float divisor;  // 1 for degrees and raw values
};

// The divisor matters as much as the index: a raw 70 has to become 0.7 for a field divided by 100,
// but 0.07 for one divided by 1000. A field missing here breaks the static_assert below.
const FloatField kFloatFields[] = {
    {"size", &PleatwiseInfo::size, kParamSize, 100.0f},
    {"angle", &PleatwiseInfo::angle, kParamAngle, 1.0f},
    {"positionX", &PleatwiseInfo::positionX, kParamPositionX, 1000.0f},
    {"positionY", &PleatwiseInfo::positionY, kParamPositionY, 1000.0f},
    {"mediaSize", &PleatwiseInfo::mediaSize, kParamMediaSize, 100.0f},
    {"mediaRotation", &PleatwiseInfo::mediaRotation, kParamMediaRotation, 1.0f},
    {"mediaPositionX", &PleatwiseInfo::mediaPositionX, kParamMediaPositionX, 1000.0f},
    {"mediaPositionY", &PleatwiseInfo::mediaPositionY, kParamMediaPositionY, 1000.0f},
    {"rotation", &PleatwiseInfo::rotation, kParamRotation, 1.0f},
    {"paperBlend", &PleatwiseInfo::paperBlend, kParamPaperBlend, 100.0f},
    {"unfoldAmount", &PleatwiseInfo::unfoldAmount, kParamUnfoldAmount, 1.0f},
    {"zoomAnimation", &PleatwiseInfo::zoomAnimation, kParamZoomAnimation, 100.0f},
    {"zoomPivotX", &PleatwiseInfo::zoomPivotX, kParamZoomPivotX, 1000.0f},
    {"zoomPivotY", &PleatwiseInfo::zoomPivotY, kParamZoomPivotY, 1000.0f},
    {"inOutShakeX", &PleatwiseInfo::inOutShakeX, kParamInOutShakeX, 1000.0f},
    {"inOutShakeY", &PleatwiseInfo::inOutShakeY, kParamInOutShakeY, 1000.0f},
    {"inOutShakeAngle", &PleatwiseInfo::inOutShakeAngle, kParamInOutShakeAngle, 1.0f},
    {"shakeX", &PleatwiseInfo::shakeX, kParamShakeX, 1000.0f},
    {"shakeY", &PleatwiseInfo::shakeY, kParamShakeY, 1000.0f},
    {"shakeAngle", &PleatwiseInfo::shakeAngle, kParamShakeAngle, 1.0f},
    {"borderSize", &PleatwiseInfo::borderSize, kParamBorderSize, 100.0f},
    {"threshold", &PleatwiseInfo::threshold, kParamThreshold, 100.0f},
    {"softness", &PleatwiseInfo::softness, kParamSoftness, 100.0f},
    {"despill", &PleatwiseInfo::despill, kParamDespill, 100.0f},
    {"matte", &PleatwiseInfo::matte, kParamMatte, 100.0f},
    {"paperHue", &PleatwiseInfo::paperHue, kParamPaperHue, 1.0f},
    {"paperSaturation", &PleatwiseInfo::paperSaturation, kParamPaperSaturation, 100.0f},
    {"paperTintAngle", &PleatwiseInfo::paperTintAngle, kParamPaperTintAngle, 1.0f},
    {"paperTintAmount", &PleatwiseInfo::paperTintAmount, kParamPaperTintAmount, 100.0f},
    {"textureStrength", &PleatwiseInfo::textureStrength, kParamTextureStrength, 100.0f},
    {"textureBrightness", &PleatwiseInfo::textureBrightness, kParamTextureBrightness, 100.0f},
    {"shadowStrength", &PleatwiseInfo::shadowStrength, kParamShadowStrength, 100.0f},
    {"shadowBlur", &PleatwiseInfo::shadowBlur, kParamShadowBlur, 100.0f},
    {"overallMix", &PleatwiseInfo::overallMix, kParamOverallMix, 100.0f},
};

// Selects the ParamSet setter. PF_ParamDef keeps the value of each control type in its own union
// member, so a value stored through the wrong setter may not be where the fill reads it.
enum class Kind { Slider, Popup, Checkbox };

// There is no divisor here because integer fields have to reach the record exactly as the
// parameter holds them.
struct IntField {
    const char* name;
    int32_t PleatwiseInfo::*field;
    int index;
    Kind kind;
};

// Checkbox fields are integers too and are tested with numbers such as -23, so turning them into 0
// or 1 while filling would fail the test.
const IntField kIntFields[] = {
    {"sourceMode", &PleatwiseInfo::sourceMode, kParamSourceMode, Kind::Popup},
    {"randomSeed", &PleatwiseInfo::randomSeed, kParamRandomSeed, Kind::Slider},
    {"posterizeEnabled", &PleatwiseInfo::posterizeEnabled, kParamPosterize, Kind::Checkbox},
    {"flipHorizontal", &PleatwiseInfo::flipHorizontal, kParamFlipHorizontal, Kind::Checkbox},
    {"flipVertical", &PleatwiseInfo::flipVertical, kParamFlipVertical, Kind::Checkbox},
    {"paperBlendMode", &PleatwiseInfo::paperBlendMode, kParamPaperBlendMode, Kind::Popup},
    {"assembleStyle", &PleatwiseInfo::assembleStyle, kParamAssembleStyle, Kind::Popup},
    {"animationMode", &PleatwiseInfo::animationMode, kParamAnimationMode, Kind::Popup},
    {"frameHold", &PleatwiseInfo::frameHold, kParamFrameHold, Kind::Slider},
    {"inOutPosterize", &PleatwiseInfo::inOutPosterize, kParamInOutPosterize, Kind::Slider},
    {"globalPosterize", &PleatwiseInfo::globalPosterize, kParamGlobalPosterize, Kind::Slider},
    {"borderEnabled", &PleatwiseInfo::borderEnabled, kParamBorder, Kind::Checkbox},
    {"textureEnabled", &PleatwiseInfo::textureEnabled, kParamTexture, Kind::Checkbox},
    {"blackBackground", &PleatwiseInfo::blackBackground, kParamBlackBackground, Kind::Checkbox},
};

// 34 float fields, 14 ints, three key colour channels and four host values make all 55.
static_assert(std::size(kFloatFields) + std::size(kIntFields) + 3 + 4 == 55);

// A value for parameter i that no other parameter shares, negative for some.
int DistinctValue(int i) {
    // The line is strictly increasing, so two indices cannot share a value and a field read from a
    // neighbouring parameter is caught. It changes sign between index 24 (-23) and index 25 (14)
    // and misses 0 for whole indices, so a field left at zero cannot pass either.
    return 37 * i - 911;
}

// Gives every parameter named in the two tables its own value. Popups and checkboxes get numbers
// outside their usual range on purpose, since the fill is expected to copy them without clamping.
ParamSet DistinctParams() {
    ParamSet p;
    for (const FloatField& f : kFloatFields) p.Slider(f.index, DistinctValue(f.index));
    for (const IntField& f : kIntFields) {
        if (f.kind == Kind::Popup) p.Popup(f.index, DistinctValue(f.index));
        if (f.kind == Kind::Slider) p.Slider(f.index, DistinctValue(f.index));
        if (f.kind == Kind::Checkbox) p.Checkbox(f.index, DistinctValue(f.index));
    }
    // Alpha comes first and differs from the colours, so a channel order that is off by one shows.
    // The colours are 0.2, 0.4 and 0.8 of 255.
    p.Color(kParamKeyColor, 9, 51, 102, 204);
    return p;
}

TEST(FillPleatwiseInfo, EveryFieldComesFromItsParameterInWorkingUnits) {
    const ParamSet p = DistinctParams();
    for (const bool classic : {true, false}) {
        SCOPED_TRACE(classic ? "classic" : "smart");
        // The four host values differ from one another, so swapping width with height or time with
        // step cannot go unnoticed.
        const PleatwiseInfo info = classic ? p.Classic(640, 360, 1234, 25) : p.Smart(640, 360, 1234, 25);
        for (const FloatField& f : kFloatFields) {
            // The comparison below is exact, so the record has to come from the same
            // single-precision division. Multiplying by 0.01f instead could differ in the last
            // bit.
            const float expected = static_cast<float>(DistinctValue(f.index)) / f.divisor;
            EXPECT_EQ(info.*f.field, expected) << f.name;
        }
        for (const IntField& f : kIntFields) EXPECT_EQ(info.*f.field, DistinctValue(f.index)) << f.name;
        EXPECT_EQ(info.keyColorR, 51.0f / 255.0f);
        EXPECT_EQ(info.keyColorG, 102.0f / 255.0f);
        EXPECT_EQ(info.keyColorB, 204.0f / 255.0f);
        EXPECT_EQ(info.outputWidth, 640);
        EXPECT_EQ(info.outputHeight, 360);
        EXPECT_EQ(info.currentTime, 1234);
        EXPECT_EQ(info.timeStep, 25);
    }
}

// Literal numbers back up the table test, which would accept a divisor that is wrong in the same
// way in both the table and the code.
TEST(FillPleatwiseInfo, WorkedExamples) {
    ParamSet p;
    p.Slider(kParamPositionX, 1000);
    p.Slider(kParamSize, 70);
    p.Slider(kParamAngle, -180);
    p.Slider(kParamThreshold, 1);
    const PleatwiseInfo info = p.Classic();
    EXPECT_EQ(info.positionX, 1.0f);
    EXPECT_EQ(info.size, 0.7f);
    EXPECT_EQ(info.angle, -180.0f);
    // An integer division would have made this 0.
    EXPECT_EQ(info.threshold, 0.01f);
    // The key colour was not set above, so this is the green that a fresh ParamSet carries.
    EXPECT_EQ(info.keyColorR, 0.0f);
    EXPECT_EQ(info.keyColorG, 1.0f);
    EXPECT_EQ(info.keyColorB, 0.0f);
}

TEST(FillPleatwiseInfo, KeyColorAlphaIsIgnored) {
    ParamSet opaque;
    ParamSet clear;
    opaque.Color(kParamKeyColor, 255, 10, 20, 30);
    clear.Color(kParamKeyColor, 0, 10, 20, 30);
    const PleatwiseInfo a = opaque.Classic();
    const PleatwiseInfo b = clear.Classic();
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

TEST(FillPleatwiseInfo, BothFormsFillTheSameRecord) {
    for (const ParamSet& p : {ParamSet(), DistinctParams()}) {
        PleatwiseInfo classic;
        PleatwiseInfo smart;
        // Different garbage beforehand, so a field one form forgets to write shows up.
        std::memset(&classic, 0xA5, sizeof classic);
        std::memset(&smart, 0x5A, sizeof smart);
        // The first call takes an array of pointers to parameters, the second one contiguous array
        // of parameters. The negative time has to pass through both unchanged.
        FillPleatwiseInfo(&classic, p.ptrs.data(), 1920, 1080, -300, 100);
        FillPleatwiseInfo(&smart, p.defs.data(), 1920, 1080, -300, 100);
        EXPECT_EQ(std::memcmp(&classic, &smart, sizeof classic), 0);
    }
}

TEST(FillPleatwiseInfo, NullRecordOrSourceIsIgnored) {
    const ParamSet p;
    FillPleatwiseInfo(nullptr, p.ptrs.data(), 1, 1, 0, 1);
    FillPleatwiseInfo(nullptr, p.defs.data(), 1, 1, 0, 1);
    PleatwiseInfo info;
    // A known pattern stands in for earlier contents, so the final comparison proves that neither
    // call wrote a single byte.
    std::memset(&info, 0x3C, sizeof info);
    PleatwiseInfo before = info;
    // The casts pick the overload; a bare nullptr would fit both pointer types and not compile.
    FillPleatwiseInfo(&info, static_cast<PF_ParamDef* const*>(nullptr), 1, 1, 0, 1);
    FillPleatwiseInfo(&info, static_cast<const PF_ParamDef*>(nullptr), 1, 1, 0, 1);
    EXPECT_EQ(std::memcmp(&info, &before, sizeof info), 0);
}

}  // namespace
