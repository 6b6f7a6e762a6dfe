/*
 * Finds a parameter's value between keys and checks that a list of keys is usable. CheckKeys
 * refuses mixed types and times that don't strictly rise; ValueAtTime relies on both without
 * testing them. An empty list passes the check, yet ValueAtTime needs at least one key.
 */
#include "param_keys.h"

#include <cmath>

namespace refhost {

namespace {

double Between(double a, double b, double f) {
    return a + (b - a) * f;
}

// Stays within 0..255, since f runs from 0 to below 1 and both ends are bytes.
A_u_char Channel(A_u_char a, A_u_char b, double f) {
    return A_u_char(std::lround(Between(a, b, f)));
}

}  // namespace

PF_ParamDef ValueAtTime(const std::vector<ParamKey>& keys, A_long time) {
    if (time <= keys.front().time) return keys.front().value;
    // Ends on the last key at or before time, so a time exactly on a key gives that key's own
    // value.
    size_t k = 0;
    while (k + 1 < keys.size() && keys[k + 1].time <= time) ++k;
    if (k + 1 == keys.size()) return keys.back().value;
    const ParamKey& a = keys[k];
    const ParamKey& b = keys[k + 1];
    PF_ParamDef out = a.value;
    // Strictly rising times keep the divisor above zero. From 10 at time 0 to 20 at time 4, time 1
    // gives f = 0.25 and 12.5, which a slider rounds to 13.
    const double f = (double(time) - double(a.time)) / (double(b.time) - double(a.time));
    if (out.param_type == PF_Param_SLIDER) {
        out.u.sd.value = A_long(std::lround(Between(a.value.u.sd.value, b.value.u.sd.value, f)));
    } else if (out.param_type == PF_Param_COLOR && a.blend) {
        const PF_Pixel& p = a.value.u.cd.value;
        const PF_Pixel& q = b.value.u.cd.value;
        out.u.cd.value = PF_Pixel{Channel(p.alpha, q.alpha, f), Channel(p.red, q.red, f),
                                  Channel(p.green, q.green, f), Channel(p.blue, q.blue, f)};
    }
    return out;
}

std::string CheckKeys(PF_ParamType type, const std::vector<ParamKey>& keys, size_t* badKey) {
    auto bad = [&](size_t i, std::string why) {
        if (badKey != nullptr) *badKey = i + 1;
        return why;
    };
    if (type != PF_Param_SLIDER && type != PF_Param_CHECKBOX && type != PF_Param_POPUP &&
        type != PF_Param_COLOR) {
        return bad(0, "a group or layer cannot be animated");
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].value.param_type != type) return bad(i, "its value is of another type");
        if (i > 0 && keys[i].time <= keys[i - 1].time) {
            return bad(i, keys[i].time == keys[i - 1].time ? "its time repeats the key before it"
                                                           : "its time comes before the key before it");
        }
        if (keys[i].blend && type != PF_Param_COLOR) return bad(i, "only a colour blends between keys");
    }
    return {};
}

}  // namespace refhost
