// Animated parameters: the value a key list gives at a time, which key lists are refused,
// and that the effect is handed each control's value at the time it checks it out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host.h"
#include "param_keys.h"
#include "test_support.h"

namespace {

using refhost::ParamKey;

// A key list of one kind: {time, value} pairs; a colour's value is 0xRRGGBB.
struct KeyCase {
    // Printed with each failed expectation, to tell which row of the table it came from.
    const char* what;
    PF_ParamType type;
    std::vector<std::pair<A_long, long>> keys;
    // Given to every key of the list, not to one segment.
    bool blend;
    // In the same unit as the first number of each key pair.
    A_long time;
    // In the form ValueOf returns: a plain number, or 0xRRGGBB for a colour.
    long expected;
};

// Zeroes the record, then fills only the union member that belongs to the type. A type without a
// case, such as a group, keeps its type and nothing else, which is what the refusal test needs for
// its group key.
PF_ParamDef Record(PF_ParamType type, long v) {
    PF_ParamDef d{};
    d.param_type = type;
    switch (type) {
        case PF_Param_SLIDER:
            d.u.sd.value = A_long(v);
            break;
        case PF_Param_CHECKBOX:
            d.u.bd.value = A_long(v);
            break;
        case PF_Param_POPUP:
            d.u.pd.value = A_long(v);
            break;
        case PF_Param_COLOR:
            // The pixel starts with alpha, so 255 goes first and the three bytes of the value
            // follow: 0x00FF40 gives red 0, green 255, blue 64.
            d.u.cd.value = PF_Pixel{255, A_u_char(v >> 16), A_u_char(v >> 8), A_u_char(v)};
            break;
        default:
            break;
    }
    return d;
}

// The inverse of Record. Alpha is dropped, so a colour compares by its three channels alone; a
// type without a case gives -1, which no expected value in the table uses.
long ValueOf(const PF_ParamDef& d) {
    switch (d.param_type) {
        case PF_Param_SLIDER:
            return d.u.sd.value;
        case PF_Param_CHECKBOX:
            return d.u.bd.value;
        case PF_Param_POPUP:
            return d.u.pd.value;
        case PF_Param_COLOR:
            return long(d.u.cd.value.red) << 16 | long(d.u.cd.value.green) << 8 | d.u.cd.value.blue;
        default:
            return -1;
    }
}

// Checks nothing, neither order nor kind, so it can also build the lists that CheckKeys has to
// refuse.
std::vector<ParamKey> Keys(PF_ParamType type, const std::vector<std::pair<A_long, long>>& pairs, bool blend) {
    std::vector<ParamKey> keys;
    for (const auto& [t, v] : pairs) keys.push_back(ParamKey{t, Record(type, v), blend});
    return keys;
}

TEST(ParamKeys, ValueAtEachTimeFollowsTheKindOfControl) {
    // Sliders interpolate and round to the nearest whole number: at 22 the first list gives 70 +
    // 50 x 12/24 = 95, at 16 it gives 82.5, expected as 83. Between -3 and -1 a quarter of the way
    // is -2.5, expected as -3, so a tie moves away from zero rather than up. The blended colour is
    // worked channel by channel: red and green both reach 127.5 and round to 0x80, while blue goes
    // from 64 to 128 and gives 96, which is 0x60.
    const KeyCase cases[] = {
        {"slider before its first key holds it", PF_Param_SLIDER, {{10, 70}, {34, 120}}, false, 0, 70},
        {"slider on its first key", PF_Param_SLIDER, {{10, 70}, {34, 120}}, false, 10, 70},
        {"slider half way", PF_Param_SLIDER, {{10, 70}, {34, 120}}, false, 22, 95},
        {"slider a quarter way rounds to nearest", PF_Param_SLIDER, {{10, 70}, {34, 120}}, false, 16, 83},
        {"slider on its last key", PF_Param_SLIDER, {{10, 70}, {34, 120}}, false, 34, 120},
        {"slider after its last key holds it", PF_Param_SLIDER, {{10, 70}, {34, 120}}, false, 1000, 120},
        {"slider on the second of three segments",
         PF_Param_SLIDER,
         {{0, 0}, {10, 100}, {20, 50}},
         false,
         15,
         75},
        {"slider through zero, ties away from zero", PF_Param_SLIDER, {{0, -180}, {8, 180}}, false, 1, -135},
        {"slider negative rounding", PF_Param_SLIDER, {{0, -3}, {4, -1}}, false, 1, -3},
        {"checkbox holds until the next key", PF_Param_CHECKBOX, {{0, 0}, {10, 1}}, false, 9, 0},
        {"checkbox switches on its key", PF_Param_CHECKBOX, {{0, 0}, {10, 1}}, false, 10, 1},
        {"popup holds", PF_Param_POPUP, {{0, 2}, {10, 4}, {20, 1}}, false, 19, 4},
        {"colour holds", PF_Param_COLOR, {{0, 0x000000}, {10, 0xFFFFFF}}, false, 5, 0x000000},
        {"colour blends per channel with ~",
         PF_Param_COLOR,
         {{0, 0x00FF40}, {10, 0xFF0080}},
         true,
         5,
         0x808060},
        {"blended colour after its last key",
         PF_Param_COLOR,
         {{0, 0x00FF40}, {10, 0xFF0080}},
         true,
         11,
         0xFF0080},
    };
    for (const KeyCase& c : cases) {
        const PF_ParamDef v = refhost::ValueAtTime(Keys(c.type, c.keys, c.blend), c.time);
        // The type is checked first because ValueOf chooses the union member to read by it.
        EXPECT_EQ(v.param_type, c.type) << c.what;
        EXPECT_EQ(ValueOf(v), c.expected) << c.what;
    }
}

TEST(ParamKeys, RefusesKeysOutOfOrderOrOfTheWrongKind) {
    struct Bad {
        const char* what;
        PF_ParamType type;
        std::vector<ParamKey> keys;
        // Counted from 1, which leaves 0 free to mean that no key is at fault.
        size_t badKey;  // 0: accepted
    };
    std::vector<ParamKey> blendSlider = Keys(PF_Param_SLIDER, {{0, 1}, {5, 2}}, true);
    std::vector<ParamKey> mixed = Keys(PF_Param_SLIDER, {{0, 1}, {5, 2}}, false);
    // Only the second key changes kind, so the check has to look at every value and report key 2,
    // not just compare the first key with the control.
    mixed[1].value = Record(PF_Param_POPUP, 2);
    const Bad cases[] = {
        {"increasing times", PF_Param_SLIDER, Keys(PF_Param_SLIDER, {{0, 1}, {5, 2}, {6, 3}}, false), 0},
        {"a repeated time", PF_Param_SLIDER, Keys(PF_Param_SLIDER, {{0, 1}, {5, 2}, {5, 3}}, false), 3},
        {"a time going back", PF_Param_POPUP, Keys(PF_Param_POPUP, {{5, 1}, {0, 2}}, false), 2},
        {"a slider blending", PF_Param_SLIDER, blendSlider, 1},
        {"a value of another kind", PF_Param_SLIDER, mixed, 2},
        {"a group", PF_Param_GROUP_START, Keys(PF_Param_GROUP_START, {{0, 0}}, false), 1},
    };
    for (const Bad& c : cases) {
        // Starts at 0 for each case, so a number reported for an earlier list cannot pass for this
        // one.
        size_t bad = 0;
        const std::string why = refhost::CheckKeys(c.type, c.keys, &bad);
        // The message and the key number must agree: an accepted list has an empty message and 0,
        // a refused one has both a message and the number of the later key when two times clash.
        EXPECT_EQ(why.empty(), c.badKey == 0) << c.what << ": " << why;
        EXPECT_EQ(bad, c.badKey) << c.what;
    }
}

// The effect checks each control out at the current time while the layer comes from the
// held-back time: an animated render equals a constant one at the value of the frame.
TEST(AnimatedRender, EffectSeesEachControlAtTheCurrentTime) {
    // 30000/1001 is the 29.97 rate, so a frame is not a whole number of simple units and key times
    // have to be built from timeStep.
    const refhost::TimeModel time{30000, 1001};
    refhost::Host host;
    std::string error;
    ASSERT_TRUE(host.Load(refhost_test::EffectOptions(4), error)) << error;
    auto render = [&](refhost::RenderPath path, long long frame) {
        refhost::RenderRequest r;
        r.path = path;
        r.frame = frame;
        r.time = time;
        r.width = 40;
        r.height = 30;
        // Blue carries the layer's time modulo 5, so a layer fetched at another time can show up
        // as different pixels.
        r.layer = refhost_test::DrawLayer([](int x, int y, A_long t) {
            return refhost_test::Colour{float(x) / 40, float(y) / 30, float(t % 5) / 5.0f, 1.0f};
        });
        refhost::RenderResult result = host.Render(r);
        EXPECT_TRUE(result.ok()) << result.error;
        std::vector<uint8_t> px;
        // Copies only the 40 x 4 bytes of pixels in each row, so bytes between rows never enter
        // the comparison. Without an output the result stays empty.
        for (int y = 0; result.output && y < result.output->Height(); ++y)
            px.insert(px.end(), result.output->Row(y), result.output->Row(y) + 40 * 4);
        return px;
    };
    const int size = host.FindParam("Size");
    const int angle = host.FindParam("Angle");
    const int blackBg = host.FindParam("Black BG");
    // Frame 10 with Posterize on and Global Posterize 6 (the defaults) fetches the layer of
    // frame 6; Size is 70 + 50 x 10/24 = 90.8 there, Angle -30 + 60 x 10/20 = 0, Black BG on.
    auto key = [&](int index, A_long frame, const char* text) {
        // ParseValue turns the text into a value for the control at that index; blend keeps its
        // default.
        ParamKey k;
        k.time = A_long(frame * time.timeStep);
        EXPECT_TRUE(host.ParseValue(index, text, k.value, error)) << error;
        return k;
    };
    for (refhost::RenderPath path : {refhost::RenderPath::kClassic, refhost::RenderPath::kSmart}) {
        // The keys are set again on each pass because the constants at the end of the previous
        // pass replaced them.
        ASSERT_TRUE(host.SetKeys(size, {key(size, 0, "70"), key(size, 24, "120")}, error)) << error;
        ASSERT_TRUE(host.SetKeys(angle, {key(angle, 0, "-30"), key(angle, 20, "30")}, error)) << error;
        ASSERT_TRUE(host.SetKeys(blackBg, {key(blackBg, 0, "off"), key(blackBg, 10, "on")}, error)) << error;
        const std::vector<uint8_t> animated = render(path, 10);
        // 90.8 rounds to 91. Had the controls been read at the held-back frame 6 instead, Size
        // would be 82.5, Angle -12 and Black BG off, and the two renders would be made with
        // different settings.
        ASSERT_TRUE(host.SetParam("Size", "91", error)) << error;
        ASSERT_TRUE(host.SetParam("Angle", "0", error)) << error;
        ASSERT_TRUE(host.SetParam("Black BG", "on", error)) << error;
        EXPECT_TRUE(host.Keys(size).empty()) << "a constant replaces the keys";
        EXPECT_EQ(animated, render(path, 10));
        // Proves the equality above means something: if Size had no effect on the picture, the
        // renders would match whatever value the effect was given. 70 is also the value of the
        // first key.
        ASSERT_TRUE(host.SetParam("Size", "70", error)) << error;
        EXPECT_NE(animated, render(path, 10)) << "Size changes the frame";
    }
}

}  // namespace
