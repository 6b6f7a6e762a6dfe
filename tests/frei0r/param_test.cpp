// The filter's parameters through the frei0r functions, checked against what the
// reference host learns from the module at parameter setup.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "host.h"
#include "oracle.h"
#include "plugin.h"
#include "tool_runs.h"

namespace {

using frei0r_test::Declared;
using frei0r_test::Filter;
using frei0r_test::Instance;

// The effect's controls, group markers left out, in declared order.
std::vector<const refhost::ParamInfo*> Controls() {
    std::vector<const refhost::ParamInfo*> out;
    const auto& params = Declared().Params();
    // Entry 0 is the effect's input layer, not a control, so the walk starts at 1.
    for (size_t i = 1; i < params.size(); ++i) {
        const PF_ParamType t = params[i]->def.param_type;
        // These pointers are borrowed from the list Declared() holds and are valid only as long as
        // its entries are.
        if (t != PF_Param_GROUP_START && t != PF_Param_GROUP_END) out.push_back(params[i].get());
    }
    return out;
}

TEST(Frei0rParams, PluginInfoDescribesAnRgbaFilter) {
    f0r_plugin_info_t info{};
    Filter().getPluginInfo(&info);
    EXPECT_STREQ(info.name, "pleatwise");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.major_version, 1);
    EXPECT_EQ(info.minor_version, 0);
    ASSERT_NE(info.explanation, nullptr);
    EXPECT_NE(std::string(info.explanation).find("paper-fold compositor"), std::string::npos)
        << info.explanation;
    // The extra parameter is Frame Rate, which belongs to the filter and not to the effect: 1 + 49
    // = 50.
    EXPECT_EQ(info.num_params, 1 + int(Controls().size()));
    EXPECT_EQ(Controls().size(), 49u);  // 59 declared, of them 10 group markers
}

TEST(Frei0rParams, ParamInfoFollowsTheDeclaredControls) {
    f0r_param_info_t rate{};
    Filter().getParamInfo(&rate, 0);
    EXPECT_STREQ(rate.name, "Frame Rate");
    EXPECT_EQ(rate.type, F0R_PARAM_STRING);
    const auto controls = Controls();
    for (size_t i = 0; i < controls.size(); ++i) {
        const refhost::ParamInfo& p = *controls[i];
        f0r_param_info_t info{};
        // Frame Rate takes index 0, so control i sits at i + 1. This pins the order as well as the
        // names, which matters because frei0r addresses parameters by index.
        Filter().getParamInfo(&info, int(i + 1));
        ASSERT_NE(info.name, nullptr);
        EXPECT_EQ(info.name, p.name);
        ASSERT_NE(info.explanation, nullptr);
        const std::string explanation = info.explanation;
        // What the control does follows its facts (first letter raised).
        ASSERT_FALSE(p.explanation.empty()) << p.name;
        // Dropping the first character makes the search blind to its changed case. The assertion
        // before it matters: substr(1) on an empty string would throw.
        EXPECT_NE(explanation.find(p.explanation.substr(1)), std::string::npos) << explanation;
        switch (p.def.param_type) {
            case PF_Param_SLIDER: {
                EXPECT_EQ(info.type, F0R_PARAM_DOUBLE) << p.name;
                // Built from the declared limits, so a changed range must show up in the text too;
                // for Size this is "25 to 300".
                const std::string range =
                    std::to_string(p.def.u.sd.valid_min) + " to " + std::to_string(p.def.u.sd.valid_max);
                EXPECT_NE(explanation.find(range), std::string::npos) << explanation;
                break;
            }
            case PF_Param_CHECKBOX:
                EXPECT_EQ(info.type, F0R_PARAM_BOOL) << p.name;
                break;
            case PF_Param_COLOR:
                EXPECT_EQ(info.type, F0R_PARAM_COLOR) << p.name;
                break;
            case PF_Param_POPUP:
                EXPECT_EQ(info.type, F0R_PARAM_STRING) << p.name;
                for (const std::string& c : p.choices)
                    EXPECT_NE(explanation.find(c), std::string::npos) << explanation;
                break;
            default:
                // A control of a new type fails here until its frei0r type is decided and tested.
                ADD_FAILURE() << p.name << " has a type the filter should not expose";
        }
    }
    f0r_param_info_t size{};
    Filter().getParamInfo(&size, Filter().Find("Size"));
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(std::string(size.explanation).rfind("Size, 25 to 300", 0), 0u) << size.explanation;
    // frei0r numbers run from 0 to 1: the explanation says how they map onto the range.
    EXPECT_NE(std::string(size.explanation).find("25 + 275 × value, whole steps; default 0.1636 = 70"),
              std::string::npos)
        << size.explanation;
}

