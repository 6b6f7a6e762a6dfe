/*
 * Turns text settings into constant or keyed parameter values on the host, and writes a parameter
 * back as the same kind of text. Parsing comes first and needs no host: ParseSetOption splits off
 * the name, and ParseValueText cuts the rest into value and time strings. ApplySettings then looks
 * up each name, converts times with the TimeModel and lets the host parse the values, which is why
 * an unknown name or bad value shows up only there. SettingText goes the opposite way, with times
 * as frame numbers. Failures return false with the message in error.
 */
#include "settings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "suggest.h"

namespace pleatwise_cli {

namespace {

// Strips blanks and tabs only. Text made of nothing else gives npos for a, and the empty string is
// returned before b is used.
std::string Trim(const std::string& t) {
    const size_t a = t.find_first_not_of(" \t");
    const size_t b = t.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
}

std::string Prefix(const Setting& s) {
    return s.origin.empty() ? std::string() : s.origin + ": ";
}

// A key's time in host units: a frame number, or seconds with "s". Whole host units, so
// fractions round to the nearest.
bool KeyTime(const std::string& text, const refhost::TimeModel& time, A_long& out) {
    // With a timeStep of 1001 and a timeScale of 24000, "12" gives 12 * 1001 = 12012 units and
    // "2.5s" gives 2.5 * 24000 = 60000.
    const bool seconds = !text.empty() && text.back() == 's';
    const std::string number = seconds ? text.substr(0, text.size() - 1) : text;
    double v = 0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), v);
    // The pointer test rejects trailing text, as in "12x", which from_chars would otherwise accept
    // up to the x. It also parses "inf" and "nan", hence the isfinite test.
    if (number.empty() || r.ec != std::errc() || r.ptr != number.data() + number.size() ||
        !std::isfinite(v) || v < 0) {
        return false;
    }
    const double units = std::round(v * (seconds ? double(time.timeScale) : double(time.timeStep)));
    // Must come before the cast: converting a double beyond the range of A_long is undefined.
    if (units > double(std::numeric_limits<A_long>::max())) return false;
    out = A_long(units);
    return true;
}

std::string KeyText(const SettingKey& k) {
    return k.value + "@" + k.at;
}

// The parser's message without its leading "NAME" (the caller names the control).
std::string Reason(const std::string& error, const std::string& name) {
    const std::string quoted = "\"" + name + "\" ";
    // Only an exact quoted name and blank at the very start is removed, so any other message comes
    // back whole.
    return error.compare(0, quoted.size(), quoted) == 0 ? error.substr(quoted.size()) : error;
}

// The near controls for a name that is none, from their names and explanations.
std::string ControlHint(const refhost::Host& host, const std::string& name) {
    std::vector<std::string> names;
    std::vector<std::string> explanations;
    const auto& params = host.Params();
    for (size_t i = 1; i < params.size(); ++i) {
        const PF_ParamType t = params[i]->def.param_type;
        // Groups are left out of the suggestions. Names and explanations are pushed together so
        // that the same position in both lists means the same control.
        if (t == PF_Param_GROUP_START || t == PF_Param_GROUP_END) continue;
        names.push_back(params[i]->name);
        explanations.push_back(params[i]->explanation);
    }
    const std::string hint = DidYouMeanControl(name, names, explanations);
    return hint.empty() ? " ('pleatwise params' lists the controls)" : hint;
}

std::string ValueText(const refhost::ParamInfo& p, const PF_ParamDef& v) {
    switch (v.param_type) {
        case PF_Param_SLIDER:
            return std::to_string(v.u.sd.value);
        case PF_Param_CHECKBOX:
            return v.u.bd.value ? "on" : "off";
        case PF_Param_POPUP:
            // Popup values count from 1. One outside the choices is written as its number, so the
            // text still says what is stored.
            return v.u.pd.value >= 1 && size_t(v.u.pd.value) <= p.choices.size()
                       ? p.choices[size_t(v.u.pd.value - 1)]
                       : std::to_string(v.u.pd.value);
        case PF_Param_COLOR: {
            char buf[16];
            std::snprintf(buf, sizeof buf, "#%02X%02X%02X", v.u.cd.value.red, v.u.cd.value.green,
                          v.u.cd.value.blue);
            return buf;
        }
        default:
            return {};
    }
}

