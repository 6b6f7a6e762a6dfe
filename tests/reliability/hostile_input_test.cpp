// Hostile worlds and values through EffectMain, each with the output it is defined to
// give. Nothing here may crash or touch a byte outside its buffers: every world sits
// between guard bytes, and the asan build runs the same table under AddressSanitizer.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "bare_host.h"
#include "module_copy.h"

namespace reliability {
namespace {

enum class Path { kClassic, kSmart };

struct Target {
    Path path;
    int depth;
    const char* name;
};
constexpr Target kTargets[] = {
    {Path::kClassic, 8, "classic 8"}, {Path::kClassic, 16, "classic 16"}, {Path::kSmart, 8, "smart 8"},
    {Path::kSmart, 16, "smart 16"},   {Path::kSmart, 32, "smart 32"},
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A layer that shows something in every source mode: an opaque frame around a green
// backdrop with a soft-edged subject, and a transparent corner.
void DrawTestLayer(TestWorld& w) {
    for (int y = 0; y < w.Height(); ++y) {
        for (int x = 0; x < w.Width(); ++x) {
            const float u = w.Width() > 1 ? float(x) / float(w.Width() - 1) : 0.5f;
            const float v = w.Height() > 1 ? float(y) / float(w.Height() - 1) : 0.5f;
            const bool subject = (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) < 0.08f;
            const bool corner = u > 0.8f && v > 0.8f;
            if (corner) {
                PutPixel(w, x, y, 0.0f, 0.0f, 0.0f, 0.0f);
            } else if (subject) {
                PutPixel(w, x, y, 0.9f, 0.6f * u, 0.3f * v, 0.5f + 0.5f * u);
            } else {
                PutPixel(w, x, y, 0.05f, 0.95f, 0.1f, 1.0f);
            }
        }
    }
}

// Alpha, red, green, blue of a pixel at any depth, in the world's own units.
std::array<double, 4> Channels(const TestWorld& w, int x, int y) {
    if (w.Depth() == 8) {
        const PF_Pixel p = *w.At<PF_Pixel>(x, y);
        return {double(p.alpha), double(p.red), double(p.green), double(p.blue)};
    }
    if (w.Depth() == 16) {
        const PF_Pixel16 p = *w.At<PF_Pixel16>(x, y);
        return {double(p.alpha), double(p.red), double(p.green), double(p.blue)};
    }
    const PF_PixelFloat p = *w.At<PF_PixelFloat>(x, y);
    return {p.alpha, p.red, p.green, p.blue};
}

class Hostile : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        host_ = new BareHost;
        std::string error;
        opened_ = host_->Open(PLEATWISE_MODULE_PATH, error);
        openError_ = error;
    }
    static void TearDownTestSuite() {
        delete host_;
        host_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(opened_) << openError_; }

    static int Index(const Values& v, const char* name) {
        for (size_t i = 1; i < v.size(); ++i) {
            if (std::strcmp(v[i].name, name) == 0) return int(i);
        }
        ADD_FAILURE() << "no parameter \"" << name << "\"";
        return 1;
    }
    static void SetPopup(Values& v, const char* name, A_long value) {
        v[size_t(Index(v, name))].u.pd.value = value;
    }
    static void SetSlider(Values& v, const char* name, A_long value) {
        v[size_t(Index(v, name))].u.sd.value = value;
    }

    // Renders into a fresh packed world of the target's depth and checks what every render
    // must leave: no error, one pixel call per pixel, nothing outstanding, guards intact.
    static std::unique_ptr<TestWorld> Render(BareHost& host, const Target& t, BareRender r, int width,
                                             int height) {
        auto out = std::make_unique<TestWorld>(width, height, t.depth);
        out->FillPixels(0x5A);
        const PF_Err err = t.path == Path::kClassic ? host.RenderClassic(r, *out) : host.RenderSmart(r, *out);
        EXPECT_EQ(err, PF_Err_NONE);
        EXPECT_EQ(host.PixelCalls(), (long long)(width > 0 && height > 0 ? width * height : 0));
        EXPECT_EQ(host.Outstanding(), 0) << "checked out or acquired and never returned";
        EXPECT_TRUE(host.Violations().empty()) << host.Violations().front();
        EXPECT_TRUE(out->GuardsIntact()) << "a byte outside the output's pixels was written";
        std::string why;
        EXPECT_TRUE(ValidPremultiplied(*out, why)) << why;
        return out;
    }
    static std::unique_ptr<TestWorld> Render(const Target& t, BareRender r, int width, int height) {
        return Render(*host_, t, std::move(r), width, height);
    }

