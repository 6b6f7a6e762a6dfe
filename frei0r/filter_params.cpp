/*
 * Translates between the host's parameter definitions and what a frei0r tool sees. DescribeParams
 * walks the host's parameters and builds an entry for each kind frei0r can carry, with an
 * explanation made of range, default and the effect's own text. The Apply functions go the other
 * way: they edit the value inside a definition the caller passes in and report whether it was set,
 * clamped or refused. No state is kept here, and writing the definition back to the host is left
 * to the caller.
 */
#include "filter_params.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "slider_fraction.h"

namespace pw_frei0r {

namespace {

std::string Hex(const PF_Pixel& p) {
    // Eight bytes hold exactly "#", six digits and the terminator; each component is one byte and
    // so prints as two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", p.red, p.green, p.blue);
    return text;
}

// Three choices read "A, B or C", two read "A or B", and an empty list gives an empty string.
std::string ChoiceList(const std::vector<std::string>& choices) {
    std::string out;
    for (size_t i = 0; i < choices.size(); ++i) {
        if (i > 0) out += i + 1 == choices.size() ? " or " : ", ";
        out += choices[i];
    }
    return out;
}

// The control's range and default as the module declares them.
std::string Facts(const refhost::ParamInfo& p, const std::string& group) {
    const std::string where = group.empty() ? "" : " (" + group + ")";
    const PF_ParamDef& d = p.def;
    switch (d.param_type) {
        case PF_Param_SLIDER:
            return p.name + where + ", " + std::to_string(d.u.sd.valid_min) + " to " +
                   std::to_string(d.u.sd.valid_max) + ": " + refhost::SliderFractionText(d.u.sd);
        case PF_Param_CHECKBOX:
            return p.name + where + ", on or off, default " + (d.u.bd.dephault ? "on" : "off");
        case PF_Param_COLOR:
            return p.name + where + ", a colour, default " + Hex(d.u.cd.dephault);
        case PF_Param_POPUP: {
            const int n = int(p.choices.size());
            // The default counts from 1; one outside the list is printed as its number instead of
            // indexing choices.
            const int dflt = d.u.pd.dephault;
            return p.name + where + ": " + ChoiceList(p.choices) + " (or 1 to " + std::to_string(n) +
                   "), default " +
                   (dflt >= 1 && dflt <= n ? p.choices[size_t(dflt - 1)] : std::to_string(dflt));
        }
        // DescribeParams skips other types before asking for their facts.
        default:
            return p.name;
    }
}

// The facts, then what the control does, from the effect's table.
std::string Explain(const refhost::ParamInfo& p, const std::string& group) {
    std::string out = Facts(p, group);
    if (!p.explanation.empty()) {
        std::string what = p.explanation;
        // The cast matters because toupper is undefined for a negative char. The test above
        // guarantees a first character.
        what[0] = char(std::toupper(static_cast<unsigned char>(what[0])));
        out += ". " + what;
    }
    return out;
}

}  // namespace

// A position in the result is the frei0r index, and hostIndex leads back to the host. With host
// parameters 1 slider, 2 group start and 3 checkbox, the result is the rate at 0, the slider at 1
// (hostIndex 1) and the checkbox at 2 (hostIndex 3).
std::vector<FilterParam> DescribeParams(const refhost::Host& host) {
    std::vector<FilterParam> out;
    FilterParam rate;
    rate.name = "Frame Rate";
    rate.frei0rType = F0R_PARAM_STRING;
    rate.explanation =
        "Frame Rate, frames per second of the clip as text: \"25\", \"29.97\" or \"30000/1001\", 0.001 to "
        "1000, default \"25\"; the tool's time × this rate, rounded, is the frame the effect renders";
    out.push_back(rate);
    const auto& params = host.Params();
    std::string group;
    // Parameter 0 is the effect's input layer, which the tool supplies as frames.
    for (size_t i = 1; i < params.size(); ++i) {
        const refhost::ParamInfo& p = *params[i];
        FilterParam f;
        f.hostIndex = int(i);
        f.name = p.name;
        switch (p.def.param_type) {
            case PF_Param_GROUP_START:
                // The continue moves the loop on, so a marker adds no entry; its name goes into
                // the explanations of the controls that follow, until a group end or another
                // start.
                group = p.name;
                continue;
            case PF_Param_GROUP_END:
                group.clear();
                continue;
            case PF_Param_SLIDER:
                f.kind = ParamKind::kSlider;
                f.frei0rType = F0R_PARAM_DOUBLE;
                break;
            case PF_Param_CHECKBOX:
                f.kind = ParamKind::kCheckbox;
                f.frei0rType = F0R_PARAM_BOOL;
                break;
            case PF_Param_COLOR:
                f.kind = ParamKind::kColor;
                f.frei0rType = F0R_PARAM_COLOR;
                break;
            case PF_Param_POPUP:
                f.kind = ParamKind::kPopup;
                f.frei0rType = F0R_PARAM_STRING;
                break;
            default:
                continue;  // nothing a frei0r parameter could carry
        }
        f.explanation = Explain(p, group);
        out.push_back(std::move(f));
    }
    return out;
}

Applied ApplySlider(double value, PF_ParamDef& def) {
    switch (refhost::SliderFromFraction(def.u.sd, value, def.u.sd.value)) {
        case refhost::FractionApplied::kSet:
            return Applied::kSet;
        case refhost::FractionApplied::kClamped:
            return Applied::kClamped;
        case refhost::FractionApplied::kRefused:
            break;
    }
    return Applied::kRefused;
}

Applied ApplyCheckbox(double value, PF_ParamDef& def) {
    // NaN needs its own test, since the comparison below would be false for it and switch the box
    // off. Other values are not clamped: 7 is on and -1 is off.
    if (std::isnan(value)) return Applied::kRefused;
    def.u.bd.value = value >= 0.5 ? 1 : 0;
    return Applied::kSet;
}

Applied ApplyColor(const f0r_param_color_t& value, PF_ParamDef& def) {
    const float c[3] = {value.r, value.g, value.b};
    // The bytes are gathered here first, so a NaN in a later component leaves def unchanged.
    A_u_char bytes[3];
    Applied result = Applied::kSet;
    for (int i = 0; i < 3; ++i) {
        float v = c[i];
        if (std::isnan(v)) return Applied::kRefused;
        if (v < 0.0f || v > 1.0f) {
            v = v < 0.0f ? 0.0f : 1.0f;
            result = Applied::kClamped;
        }
        // After clamping, the result fits a byte: 0.5 gives 127.5, rounded to 128, and 1.2 gives
        // 255.
        bytes[i] = A_u_char(std::lround(double(v) * 255.0));
    }
    def.u.cd.value = PF_Pixel{255, bytes[0], bytes[1], bytes[2]};
    return result;
}

}  // namespace pw_frei0r