// Applies one setting, either as a constant or as a list of keys. The keys are all converted and
// checked before SetKeys is called, so a bad third key does not leave the first two set.
bool ApplyOne(refhost::Host& host, const Setting& s, const refhost::TimeModel& time, std::string& error) {
    const int index = host.FindParam(s.name);
    if (index < 0) {
        error = Prefix(s) + "unknown parameter \"" + s.name + "\"" + ControlHint(host, s.name);
        return false;
    }
    const refhost::ParamInfo& info = *host.Params()[size_t(index)];
    const std::string control = "\"" + info.name + "\"";
    auto valueError = [&](const SettingKey& k, std::string why) {
        if (info.def.param_type == PF_Param_POPUP) why += DidYouMean(k.value, info.choices);
        return why;
    };
    // ParseValueText leaves the time empty only for a constant, so a single key without a time
    // takes this path and one such as "10@0" does not.
    if (s.keys.size() == 1 && s.keys[0].at.empty()) {
        if (!host.SetParam(info.name, s.keys[0].value, error)) {
            error = Prefix(s) + valueError(s.keys[0], error);
            return false;
        }
        return true;
    }
    std::vector<refhost::ParamKey> keys;
    for (size_t i = 0; i < s.keys.size(); ++i) {
        const SettingKey& k = s.keys[i];
        const std::string where =
            Prefix(s) + control + " key " + std::to_string(i + 1) + " (" + KeyText(k) + "): ";
        refhost::ParamKey key;
        if (k.at.empty() || !KeyTime(k.at, time, key.time)) {
            error = where + "its time is not a frame number (24, 12.5) or seconds (2.5s) from 0 up";
            return false;
        }
        if (!host.ParseValue(index, k.value, key.value, error)) {
            // where already names the control, so Reason drops the name from the host's message.
            error = where + valueError(k, Reason(error, info.name));
            return false;
        }
        key.blend = k.blend;
        keys.push_back(key);
    }
    size_t bad = 0;
    std::string why = refhost::CheckKeys(info.def.param_type, keys, &bad);
    if (why.empty() && !host.SetKeys(index, keys, why)) bad = 1;
    if (!why.empty()) {
        // bad counts keys from 1, with 0 standing for none in particular, which is reported as the
        // first key. A bad of 3 names key 3 and takes its text from s.keys[2].
        const size_t i = bad == 0 ? 0 : bad - 1;
        error =
            Prefix(s) + control + " key " + std::to_string(i + 1) + " (" + KeyText(s.keys[i]) + "): " + why;
        // The key before it is added in brackets, since the message may concern the pair.
        if (i > 0) error += " (" + KeyText(s.keys[i - 1]) + ")";
        return false;
    }
    return true;
}

}  // namespace

// Without an "@" the whole trimmed text is one constant, commas and tildes included. Otherwise
// "10@0~20@24" gives key 10 at 0 with blend set and key 20 at 24 without. On failure keys may hold
// the pieces read so far.
bool ParseValueText(const std::string& text, std::vector<SettingKey>& keys, std::string& error) {
    keys.clear();
    const std::string t = Trim(text);
    if (t.find('@') == std::string::npos) {
        keys.push_back({t, {}, false});
        return true;
    }
    size_t start = 0;
    for (;;) {
        const size_t sep = t.find_first_of(",~", start);
        const std::string piece =
            Trim(t.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
        // The last "@" splits the piece, so a value may contain one itself: "a@b@5" is the value
        // a@b at time 5.
        const size_t at = piece.rfind('@');
        SettingKey k;
        k.value = Trim(piece.substr(0, at == std::string::npos ? piece.size() : at));
        k.at = at == std::string::npos ? std::string() : Trim(piece.substr(at + 1));
        // A trailing separator also ends here: "10@0," leaves an empty second piece, reported as
        // key 2.
        if (at == std::string::npos || k.at.empty()) {
            error =
                "key " + std::to_string(keys.size() + 1) + " (" + piece + ") has no time: write VALUE@TIME";
            return false;
        }
        // The mark after a key belongs to that key, so the last key never has blend set.
        k.blend = sep != std::string::npos && t[sep] == '~';
        keys.push_back(k);
        if (sep == std::string::npos) return true;
        start = sep + 1;
    }
}

bool ParseSetOption(const std::string& text, Setting& out, std::string& error) {
    // The first "=" splits, so a value may contain more of them but a name cannot contain one.
    const size_t eq = text.find('=');
    if (eq == std::string::npos) {
        error = "--set takes \"UI name=value\", not \"" + text + "\"";
        return false;
    }
    out.name = Trim(text.substr(0, eq));
    if (!ParseValueText(text.substr(eq + 1), out.keys, error)) {
        error = "--set \"" + text + "\": " + error;
        return false;
    }
    return true;
}

bool ApplySettings(refhost::Host& host, const std::vector<Setting>& settings, const refhost::TimeModel& time,
                   std::string& error) {
    // Settings go in order and stop at the first failure; those already applied are not undone
    // here.
    for (const Setting& s : settings)
        if (!ApplyOne(host, s, time, error)) return false;
    return true;
}

std::string SettingText(const refhost::Host& host, int index, const refhost::TimeModel& time) {
    const refhost::ParamInfo& info = *host.Params()[size_t(index)];
    const std::vector<refhost::ParamKey> keys = host.Keys(index);
    if (keys.empty()) return ValueText(info, host.Value(index));
    std::string out;
    for (size_t i = 0; i < keys.size(); ++i) {
        char at[32];
        // Host units back to frames: 12012 / 1001 prints as 12, without decimals, and a fractional
        // frame keeps up to ten significant digits. A zero timeStep prints 0 rather than dividing
        // by it.
        std::snprintf(at, sizeof at, "%.10g", time.timeStep ? double(keys[i].time) / time.timeStep : 0.0);
        out += ValueText(info, keys[i].value) + "@" + at;
        if (i + 1 < keys.size()) out += keys[i].blend ? "~" : ",";
    }
    return out;
}

}  // namespace pleatwise_cli