    static BareHost* host_;
    static bool opened_;
    static std::string openError_;
};
BareHost* Hostile::host_ = nullptr;
bool Hostile::opened_ = false;
std::string Hostile::openError_;

// Empty and one-pixel worlds: defined as every pixel computed (none for an empty world),
// no error, and nothing written outside the world.
TEST_F(Hostile, EmptyAndOnePixelWorlds) {
    const struct { int width, height; } sizes[] = {{0, 6}, {8, 0}, {0, 0}, {1, 1}, {1, 6}, {8, 1}, {-3, 4}};
    for (const Target& t : kTargets) {
        for (const auto& s : sizes) {
            SCOPED_TRACE(std::string(t.name) + " " + std::to_string(s.width) + "x" +
                         std::to_string(s.height));
            TestWorld layer(s.width, s.height, t.depth);
            if (s.width > 0 && s.height > 0) DrawTestLayer(layer);
            for (A_long mode = 1; mode <= 4; ++mode) {
                BareRender r;
                r.values = host_->DefaultValues();
                r.layer = layer.Def();
                SetPopup(r.values, "Source Mode", mode);
                Render(t, r, s.width, s.height);
                EXPECT_TRUE(layer.GuardsIntact());
            }
        }
    }
}

// Padded and negative strides, on the input, the output or both: defined as the same
// pixels as packed top-down worlds, with the padding untouched.
TEST_F(Hostile, StridesDoNotChangePixels) {
    constexpr int w = 9, h = 7;
    const struct {
        long pad;
        bool bottomUpIn, bottomUpOut;
        const char* name;
    } layouts[] = {
        {48, false, false, "padded"},
        {0, true, false, "bottom-up input"},
        {0, false, true, "bottom-up output"},
        {32, true, true, "padded bottom-up"},
    };
    for (const Target& t : kTargets) {
        const long pixel = test_support::PixelSize(t.depth);
        TestWorld packedIn(w, h, t.depth);
        DrawTestLayer(packedIn);
        BareRender r;
        r.values = host_->DefaultValues();
        r.frame = 4;
        SetPopup(r.values, "Source Mode", 2);
        r.layer = packedIn.Def();
        const auto reference = Render(t, r, w, h);
        for (const auto& l : layouts) {
            SCOPED_TRACE(std::string(t.name) + ", " + l.name);
            TestWorld in(w, h, t.depth, l.pad ? w * pixel + l.pad : 0, l.bottomUpIn);
            DrawTestLayer(in);
            TestWorld out(w, h, t.depth, l.pad ? w * pixel + l.pad + 16 : 0, l.bottomUpOut);
            r.layer = in.Def();
            const PF_Err err =
                t.path == Path::kClassic ? host_->RenderClassic(r, out) : host_->RenderSmart(r, out);
            ASSERT_EQ(err, PF_Err_NONE);
            EXPECT_TRUE(SamePixels(out, *reference));
            EXPECT_TRUE(out.GuardsIntact());
            EXPECT_TRUE(in.GuardsIntact());
        }
    }
    // 8-bit pixels have no alignment, so an odd stride is a stride like any other.
    TestWorld oddIn(w, h, 8, w * 4 + 3);
    DrawTestLayer(oddIn);
    TestWorld packedIn(w, h, 8);
    DrawTestLayer(packedIn);
    BareRender r;
    r.values = host_->DefaultValues();
    r.layer = packedIn.Def();
    const auto reference = Render(kTargets[0], r, w, h);
    r.layer = oddIn.Def();
    TestWorld out(w, h, 8, w * 4 + 5);
    ASSERT_EQ(host_->RenderClassic(r, out), PF_Err_NONE);
    EXPECT_TRUE(SamePixels(out, *reference));
    EXPECT_TRUE(out.GuardsIntact());
}

// The widest world a host hands out, in float: every pixel is computed and written, the
// row addresses of the last column are right, and nothing past the row is touched.
TEST_F(Hostile, WidestFloatWorld) {
    constexpr int w = 16384, h = 2;
    TestWorld layer(w, h, 32);
    DrawTestLayer(layer);
    for (A_long style = 1; style <= 3; ++style) {
        SCOPED_TRACE("Assemble Style " + std::to_string(style));
        BareRender r;
        r.values = host_->DefaultValues();
        r.layer = layer.Def();
        SetPopup(r.values, "Source Mode", 3);
        SetPopup(r.values, "Assemble Style", style);
        const auto out = Render(kTargets[4], r, w, h);
        // The wide layer is opaque at its left and right edges, so the paper and media
        // show somewhere along the row; an all-zero row would mean nothing was written.
        bool anyVisible = false;
        for (int x = 0; x < w; ++x) anyVisible = anyVisible || out->At<PF_PixelFloat>(x, 0)->alpha > 0.0f;
        EXPECT_TRUE(anyVisible);
    }
}

// Not-a-number and infinite channels in a float layer, in every source mode and with the
// blocks: defined as an output of finite premultiplied pixels in 0..1 (a channel that
// comes out of the compositor as not a number is written as 0), never NaN or infinity.
TEST_F(Hostile, NonFiniteFloatPixels) {
    constexpr int w = 12, h = 9;
    const struct {
        float r, g, b, a;
        const char* name;
    } poisons[] = {
        {kNaN, kNaN, kNaN, kNaN, "all NaN"},        {kNaN, 0.5f, 0.5f, 1.0f, "NaN red"},
        {0.5f, 0.5f, 0.5f, kNaN, "NaN alpha"},      {kInf, kInf, kInf, 1.0f, "infinite colour"},
        {0.2f, 0.9f, 0.1f, kInf, "infinite alpha"}, {-kInf, 0.5f, kNaN, -kInf, "negative infinity"},
    };
    const struct {
        A_long mode, style;
        const char* name;
    } modes[] = {
        {1, 1, "Standard"}, {2, 1, "Green Screen"},         {3, 2, "Alpha Channel"},
        {4, 1, "Text"},     {2, 3, "Explode Blocks keyed"}, {3, 3, "Explode Blocks alpha"},
    };
    for (const auto& p : poisons) {
        for (const auto& m : modes) {
            for (bool everywhere : {false, true}) {
                SCOPED_TRACE(std::string(p.name) + ", " + m.name +
                             (everywhere ? ", every pixel" : ", some pixels"));
                TestWorld layer(w, h, 32);
                DrawTestLayer(layer);
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        if (everywhere || (x + y) % 3 == 0)
                            *layer.At<PF_PixelFloat>(x, y) = PF_PixelFloat{p.a, p.r, p.g, p.b};
                    }
                }
                BareRender r;
                r.values = host_->DefaultValues();
                r.layer = layer.Def();
                r.frame = 3;
                SetPopup(r.values, "Source Mode", m.mode);
                SetPopup(r.values, "Assemble Style", m.style);
                const auto poisoned = Render(kTargets[4], r, w, h);
                TestWorld clean(w, h, 32);
                DrawTestLayer(clean);
                r.layer = clean.Def();
                // A layer poisoned everywhere reaches the compositor: the frame is not the
                // clean one (a few poisoned pixels may all land where the key removes them).
                if (everywhere) {
                    EXPECT_FALSE(SamePixels(*poisoned, *Render(kTargets[4], r, w, h)));
                }
            }
        }
    }
}

