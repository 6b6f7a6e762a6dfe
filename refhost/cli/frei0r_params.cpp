// pleatwise frei0r-params: the frei0r filter's settings for the same values as the
// renderer's --set, written as its tools take them. frei0r numbers run from 0 to 1, so a
// slider is written as the fraction of its range (see slider_fraction.h).
#include <cstdio>
#include <iostream>

#include "cli.h"
#include "slider_fraction.h"

namespace pleatwise_cli {

namespace {

std::string Components(const PF_Pixel& c) {
    return refhost::FractionText(c.red / 255.0) + "/" + refhost::FractionText(c.green / 255.0) + "/" +
           refhost::FractionText(c.blue / 255.0);
}

std::string Hex(const PF_Pixel& c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", c.red, c.green, c.blue);
    return text;
}

// A value as the tool reads it: ffmpeg's y/n and r/g/b, or MLT's 1/0 and #RRGGBB.
std::string ToolValue(const refhost::ParamInfo& info, const PF_ParamDef& v, bool mlt) {
    switch (info.def.param_type) {
        case PF_Param_SLIDER:
            return refhost::FractionText(refhost::SliderFraction(info.def.u.sd, v.u.sd.value));
        case PF_Param_CHECKBOX:
            return v.u.bd.value ? (mlt ? "1" : "y") : (mlt ? "0" : "n");
        case PF_Param_COLOR:
            return mlt ? Hex(v.u.cd.value) : Components(v.u.cd.value);
        case PF_Param_POPUP:
            return info.choices.at(size_t(v.u.pd.value - 1));
        default:
            return {};
    }
}

// One shell word: quoted unless it is plain.
std::string ShellWord(const std::string& s) {
    if (s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789=._/#+-") ==
        std::string::npos)
        return s;
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool IsControl(const refhost::ParamInfo& p) {
    const PF_ParamType t = p.def.param_type;
    return t == PF_Param_SLIDER || t == PF_Param_CHECKBOX || t == PF_Param_COLOR || t == PF_Param_POPUP;
}

}  // namespace

int RunFrei0rParams(refhost::Host& host, const Frei0rParamsArgs& args) {
    refhost::TimeModel rate;
    std::string error;
    if (!refhost::ParseFrameRate(args.fps, rate, error)) {
        PrintError("--fps: " + error);
        return kExitUsage;
    }
    std::vector<bool> given(host.Params().size(), false);
    for (const Setting& s : args.settings) {
        // The tools' values are constant, so this takes one value, not keys.
        if (s.keys.size() != 1 || !s.keys.front().at.empty()) {
            PrintError("frei0r-params takes constant values, not the keys of \"" + s.name + "\"");
            return kExitUsage;
        }
        if (!ApplySettings(host, {s}, rate, error)) {
            PrintError(error);
            return kExitUsage;
        }
        given[size_t(host.FindParam(s.name))] = true;
    }
    // Frame Rate is the filter's position 0, then the controls in their declared order.
    std::string out = args.mlt ? ShellWord("Frame Rate=" + args.fps) : args.fps;
    for (size_t i = 1; i < host.Params().size(); ++i) {
        const refhost::ParamInfo& p = *host.Params()[i];
        if (!IsControl(p)) continue;
        const std::string v = ToolValue(p, host.Value(int(i)), args.mlt);
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
        // "literal" + std::string temporaries.
        if (!args.mlt) {
            out += '|';
            out += v;
        } else if (given[i]) {
            std::string setting = p.name;
            setting += '=';
            setting += v;
            out += ' ';
            out += ShellWord(setting);
        }
    }
    std::cout << out << "\n";
    return kExitOk;
}

}  // namespace pleatwise_cli
