// Settings files: a saved look, read with nlohmann's JSON parser.
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "settings.h"

namespace pleatwise_cli {

namespace {

using nlohmann::json;

// The text --set takes for one JSON value: numbers as written, booleans as on/off, a
// colour as [alpha, red, green, blue] (how `params --json` prints one).
bool ConstantText(const json& v, std::string& out) {
    if (v.is_string()) {
        out = v.get<std::string>();
    } else if (v.is_boolean()) {
        out = v.get<bool>() ? "on" : "off";
    } else if (v.is_number()) {
        // The parsed number is written afresh, so 12.50 in the file becomes "12.5" here.
        out = v.dump();
    } else if (v.is_array() && v.size() == 4) {
        int c[4];
        for (size_t i = 0; i < 4; ++i) {
            // The range is tested on a long long before narrowing to int, so 4294967296 is refused
            // instead of wrapping to 0. The integer test comes first and turns away 1.5 and "255".
            if (!v[i].is_number_integer() || v[i].get<long long>() < 0 || v[i].get<long long>() > 255)
                return false;
            c[i] = v[i].get<int>();
        }
        char buf[16];
        // Alpha, c[0], must be in range but is then dropped: [255, 128, 0, 64] gives "#800040".
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c[1], c[2], c[3]);
        out = buf;
    } else {
        return false;
    }
    return true;
}

// One control's value: a constant, a --set text with keys, or an array of
// {"at": TIME, "value": VALUE, "blend": true|false} objects.
bool ToSetting(const std::string& name, const json& v, Setting& s, std::string& error) {
    // The caller sets s.origin beforehand, since the messages below begin with it; keys are
    // appended to s.keys.
    s.name = name;
    const std::string where = s.origin + ": \"" + name + "\"";
    // An object in front marks a list of keys. A colour array starts with a number, so it goes on
    // to ConstantText, as does an empty array, which is refused there.
    if (v.is_array() && !v.empty() && v.front().is_object()) {
        for (size_t i = 0; i < v.size(); ++i) {
            const json& k = v[i];
            SettingKey key;
            const std::string which = where + " key " + std::to_string(i + 1);
            // operator[] on a const json must not be asked for an absent member, so the contains
            // tests have to come first.
            if (!k.is_object() || !k.contains("at") || !k.contains("value") ||
                !ConstantText(k["value"], key.value)) {
                error = which + " needs {\"at\": TIME, \"value\": VALUE}";
                return false;
            }
            const json& at = k["at"];
            if (at.is_number()) {
                key.at = at.dump();
            } else if (at.is_string()) {
                key.at = at.get<std::string>();
            } else {
                error = which + ": \"at\" is a frame number or a text such as \"2.5s\"";
                return false;
            }
            // A missing "blend", or one that is not a boolean, counts as false rather than as an
            // error.
            key.blend = k.contains("blend") && k["blend"].is_boolean() && k["blend"].get<bool>();
            s.keys.push_back(key);
        }
        return true;
    }
    std::string text;
    if (!ConstantText(v, text)) {
        error = where + " has a value of a kind no control takes: " + v.dump();
        return false;
    }
    // A string may hold keys itself: "70@0,120@24" yields two.
    if (!ParseValueText(text, s.keys, error)) {
        error = where + ": " + error;
        return false;
    }
    return true;
}

}  // namespace

// Settings are appended to out as they are read, so after a failure out still holds those before
// the bad one.
bool ReadSettingsFile(const std::string& path, std::vector<Setting>& out, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot read it";
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    json doc;
    try {
        doc = json::parse(text.str());
    } catch (const json::parse_error& e) {
        std::string why = e.what();
        const size_t bracket = why.find("] ");
        // The parser's messages open with a bracketed tag such as
        // "[json.exception.parse_error.101] "; only the text after it is kept.
        if (why.front() == '[' && bracket != std::string::npos) why = why.substr(bracket + 2);
        error = path + ": not JSON: " + why;
        return false;
    }
    Setting proto;
    proto.origin = path;
    if (doc.is_object()) {
        // This json type keeps object members sorted by name, so the settings come out in that
        // order and not in the file's.
        for (const auto& [name, value] : doc.items()) {
            Setting s = proto;
            if (!ToSetting(name, value, s, error)) return false;
            out.push_back(std::move(s));
        }
        return true;
    }
    if (doc.is_array()) {
        for (const json& entry : doc) {
            if (!entry.is_object() || !entry.contains("name") || !entry["name"].is_string()) {
                error = path + ": each entry of the list needs a \"name\"";
                return false;
            }
            // A "value" that is present wins even when null: the entry is then skipped and its
            // "default" is not consulted.
            const json& value = entry.contains("value") ? entry["value"] : entry.value("default", json());
            if (value.is_null()) continue;  // a group: nothing to set
            Setting s = proto;
            if (!ToSetting(entry["name"].get<std::string>(), value, s, error)) return false;
            out.push_back(std::move(s));
        }
        return true;
    }
    error = path + ": holds neither an object of \"name\": value nor a list of parameters";
    return false;
}

}  // namespace pleatwise_cli
