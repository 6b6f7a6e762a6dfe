// Parameter values from text, as the renderer's --set takes them.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "host_internal.h"

namespace refhost {

namespace {

// The lambda takes unsigned char because tolower is undefined for negative values, which bytes
// above 127 can be as plain char.
std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

// The whole text must be the number: "12x" stops early and fails, as do spaces and values too big
// for long long. The plus sign is removed first because from_chars doesn't accept one.
bool ParseLong(std::string_view s, long long& v) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Writes only the value field that belongs to param's type, leaving the rest of the record, its
// param_type included, to the caller. On failure value is unchanged and error says what would have
// been accepted.
bool ParseParamValue(const ParamInfo& param, std::string_view text, PF_ParamDef& value, std::string& error) {
    const std::string quoted = "\"" + param.name + "\"";
    switch (param.def.param_type) {
        case PF_Param_SLIDER: {
            const PF_SliderDef& s = param.def.u.sd;
            long long v = 0;
            // The limits are tested on the wide number, before it is narrowed to A_long.
            if (!ParseLong(text, v) || v < s.valid_min || v > s.valid_max) {
                error = quoted + " takes a whole number from " + std::to_string(s.valid_min) + " to " +
                        std::to_string(s.valid_max) + ", not \"" + std::string(text) + "\"";
                return false;
            }
            value.u.sd.value = A_long(v);
            return true;
        }
        case PF_Param_CHECKBOX: {
            const std::string t = Lower(text);
            if (t == "on" || t == "true" || t == "1") {
                value.u.bd.value = 1;
            } else if (t == "off" || t == "false" || t == "0") {
                value.u.bd.value = 0;
            } else {
                error = quoted + " takes on, off, true, false, 1 or 0, not \"" + std::string(text) + "\"";
                return false;
            }
            return true;
        }
        case PF_Param_POPUP: {
            // Names are tried before numbers, ignoring case, and the first match wins. With
            // choices "2" and "4", the text "2" picks the first by name, not the second by
            // position.
            for (size_t i = 0; i < param.choices.size(); ++i) {
                if (Lower(param.choices[i]) == Lower(text)) {
                    // Popup values count from 1, so index 0 is stored as 1.
                    value.u.pd.value = A_long(i + 1);
                    return true;
                }
            }
            long long v = 0;
            if (ParseLong(text, v) && v >= 1 && v <= (long long)param.choices.size()) {
                value.u.pd.value = A_long(v);
                return true;
            }
            error = quoted + " takes one of \"" + param.choiceText + "\" or a number from 1 to " +
                    std::to_string(param.choices.size()) + ", not \"" + std::string(text) + "\"";
            return false;
        }
        case PF_Param_COLOR: {
            int digits[6] = {};
            // The length is tested before any character is read, and the loop stops at the first
            // bad digit, so a -1 from HexDigit never reaches the sums below.
            bool good = text.size() == 7 && text[0] == '#';
            for (size_t i = 0; good && i < 6; ++i) {
                digits[i] = HexDigit(text[i + 1]);
                good = digits[i] >= 0;
            }
            if (!good) {
                error = quoted + " takes a colour as #RRGGBB, not \"" + std::string(text) + "\"";
                return false;
            }
            // The text carries no alpha, so the colour is made opaque. Each pair of digits is one
            // byte: 1A is 1 * 16 + 10 = 26.
            value.u.cd.value.alpha = 255;
            value.u.cd.value.red = A_u_char(digits[0] * 16 + digits[1]);
            value.u.cd.value.green = A_u_char(digits[2] * 16 + digits[3]);
            value.u.cd.value.blue = A_u_char(digits[4] * 16 + digits[5]);
            return true;
        }
        default:
            error = quoted + " is a group or layer, which has no value to set";
            return false;
    }
}

}  // namespace refhost