TEST(Frei0rParams, NewInstancesHoldTheDeclaredDefaults) {
    Instance f(32, 16);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(f.GetText("Frame Rate"), "25");
    for (const refhost::ParamInfo* p : Controls()) {
        const PF_ParamDef& d = p->def;
        switch (d.param_type) {
            case PF_Param_SLIDER: {
                // Reported in frei0r's 0..1, inside it.
                const double v = f.GetDouble(p->name);
                EXPECT_GE(v, 0.0) << p->name;
                EXPECT_LE(v, 1.0) << p->name;
                // The default must survive the trip through 0..1 unchanged: Size 70 is held as 45
                // / 275 and has to come back as exactly 70.
                EXPECT_EQ(f.GetSlider(p->name), double(d.u.sd.dephault)) << p->name;
                break;
            }
            case PF_Param_CHECKBOX:
                EXPECT_EQ(f.GetDouble(p->name), d.u.bd.dephault ? 1.0 : 0.0) << p->name;
                break;
            case PF_Param_COLOR: {
                const f0r_param_color_t c = f.GetColor(p->name);
                // The declared colour has 8-bit channels, while frei0r colours are floats from 0
                // to 1.
                EXPECT_EQ(c.r, float(d.u.cd.dephault.red) / 255.0f);
                EXPECT_EQ(c.g, float(d.u.cd.dephault.green) / 255.0f);
                EXPECT_EQ(c.b, float(d.u.cd.dephault.blue) / 255.0f);
                break;
            }
            case PF_Param_POPUP:
                // Popup defaults count from 1 and the choices vector from 0. With at(), a default
                // outside the list throws instead of reading past the end.
                EXPECT_EQ(f.GetText(p->name), p->choices.at(size_t(d.u.pd.dephault - 1))) << p->name;
                break;
            default:
                break;
        }
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The frei0r convention: a double runs from 0 to 1. A slider maps it linearly onto its
// range and rounds to a whole step; get hands back the fraction of the value it came to.
TEST(Frei0rParams, SlidersMapZeroToOneOntoTheirRange) {
    // Size runs from 25 to 300, so 95 / 275 gives 25 + 95 = 120 and 0.1636 gives 69.99, rounded to
    // 70. Values outside 0..1 are clamped, infinity included, but NaN has no nearest end and
    // leaves the default of 70. Angle at 0.25 is -180 + 90 = -90, and Frame Hold at 1 / 11 is one
    // step above its minimum of 1.
    const struct {
        const char* name;
        double set;
        double value;  // the slider's value afterwards, in its own units
    } cases[] = {
        {"Size", 0.0, 25},
        {"Size", 1.0, 300},
        {"Size", 95 / 275.0, 120},
        {"Size", 0.5, 163},  // 162.5: ties away from zero
        {"Size", 0.1636, 70},
        {"Size", 1.5, 300},
        {"Size", -0.2, 25},
        {"Size", kNaN, 70},
        {"Size", kInf, 300},
        {"Size", 120, 300},  // own units no more
        {"Angle", 0.5, 0},
        {"Angle", 0.25, -90},
        {"Angle", 0.0, -180},
        {"Position X", 0.75, 500},
        {"Frame Hold", 0.0, 1},
        {"Frame Hold", 1 / 11.0, 2},
        {"Randomise IN&OUT", 0.25, 2500},
        {"Unfold Amount", 0.5, 7},  // 6.5
    };
    for (const auto& c : cases) {
        // A new instance per case keeps the NaN row meaningful: it has to find the default, not
        // the value the row before it set.
        Instance f(16, 16);
        ASSERT_TRUE(f.ok());
        // Refused or clamped values write a note to stderr. It is captured and dropped here to
        // keep the test log readable; the wording is checked in a test of its own.
        testing::internal::CaptureStderr();
        f.SetDouble(c.name, c.set);
        testing::internal::GetCapturedStderr();
        EXPECT_DOUBLE_EQ(f.GetSlider(c.name), c.value) << c.name << " set to " << c.set;
    }
}

TEST(Frei0rParams, CheckboxesAreOnFromOneHalf) {
    // The threshold belongs to the on side: 0.5 is on and 0.49 is off. The NaN row tells a refusal
    // from a plain comparison, since NaN >= 0.5 is false and would switch the box off.
    const struct {
        const char* name;
        double set;
        double expected;
    } cases[] = {{"Posterize", 0.0, 0},
                 {"Posterize", 0.49, 0},
                 {"Posterize", 0.5, 1},
                 {"Posterize", kNaN, 1},
                 {"Black BG", 1.0, 1}};
    for (const auto& c : cases) {
        Instance f(16, 16);
        testing::internal::CaptureStderr();
        f.SetDouble(c.name, c.set);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(f.GetDouble(c.name), c.expected) << c.name << " set to " << c.set;
    }
}

TEST(Frei0rParams, ColoursTakeComponentsFromZeroToOne) {
    // Components are clamped and rounded to bytes: 1.5 gives 255, -0.2 gives 0, and 0.5 is 127.5,
    // which becomes 128. One NaN refuses the whole colour, so the last row expects green 255 and
    // blue 0 and not 128 for both.
    struct ColourCase {
        float r, g, b;
        int er, eg, eb;  // bytes get should report afterwards, over 255
    } cases[] = {
        {23 / 255.0f, 178 / 255.0f, 41 / 255.0f, 23, 178, 41},
        {1.5f, -0.2f, 0.5f, 255, 0, 128},
        {std::nanf(""), 0.5f, 0.5f, 0, 255, 0},  // refused: the default stays
    };
    for (const ColourCase& c : cases) {
        Instance f(16, 16);
        testing::internal::CaptureStderr();
        f.SetColor("Key Color", c.r, c.g, c.b);
        testing::internal::GetCapturedStderr();
        const f0r_param_color_t got = f.GetColor("Key Color");
        EXPECT_EQ(got.r, float(c.er) / 255.0f);
        EXPECT_EQ(got.g, float(c.eg) / 255.0f);
        EXPECT_EQ(got.b, float(c.eb) / 255.0f);
    }
}

TEST(Frei0rParams, PopupsTakeTheirChoiceTextOrNumber) {
    // Text matches a choice regardless of case and surrounding blanks; a number picks one counting
    // from 1, so "4" is Text. Source Mode has four choices, which puts "0" and "5" outside.
    // Unknown, empty and null text leave the default, Standard.
    struct TextCase {
        const char* name;
        const char* set;
        const char* expected;
    } cases[] = {
        {"Source Mode", "Green Screen", "Green Screen"},
        {"Source Mode", "  alpha channel ", "Alpha Channel"},
        {"Source Mode", "4", "Text"},
        {"Source Mode", "Nonsense", "Standard"},
        {"Source Mode", "0", "Standard"},
        {"Source Mode", "5", "Standard"},
        {"Source Mode", "", "Standard"},
        {"Source Mode", nullptr, "Standard"},
        {"Animation Mode", "IN&OUT", "IN&OUT"},
        {"Assemble Style", "Explode Blocks", "Explode Blocks"},
        {"Paper Blend Mode", "6", "Lighten"},
    };
    for (const TextCase& c : cases) {
        Instance f(16, 16);
        testing::internal::CaptureStderr();
        f.SetText(c.name, c.set);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(f.GetText(c.name), c.expected) << c.name << " set to " << (c.set ? c.set : "(null)");
    }
}

// Every number-valued parameter of an instance, in index order.
std::vector<double> Numbers(Instance& f) {
    std::vector<double> out;
    for (int i = 0; i < Filter().Count(); ++i) {
        f0r_param_info_t info{};
        Filter().getParamInfo(&info, i);
        // frei0r passes values through an untyped pointer, so the type has to be checked before
        // reading. Booleans are doubles there as well; strings and colours have other layouts and
        // are left out.
        if (info.type == F0R_PARAM_DOUBLE || info.type == F0R_PARAM_BOOL)
            out.push_back(f.GetDouble(info.name));
    }
    return out;
}

TEST(Frei0rParams, IndicesOutsideTheListChangeNothing) {
    Instance f(16, 16);
    const int count = Filter().Count();
    // A snapshot of the numeric values, compared at the end, shows whether a bad index was turned
    // into a write to some other parameter.
    const std::vector<double> before = Numbers(f);
    testing::internal::CaptureStderr();
    // Just below the list, just past its end, and far beyond it.
    for (int index : {-1, count, count + 1000}) {
        double v = 123;
        Filter().setParam(f.Handle(), &v, index);
        // A null instance together with a bad index must be survived as well.
        Filter().setParam(nullptr, &v, index);
        // No parameter reports -1, as frei0r numbers lie in 0..1, so an unchanged -1 proves that
        // nothing was written.
        double untouched = -1;
        Filter().getParam(f.Handle(), &untouched, index);
        EXPECT_EQ(untouched, -1) << index;
        // Zeroed first, so a name that is still null means the call left the struct alone.
        f0r_param_info_t info{};
        Filter().getParamInfo(&info, index);
        EXPECT_EQ(info.name, nullptr) << index;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Numbers(f), before);
}

TEST(Frei0rParams, AProblemIsNotedOnStderrOncePerParameter) {
    Instance f(16, 16);
    testing::internal::CaptureStderr();
    // Two different bad values for the same parameter: the note is limited per parameter, not per
    // value.
    f.SetDouble("Size", 2);
    f.SetDouble("Size", 3);
    f.SetText("Source Mode", "Nonsense");
    f.SetText("Source Mode", "Nonsense");
    const std::string err = testing::internal::GetCapturedStderr();
    // Counts the places where the text occurs. The callers include the quotation marks, so a
    // longer name that merely contains the word is not counted.
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = err.find(what); at != std::string::npos; at = err.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("\"Size\""), 1u) << err;
    EXPECT_EQ(count("\"Source Mode\""), 1u) << err;
    // The second value is clamped although no second note is written: silence must not mean that
    // the set was skipped.
    EXPECT_EQ(f.GetDouble("Size"), 1);
}

TEST(Frei0rParams, SizesTheHostCannotTakeAreRefused) {
    testing::internal::CaptureStderr();
    // A zero width, a zero height, and a width one above the limit of 16384.
    for (auto [w, h] : {std::pair<unsigned, unsigned>{0, 16}, {16, 0}, {16385, 16}}) {
        f0r_instance_t i = Filter().construct(w, h);
        EXPECT_EQ(i, nullptr) << w << "x" << h;
        // Runs only when the expectation above has failed, so that the unexpected instance is not
        // leaked.
        if (i) Filter().destruct(i);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("16384"), std::string::npos) << err;
}

// Values set through frei0r reach the effect: the frame equals the host's with the same
// values set by UI name.
TEST(Frei0rParams, SetValuesReachTheEffect) {
    const int w = 96, h = 54;
    // Both renders draw from this one source, so a difference in the output can't come from the
    // input.
    auto input = [&](long long n) {
        return frei0r_test::DemoFrameBytes(pwio::DemoKind::GreenScreen, w, h, int(n));
    };
    Instance f(w, h);
    f.SetText("Source Mode", "Green Screen");
    f.SetColor("Key Color", 23 / 255.0f, 178 / 255.0f, 41 / 255.0f);
    // SetSlider takes the slider's own units, whereas the SetDouble calls below pass frei0r's
    // 0..1: 0.6 of Overall Mix is the "60" given to the host.
    f.SetSlider("Size", 150);
    f.SetDouble("Overall Mix", 0.6);
    f.SetDouble("Black BG", 1);
    f.SetDouble("Posterize", 0);
    f.SetText("Assemble Style", "Paper Unfold 2");
    // At the default rate of 25 frames a second, 0.4 seconds is frame 10, the frame asked of the
    // host below.
    const std::vector<uint8_t> got = f.Update(0.4, input(10));
    // The same settings in the host's notation. The key colour agrees because 23, 178 and 41 are
    // 17, B2 and 29 in hexadecimal.
    const auto want = frei0r_test::ReferenceFrame({{"Source Mode", "Green Screen"},
                                                   {"Key Color", "#17B229"},
                                                   {"Size", "150"},
                                                   {"Overall Mix", "60"},
                                                   {"Black BG", "on"},
                                                   {"Posterize", "off"},
                                                   {"Assemble Style", "Paper Unfold 2"}},
                                                  "25", 10, w, h, input);
    // The reference bytes are premultiplied and ordered A, R, G, B, while the filter works in
    // RGBA, so a plain byte comparison would not do. No tolerance is given: both sides must agree
    // to the last bit.
    const auto d = frei0r_test::ComparePremultiplied(got.data(), want.data(), size_t(w) * h);
    EXPECT_EQ(d.maxDiff, 0) << d.differing << " pixels differ";
    // The same frame with the defaults is another picture, so the comparison means something.
    const auto defaults = frei0r_test::ReferenceFrame({}, "25", 10, w, h, input);
    // The picture has 96 * 54 = 5184 pixels; more than 100 must change, so a few stray pixels are
    // not enough to count as another picture.
    EXPECT_GT(frei0r_test::ComparePremultiplied(got.data(), defaults.data(), size_t(w) * h).differing, 100);
}

}  // namespace
