// pleatwise-kdenlive-effect MODULE OUTPUT: writes the effect description Kdenlive lists
// the MLT filter "pleatwise" by, from the controls the module declares at parameter
// setup: each control by its name, kind, range and default, in the effect's order, with
// its group and what it does (the effect's parameter table, as the host learns it) in
// its comment; sliders animated (keyframable), popups as lists, the key colour as a colour.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "host.h"

namespace {

// Makes text fit for both element content and double-quoted attributes; an apostrophe passes
// unchanged, so the result must not go inside single quotes. It must be applied once per text, or
// the "&" of an entity is escaped again.
std::string Xml(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\r':
            case '\n':
                // A run of line breaks becomes one space, and breaks at the very start are
                // dropped: in "a\r\n\r\nb" the first break adds the space, the other three find it
                // there, and the result is "a b".
                if (!out.empty() && out.back() != ' ') out += ' ';
                break;
            default:
                out += c;
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The separator goes before each item but the first, so an empty list gives an empty string and
// {"A", "B"} with ';' gives "A;B". Callers escape after joining, which lets the reader decode the
// entities before it splits the list.
std::string Joined(const std::vector<std::string>& items, char sep) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? std::string(1, sep) : "") + items[i];
    return out;
}

// Takes group as plain text and escapes it here; an empty group leaves the comment without a
// prefix. A kind with no case below gives an empty string, which main can append without effect.
std::string Parameter(const refhost::ParamInfo& p, const std::string& group) {
    const PF_ParamDef& d = p.def;
    const std::string name = Xml(p.name);
    const std::string where = group.empty() ? "" : Xml(group) + ": ";
    std::string head, body, comment;
    switch (d.param_type) {
        case PF_Param_SLIDER:
            head = "type=\"animated\" name=\"" + name + "\" default=\"" + std::to_string(d.u.sd.dephault) +
                   "\" min=\"" + std::to_string(d.u.sd.valid_min) + "\" max=\"" +
                   std::to_string(d.u.sd.valid_max) + "\" factor=\"1\" decimals=\"0\"";
            comment = std::to_string(d.u.sd.valid_min) + " to " + std::to_string(d.u.sd.valid_max) +
                      " in whole steps, default " + std::to_string(d.u.sd.dephault);
            break;
        case PF_Param_CHECKBOX:
            head = "type=\"bool\" name=\"" + name + "\" default=\"" + (d.u.bd.dephault ? "1" : "0") + "\"";
            comment = std::string("on or off, default ") + (d.u.bd.dephault ? "on" : "off");
            break;
        case PF_Param_POPUP: {
            // The host counts popup choices from 1 and the vector from 0, so a default of 2 reads
            // choices[1]. A default outside the list makes at() throw instead of writing a wrong
            // name.
            const std::string dflt = p.choices.at(size_t(d.u.pd.dephault - 1));
            // The default is written as the choice's text, escaped just as in paramlist, so that
            // the two match.
            head = "type=\"list\" name=\"" + name + "\" default=\"" + Xml(dflt) + "\" paramlist=\"" +
                   Xml(Joined(p.choices, ';')) + "\"";
            // The display names are separated by commas, where paramlist uses semicolons.
            body = "        <paramlistdisplay>" + Xml(Joined(p.choices, ',')) + "</paramlistdisplay>\n";
            comment = "default " + dflt;
            break;
        }
        case PF_Param_COLOR: {
            char hex[16];
            // The colour is red, green, blue and then a fixed opaque alpha: pure green gives
            // "0x00ff00ff", ten characters and the terminator.
            std::snprintf(hex, sizeof hex, "0x%02x%02x%02xff", d.u.cd.dephault.red, d.u.cd.dephault.green,
                          d.u.cd.dephault.blue);
            head = "type=\"color\" name=\"" + name + "\" default=\"" + hex + "\" alpha=\"0\"";
            char text[8];
            // "#RRGGBB" is seven characters, so with its terminator it fills text exactly.
            std::snprintf(text, sizeof text, "#%02X%02X%02X", d.u.cd.dephault.red, d.u.cd.dephault.green,
                          d.u.cd.dephault.blue);
            comment = std::string("default ") + text;
            break;
        }
        default:
            return {};
    }
    // What the control does, from the effect's parameter table, then its range and default.
    const std::string what = p.explanation.empty() ? comment : p.explanation + "; " + comment;
    // where and name are already escaped, so only the remaining text goes through Xml here.
    return "    <parameter " + head + ">\n" + body + "        <name>" + name + "</name>\n        <comment>" +
           where + Xml(what) + "</comment>\n    </parameter>\n";
}

}  // namespace

// Exits with 2 for wrong usage, 1 when the module does not load or the output cannot be written,
// and 0 once the file is flushed.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: pleatwise-kdenlive-effect MODULE OUTPUT\n";
        return 2;
    }
    refhost::HostOptions options;
    options.modulePath = argv[1];
    // Only the declared parameters and texts are read and nothing is rendered, so one thread is
    // enough.
    options.threads = 1;
    refhost::Host host;
    std::string error;
    if (!host.Load(options, error)) {
        std::cerr << "pleatwise-kdenlive-effect: " << error << "\n";
        return 1;
    }
    std::string xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE kpartgui>\n<effect tag=\"pleatwise\" id=\"pleatwise\">\n"
        "    <name>" +
        Xml(host.Pipl().name.value_or("Pleatwise")) + "</name>\n    <description>" + Xml(host.AboutText()) +
        "</description>\n    <author>KAVO</author>\n";
    std::string group;
    // Parameter 0 is skipped because After Effects numbers the input layer as 0; the controls
    // start at 1.
    for (size_t i = 1; i < host.Params().size(); ++i) {
        const refhost::ParamInfo& p = *host.Params()[i];
        if (p.def.param_type == PF_Param_GROUP_START) {
            group = p.name;
        } else if (p.def.param_type == PF_Param_GROUP_END) {
            group.clear();
        } else {
            xml += Parameter(p, group);
        }
    }
    xml += "</effect>\n";
    std::ofstream out(argv[2], std::ios::binary);
    out << xml;
    // A failed open leaves the stream in a failed state too, so this single test covers opening,
    // writing and flushing.
    if (!out.flush()) {
        std::cerr << "pleatwise-kdenlive-effect: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
