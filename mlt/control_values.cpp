/*
 * Carries a filter's MLT properties over to the hosted effect's parameters for one frame position.
 * ControlIndices picks the parameters that hold a settable value. For each, ApplyControls starts
 * from the default, replaces it with the property of the same name if there is one, and hands the
 * result to the host. A problem adds a note and the loop goes on, so one bad property does not
 * stop the other controls.
 */
#include "control_values.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace pw_mlt {

namespace {

// Works on a copy, so the host's own definition is unchanged. Types without a case come back as
// they were.
PF_ParamDef DefaultOf(const refhost::ParamInfo& p) {
    PF_ParamDef v = p.def;
    switch (v.param_type) {
        case PF_Param_SLIDER:
            v.u.sd.value = v.u.sd.dephault;
            break;
        case PF_Param_CHECKBOX:
            v.u.bd.value = v.u.bd.dephault;
            break;
        case PF_Param_POPUP:
            v.u.pd.value = v.u.pd.dephault;
            break;
        case PF_Param_COLOR:
            v.u.cd.value = v.u.cd.dephault;
            break;
        default:
            break;
    }
    return v;
}

// The whole text must be one finite number: "12 " passes, while "12px", "inf" and a text with no
// digits do not.
bool IsNumber(const char* text) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    while (end != nullptr && (*end == ' ' || *end == '\t')) ++end;
    return end != text && end != nullptr && *end == '\0' && std::isfinite(v);
}

// MLT keyframes have '=' between a time and a value; a plain value has none.
bool IsAnimation(const char* text) {
    return std::strchr(text, '=') != nullptr;
}

}  // namespace

std::vector<int> ControlIndices(const refhost::Host& host) {
    std::vector<int> out;
    // Parameter 0 is the effect's input layer, not a control.
    for (size_t i = 1; i < host.Params().size(); ++i) {
        const PF_ParamType t = host.Params()[i]->def.param_type;
        if (t == PF_Param_SLIDER || t == PF_Param_CHECKBOX || t == PF_Param_POPUP || t == PF_Param_COLOR)
            out.push_back(int(i));
    }
    return out;
}

void ApplyControls(refhost::Host& host, mlt_properties props, int position, int length,
                   std::vector<Note>& notes) {
    std::string error;
    for (int index : ControlIndices(host)) {
        const refhost::ParamInfo& p = *host.Params()[size_t(index)];
        PF_ParamDef value = DefaultOf(p);
        const char* name = p.name.c_str();
        const char* text = mlt_properties_get(props, name);
        // A missing or empty property leaves the default in value.
        if (text != nullptr && *text != '\0') {
            const std::string quoted = "\"" + p.name + "\"";
            switch (p.def.param_type) {
                case PF_Param_SLIDER: {
                    // Keyframes skip the number test, which would refuse their '='; MLT parses
                    // them below.
                    if (!IsAnimation(text) && !IsNumber(text)) {
                        notes.push_back({p.name, quoted + " takes a number or MLT keyframes, not \"" +
                                                     std::string(text) + "\"; it keeps its default"});
                        break;
                    }
                    const double v = mlt_properties_anim_get_double(props, name, position, length);
                    const PF_SliderDef& s = p.def.u.sd;
                    const double clamped = std::fmin(std::fmax(v, double(s.valid_min)), double(s.valid_max));
                    // True when clamping changed the number: with a range of 0 to 100, 140 becomes
                    // 100 and is noted, while 99.6 passes silently and is rounded to 100 below.
                    if (!(clamped == v)) {
                        notes.push_back({p.name, quoted + " takes " + std::to_string(s.valid_min) + " to " +
                                                     std::to_string(s.valid_max) +
                                                     "; values outside are clamped"});
                    }
                    value.u.sd.value =
                        A_long(std::lround(std::isnan(clamped) ? double(s.dephault) : clamped));
                    break;
                }
                case PF_Param_CHECKBOX:
                case PF_Param_POPUP: {
                    const char* at =
                        IsAnimation(text) ? mlt_properties_anim_get(props, name, position, length) : text;
                    // The host interprets the text, and the outcome is read back so that SetValue
                    // below stores it again instead of overwriting it with the default.
                    if (at != nullptr && host.SetParam(p.name, at, error)) {
                        value = host.Value(index);
                    } else {
                        notes.push_back({p.name, error + "; it keeps its default"});
                    }
                    break;
                }
                case PF_Param_COLOR: {
                    const mlt_color c = mlt_properties_anim_get_color(props, name, position, length);
                    // Alpha is fixed at opaque; the alpha of the MLT colour is not used.
                    value.u.cd.value = PF_Pixel{255, c.r, c.g, c.b};
                    break;
                }
                default:
                    break;
            }
        }
        // Runs even for controls without a property, so one whose property was cleared returns to
        // its default instead of keeping the last frame's value.
        if (!host.SetValue(index, value, error)) notes.push_back({p.name, error});
    }
}

}  // namespace pw_mlt