// Popup values outside their choices: defined by the compositor's fall-backs, so each
// renders exactly as the choice it falls back to.
TEST_F(Hostile, PopupsOutsideTheirChoicesFallBack) {
    constexpr int w = 10, h = 8;
    const struct {
        const char* popup;
        A_long value;
        A_long fallback;
    } cases[] = {
        {"Source Mode", 0, 1},          {"Source Mode", 5, 1},
        {"Source Mode", -1, 1},         {"Source Mode", INT_MAX, 1},
        {"Source Mode", INT_MIN, 1},    {"Paper Blend Mode", 0, 1},
        {"Paper Blend Mode", 7, 1},     {"Paper Blend Mode", INT_MIN, 1},
        {"Assemble Style", 0, 1},       {"Assemble Style", 4, 1},
        {"Assemble Style", INT_MAX, 1}, {"Animation Mode", 0, 2},
        {"Animation Mode", 5, 2},       {"Animation Mode", INT_MIN, 2},
    };
    TestWorld layer(w, h, 8);
    DrawTestLayer(layer);
    for (const auto& c : cases) {
        for (long long frame : {0LL, 5LL, 40LL}) {
            SCOPED_TRACE(std::string(c.popup) + " = " + std::to_string(c.value) + ", frame " +
                         std::to_string(frame));
            BareRender r;
            r.values = host_->DefaultValues();
            r.layer = layer.Def();
            r.frame = frame;
            SetPopup(r.values, "Paper Blend Mode", 2);  // so that the blend mode's fall-back shows
            SetPopup(r.values, c.popup, c.value);
            const auto bad = Render(kTargets[2], r, w, h);
            SetPopup(r.values, c.popup, c.fallback);
            const auto fallback = Render(kTargets[2], r, w, h);
            EXPECT_TRUE(SamePixels(*bad, *fallback));
        }
    }
}

