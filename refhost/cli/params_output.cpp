// About and parameter listings.
#include <cstdio>
#include <iostream>

#include "cli.h"
#include "common/param_table.h"

namespace pleatwise_cli {

using refhost::ParamInfo;

namespace {

std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += char(c);
                }
        }
    }
    return out + "\"";
}

// Limits of a parameter's value, both ends included. When present is false, min and max mean
// nothing: the JSON listing writes null for them and the table leaves the cell blank.
struct Range {
    bool present = false;
    long min = 0;
    long max = 0;
};

// The type decides which member of the union d.u may be read, so a new case must read the member
// that belongs to its type. Popup values count from 1: three choices give 1..3.
Range RangeOf(const PF_ParamDef& d) {
    switch (d.param_type) {
        case PF_Param_SLIDER:
            return {true, long(d.u.sd.valid_min), long(d.u.sd.valid_max)};
        case PF_Param_CHECKBOX:
            return {true, 0, 1};
        case PF_Param_POPUP:
            return {true, 1, long(d.u.pd.num_choices)};
        default:
            return {};
    }
}

// The default of a parameter, or its value when current, as JSON.
std::string JsonOf(const PF_ParamDef& d, bool current) {
    switch (d.param_type) {
        case PF_Param_SLIDER:
            return std::to_string(current ? d.u.sd.value : d.u.sd.dephault);
        case PF_Param_CHECKBOX:
            return std::to_string(current ? d.u.bd.value : d.u.bd.dephault);
        case PF_Param_POPUP:
            return std::to_string(current ? d.u.pd.value : d.u.pd.dephault);
        case PF_Param_COLOR: {
            const PF_Pixel& c = current ? d.u.cd.value : d.u.cd.dephault;
            // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
            // "literal" + std::string temporaries.
            std::string json = "[";
            // Alpha comes first, so an opaque red is written [255,255,0,0]. The text form in
            // DefaultText leaves alpha out.
            for (const int v : {c.alpha, c.red, c.green, c.blue}) {
                // The size is 1 while only the bracket is there, so the comma is skipped before
                // the first number.
                if (json.size() > 1) json += ',';
                json += std::to_string(v);
            }
            json += ']';
            return json;
        }
        // Groups and types without a case here still get a valid JSON token.
        default:
            return "null";
    }
}

std::string DefaultJson(const PF_ParamDef& d) {
    return JsonOf(d, false);
}

// The current value: as the default is written when constant, else the keys as --set
// takes them.
std::string ValueJson(const refhost::Host& host, int index, const refhost::TimeModel& time) {
    // A keyed parameter yields a JSON string even where its constant value would be a number or an
    // array, so a reader of "value" must accept both.
    if (!host.Keys(index).empty()) return JsonString(SettingText(host, index, time));
    return JsonOf(host.Value(index), true);
}

// Default as people read it in the table: on or off, a popup's number with its choice, a colour as
// #RRGGBB. Other types fall back to the JSON form.
std::string DefaultText(const ParamInfo& p) {
    const PF_ParamDef& d = p.def;
    switch (d.param_type) {
        case PF_Param_CHECKBOX:
            return d.u.bd.dephault ? "on" : "off";
        case PF_Param_POPUP: {
            const int i = d.u.pd.dephault;
            // i is tested against 1 before the cast to size_t, where a negative number would turn
            // into a huge one. Choice i sits at i - 1; a number outside the list shows as "?", for
            // example "7 (?)" with three choices.
            return std::to_string(i) + " (" +
                   (i >= 1 && size_t(i) <= p.choices.size() ? p.choices[size_t(i - 1)] : "?") + ")";
        }
        case PF_Param_COLOR: {
            char buf[32];
            std::snprintf(buf, sizeof buf, "#%02X%02X%02X", d.u.cd.dephault.red, d.u.cd.dephault.green,
                          d.u.cd.dephault.blue);
            return buf;
        }
        default:
            return DefaultJson(d);
    }
}

// Widens s with blanks and never cuts it: a longer text pushes the columns after it to the right.
// Width counts bytes, not characters.
std::string Pad(std::string s, size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

}  // namespace

void PrintError(const std::string& text) {
    std::cerr << "pleatwise: " << text << "\n";
}

// Turns both CR and CR LF into a single LF: "a\r\nb\rc" becomes "a\nb\nc". The LF of a pair is
// skipped so that it does not add an empty line; a lone LF is copied as it is.
std::string AboutForTerminal(const std::string& about) {
    std::string out;
    for (size_t i = 0; i < about.size(); ++i) {
        if (about[i] == '\r') {
            out += '\n';
            if (i + 1 < about.size() && about[i + 1] == '\n') ++i;
        } else {
            out += about[i];
        }
    }
    return out;
}

