// The faceted fold relief: one continuous sheet, flat between its creases, the same for a seed.
#include <gtest/gtest.h>

#include <cmath>

#include "creases.h"

namespace {

using picgen::FacetField;
using picgen::FacetHeight;
using picgen::Vec2;

// Points spread over the whole field, well inside its edges.
Vec2 Probe(int k) {
    const float u = std::fmod(0.6180340f * static_cast<float>(k), 1.0f);
    const float v = std::fmod(0.7548777f * static_cast<float>(k), 1.0f);
    return {(2.0f * u - 1.0f) * 0.95f * picgen::kCreaseFieldHalfWidth,
            (2.0f * v - 1.0f) * 0.95f * picgen::kCreaseFieldHalfHeight};
}

// A point the triangulation failed to locate drops a layer's height: a cliff, not a crease.
// And between creases the sheet is flat, so the facets take one tone each.
TEST(FacetRelief, IsContinuousEverywhereAndFlatBetweenCreases) {
    const FacetField field = picgen::MakeFacetField(0x51A7E001u);
    constexpr float kStep = 0.05f;
    constexpr int kProbes = 40000;
    int flat = 0;
    float steepest = 0.0f;
    for (int k = 1; k <= kProbes; ++k) {
        const Vec2 q = Probe(k);
        for (const Vec2 d : {Vec2{kStep, 0.0f}, Vec2{0.0f, kStep}}) {
            const float h0 = FacetHeight(field, q - d, 1.0f);
            const float h1 = FacetHeight(field, q, 1.0f);
            const float h2 = FacetHeight(field, q + d, 1.0f);
            steepest = std::max(steepest, std::fabs(h2 - h1) / kStep);
            if (d.x > 0.0f && std::fabs(h0 + h2 - 2.0f * h1) < 1e-3f) ++flat;
        }
    }
    EXPECT_LT(steepest, 8.0f);
    EXPECT_GT(flat, kProbes * 95 / 100);
}

TEST(FacetRelief, IsFixedBySeedAndDiffersBetweenSheets) {
    const FacetField a = picgen::MakeFacetField(1u), again = picgen::MakeFacetField(1u);
    const FacetField other = picgen::MakeFacetField(2u);
    int differ = 0;
    float range = 0.0f;
    for (int k = 1; k <= 200; ++k) {
        const float h = FacetHeight(a, Probe(k), 1.0f);
        EXPECT_EQ(h, FacetHeight(again, Probe(k), 1.0f));
        if (std::fabs(h - FacetHeight(other, Probe(k), 1.0f)) > 1.0f) ++differ;
        range = std::max(range, std::fabs(h));
    }
    EXPECT_GT(differ, 150);
    EXPECT_GT(range, 20.0f);  // the relief is there at all
}

// The finer facets grow in as the crumpling goes on; the unformed sheet is flat.
TEST(FacetRelief, GrowsWithTheCrumpling) {
    const FacetField field = picgen::MakeFacetField(7u);
    float early = 0.0f, late = 0.0f;
    for (int k = 1; k <= 500; ++k) {
        EXPECT_EQ(FacetHeight(field, Probe(k), 0.0f), 0.0f);
        early += std::fabs(FacetHeight(field, Probe(k), 0.08f));
        late += std::fabs(FacetHeight(field, Probe(k), 1.0f));
    }
    EXPECT_GT(early, 0.0f);
    EXPECT_LT(early, late);
}

}  // namespace