// Slider values far outside their ranges, and checkboxes other than 0 and 1. The values
// the timeline floors (hold and posterize steps at or below 1, checkboxes other than 0)
// render as their floor value; every other one is defined only as a valid output.
TEST_F(Hostile, SlidersAndCheckboxesOutsideTheirRanges) {
    constexpr int w = 8, h = 6;
    TestWorld layer(w, h, 16);
    DrawTestLayer(layer);
    const Values defaults = host_->DefaultValues();
    for (size_t i = 1; i < defaults.size(); ++i) {
        const PF_ParamDef& d = defaults[i];
        if (d.param_type != PF_Param_SLIDER && d.param_type != PF_Param_CHECKBOX) continue;
        const std::vector<A_long> values =
            d.param_type == PF_Param_SLIDER
                ? std::vector<A_long>{d.u.sd.valid_min - 1000, d.u.sd.valid_max + 1000, INT_MIN, INT_MAX}
                : std::vector<A_long>{2, -1, INT_MIN};
        for (A_long v : values) {
            for (A_long mode : {1, 2, 4}) {
                SCOPED_TRACE(std::string(d.name) + " = " + std::to_string(v) + ", mode " +
                             std::to_string(mode));
                BareRender r;
                r.values = defaults;
                r.layer = layer.Def();
                r.frame = 7;
                SetPopup(r.values, "Source Mode", mode);
                if (d.param_type == PF_Param_SLIDER) {
                    r.values[i].u.sd.value = v;
                } else {
                    r.values[i].u.bd.value = v;
                }
                const auto out = Render(kTargets[3], r, w, h);
                const std::string name = d.name;
                const bool floored =
                    (name == "Frame Hold" || name == "Global Posterize" || name == "IN&OUT Posterize") &&
                    v <= 1;
                if (floored || d.param_type == PF_Param_CHECKBOX) {
                    if (d.param_type == PF_Param_SLIDER) {
                        r.values[i].u.sd.value = 1;
                    } else {
                        r.values[i].u.bd.value = 1;
                    }
                    EXPECT_TRUE(SamePixels(*out, *Render(kTargets[3], r, w, h)));
                }
            }
        }
    }
}