std::string ParamsJson(const refhost::Host& host, const refhost::TimeModel& time) {
    const auto& params = host.Params();
    std::string out = "[\n";
    // Listing starts at 1, since index 0 is the input layer in After Effects' numbering. The
    // printed index is the host's own, which ValueJson also takes.
    for (size_t i = 1; i < params.size(); ++i) {
        const ParamInfo& p = *params[i];
        const PF_ParamDef& d = p.def;
        const char* type = refhost::ParamTypeName(d.param_type);
        const Range r = RangeOf(d);
        out += "  {\"index\": " + std::to_string(i) + ", \"diskId\": " + std::to_string(d.uu.id) +
               ", \"name\": " + JsonString(p.name) + ", \"type\": " + JsonString(type ? type : "unknown") +
               ", \"min\": " + (r.present ? std::to_string(r.min) : "null") +
               ", \"max\": " + (r.present ? std::to_string(r.max) : "null") +
               ", \"default\": " + DefaultJson(d) + ", \"flags\": " + std::to_string(d.flags);
        if (d.param_type == PF_Param_POPUP) {
            out += ", \"choices\": [";
            for (size_t c = 0; c < p.choices.size(); ++c) out += (c ? ", " : "") + JsonString(p.choices[c]);
            out += "]";
        }
        out += ", \"value\": " + ValueJson(host, int(i), time);
        if (!p.explanation.empty()) out += ", \"explanation\": " + JsonString(p.explanation);
        // JSON allows no comma after the last element, so the final object closes without one.
        out += i + 1 < params.size() ? "},\n" : "}\n";
    }
    return out + "]\n";
}

std::string ParamsTable(const refhost::Host& host) {
    const auto& params = host.Params();
    std::string out =
        Pad("  #", 5) + Pad("disk", 6) + Pad("name", 32) + Pad("type", 10) + Pad("range", 14) + "default\n";
    // Number of groups open around the current row; each indents the name by two blanks.
    int depth = 0;
    for (size_t i = 1; i < params.size(); ++i) {
        const ParamInfo& p = *params[i];
        const PF_ParamDef& d = p.def;
        if (d.param_type == PF_Param_GROUP_END) {
            // An end without a start must not take depth below zero, as the cast to size_t would
            // then ask for an enormous indent. Group ends print no row, so the index column can
            // skip numbers.
            if (depth > 0) --depth;
            continue;
        }
        std::string name = std::string(size_t(depth) * 2, ' ') + p.name;
        char index[32];
        std::snprintf(index, sizeof index, "%3zu", i);
        std::string line = Pad(index, 5) + Pad(std::to_string(d.uu.id), 6);
        if (d.param_type == PF_Param_GROUP_START) {
            line += name + (d.flags & PF_ParamFlag_START_COLLAPSED ? "  (group, collapsed)" : "  (group)");
            // Raised only after the header's name was indented, so the header stands at the outer
            // level and its members one step in.
            ++depth;
        } else {
            const Range r = RangeOf(d);
            const char* type = refhost::ParamTypeName(d.param_type);
            // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) on
            // "literal" + std::string temporaries.
            std::string range;
            if (r.present) {
                range = std::to_string(r.min);
                range += "..";
                range += std::to_string(r.max);
            }
            line += Pad(name, 32);
            line += Pad(type ? type : "unknown", 10);
            line += Pad(range, 14);
            line += DefaultText(p);
            if (d.param_type == PF_Param_POPUP) {
                line += "   [";
                line += p.choiceText;
                line += ']';
            }
            if (!p.explanation.empty()) {
                line += '\n';
                // 11 is the width of the index and disk columns, 5 + 6, which puts the explanation
                // under the name column.
                line.append(11, ' ');
                line += p.explanation;
            }
        }
        out += line + "\n";
    }
    return out;
}

std::string ControlsHelp() {
    constexpr size_t kNameWidth = 22;
    constexpr size_t kLineWidth = 96;
    std::string out = "\nControls (--set \"NAME=VALUE\"; 'pleatwise params' gives ranges and defaults):\n";
    for (const ParamEntry& row : g_param_table) {
        if (row.explanation[0] == '\0') continue;  // groups
        std::string line = Pad("  " + std::string(row.name), kNameWidth);
        // With its two leading blanks a name of 21 characters makes 23, over the 22 of the column.
        // It then gets a line to itself and the explanation starts on the next.
        if (line.size() > kNameWidth) {
            out += line + "\n";
            line = std::string(kNameWidth, ' ');
        }
        // Word-wrapped under the explanation's first column.
        const std::string text = row.explanation;
        size_t at = 0;
        bool first = true;
        while (at < text.size()) {
            size_t end = text.find(' ', at);
            if (end == std::string::npos) end = text.size();
            const std::string word = text.substr(at, end - at);
            // The extra 1 is the blank before the word: on a line of 90 characters a word of five
            // fits at 96, one of six wraps. A word that comes first on its line is never wrapped,
            // so an overlong one runs past the limit instead of leaving an empty line before it.
            if (!first && line.size() + 1 + word.size() > kLineWidth) {
                out += line + "\n";
                line = std::string(kNameWidth, ' ');
                first = true;
            }
            line += (first ? "" : " ") + word;
            first = false;
            // Steps over the blank. After the last word, end is text.size(), so at passes the end
            // and the loop stops.
            at = end + 1;
        }
        out += line + "\n";
    }
    return out;
}

}  // namespace pleatwise_cli