// The input layer missing in the three ways a host can show it: a checkout that fails
// (its error comes back and no pixel is written), a world without pixels (read as a fully
// transparent layer of its size), and an empty world (read as a transparent 1 x 1 layer).
TEST_F(Hostile, MissingInputLayer) {
    constexpr int w = 10, h = 6;
    for (const Target& t : kTargets) {
        SCOPED_TRACE(t.name);
        BareRender failing;
        failing.values = host_->DefaultValues();
        failing.layer = nullptr;
        failing.layerError = 512;
        TestWorld out(w, h, t.depth);
        out.FillPixels(0x5A);
        const PF_Err err =
            t.path == Path::kClassic ? host_->RenderClassic(failing, out) : host_->RenderSmart(failing, out);
        EXPECT_EQ(err, 512);
        EXPECT_EQ(host_->PixelCalls(), 0);
        EXPECT_EQ(host_->Outstanding(), 0);
        for (int y = 0; y < h; ++y) {
            for (uint8_t b : out.RowBytes(y)) ASSERT_EQ(b, 0x5A) << "a failed render wrote a pixel";
        }

        for (A_long mode = 1; mode <= 4; ++mode) {
            SCOPED_TRACE("Source Mode " + std::to_string(mode));
            BareRender r;
            r.values = host_->DefaultValues();
            r.frame = 6;
            SetPopup(r.values, "Source Mode", mode);

            PF_LayerDef noPixels{nullptr, w * 4, w, h, t.depth == 16 ? 1 : 0};
            r.layer = &noPixels;
            const auto absent = Render(t, r, w, h);
            TestWorld transparent(w, h, t.depth);
            r.layer = transparent.Def();
            EXPECT_TRUE(SamePixels(*absent, *Render(t, r, w, h)));

            PF_LayerDef empty{nullptr, 0, 0, 0, 0};
            r.layer = &empty;
            const auto none = Render(t, r, w, h);
            if (mode != 2) {  // the keyer's constants come from the layer being there at all
                TestWorld one(1, 1, t.depth);
                r.layer = one.Def();
                EXPECT_TRUE(SamePixels(*none, *Render(t, r, w, h)));
            }
        }
    }
}

// A built-in picture missing or damaged: its sequence fails to load and every frame that
// needs it shows the layer untouched; the other sequence is unaffected unless the shared
// paper texture is the broken picture.
TEST_F(Hostile, MissingOrCorruptPicture) {
    constexpr int w = 8, h = 5;
    const struct {
        const char* picture;
        const char* damage;
        bool firstFails, secondFails;
    } cases[] = {
        {"RectSequence/KAVO_Rect_M_003.png", "removed", true, false},
        {"RectSequence-2/KAVO-2_Rect_0009.png", "truncated", false, true},
        {"RectSequence-2/KAVO-2_Rect_M_0001.png", "not a picture", false, true},
        {"paper.jpg", "truncated", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.picture) + " " + c.damage);
        ModuleCopy copy(PLEATWISE_MODULE_PATH);
        ASSERT_TRUE(copy.Ok());
        const std::string damage = c.damage;
        bool damaged = false;
        if (damage == "removed") damaged = copy.Remove(c.picture);
        if (damage == "truncated") damaged = copy.Truncate(c.picture, 300);
        if (damage == "not a picture") damaged = copy.Overwrite(c.picture, "\x89PNG\r\n\x1a\n not really");
        ASSERT_TRUE(damaged);
        BareHost broken;
        std::string error;
        ASSERT_TRUE(broken.Open(copy.Module(), error)) << error;

        for (const Target& t : kTargets) {
            for (A_long style : {1, 2}) {
                SCOPED_TRACE(std::string(t.name) + ", Assemble Style " + std::to_string(style));
                // One opaque colour everywhere, so the untouched layer is that colour at every pixel.
                TestWorld layer(w, h, t.depth);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) PutPixel(layer, x, y, 0.8f, 0.4f, 0.2f, 1.0f);
                BareRender r;
                r.values = broken.DefaultValues();
                r.layer = layer.Def();
                SetPopup(r.values, "Assemble Style", style);
                const auto out = Render(broken, t, r, w, h);
                const bool fails = style == 1 ? c.firstFails : c.secondFails;
                const auto intact = Render(*host_, t, r, w, h);
                if (!fails) {
                    EXPECT_TRUE(SamePixels(*out, *intact)) << "the sequence that loads draws as usual";
                    continue;
                }
                const double tolerance = t.depth == 32 ? 1e-6 : 1.0;
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        const std::array<double, 4> got = Channels(*out, x, y), want = Channels(layer, x, y);
                        for (int k = 0; k < 4; ++k) {
                            ASSERT_NEAR(got[k], want[k], tolerance)
                                << "pixel (" << x << ", " << y << ") channel " << k
                                << " is not the untouched layer";
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace reliability
