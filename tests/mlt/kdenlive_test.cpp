// The Kdenlive effect description written at build time: one parameter per control of the
// module, in its order, named, ranged and typed as declared, so Kdenlive's controls set
// exactly the filter's properties.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "host.h"
#include "tool_runs.h"

namespace {

#ifdef KDENLIVE_EFFECT_PATH

// The space in front of the name keeps a short name from matching the tail of a longer one. A
// missing attribute gives "(none)", which differs from one that is present but empty. The name
// goes into the pattern unescaped, so it must hold no regex characters.
std::string Attribute(const std::string& element, const std::string& name) {
    std::smatch m;
    const std::regex re(" " + name + "=\"([^\"]*)\"");
    return std::regex_search(element, m, re) ? m[1].str() : std::string("(none)");
}

// Copied forward rather than replaced in place: GCC 12 at -O3 warns falsely
// (-Wrestrict) on std::string::replace with a literal.
std::string Unescaped(const std::string& s) {
    // Handles the ampersand entity alone. In "A &amp; B" the entity is found at 2, "A " and '&'
    // are appended, and the search goes on from 7, just past its five characters. Text already
    // produced is not searched again, so "&amp;amp;" becomes "&amp;".
    std::string out;
    size_t from = 0;
    for (size_t at = s.find("&amp;"); at != std::string::npos; at = s.find("&amp;", from)) {
        out.append(s, from, at - from);
        out += '&';
        from = at + 5;
    }
    out.append(s, from, std::string::npos);
    return out;
}

TEST(KdenliveEffect, DescribesEveryControlAsDeclared) {
    const std::vector<uint8_t> bytes = frei0r_test::ReadFile(KDENLIVE_EFFECT_PATH);
    const std::string xml(bytes.begin(), bytes.end());
    ASSERT_NE(xml.find("<effect tag=\"pleatwise\" id=\"pleatwise\">"), std::string::npos)
        << xml.substr(0, 300);

    // The expected values come from the module itself, loaded in the host, so a changed control
    // shows up as a difference from the written XML.
    refhost::Host host;
    refhost::HostOptions options;
    options.modulePath = PLEATWISE_MODULE_PATH;
    options.threads = 1;
    std::string error;
    ASSERT_TRUE(host.Load(options, error)) << error;

    std::vector<std::string> elements;
    // Matches opening tags up to the first '>', in document order. That order matters, because
    // elements are paired with controls by position.
    const std::regex param("<parameter [^>]*>");
    for (std::sregex_iterator it(xml.begin(), xml.end(), param), end; it != end; ++it)
        elements.push_back(it->str());

    size_t n = 0;
    // Starts at 1 because parameter 0 of an effect is its input layer, not a control.
    for (size_t i = 1; i < host.Params().size(); ++i) {
        const refhost::ParamInfo& p = *host.Params()[i];
        const PF_ParamDef& d = p.def;
        // Group markers have no element in the XML, so they are passed over without advancing n.
        if (d.param_type == PF_Param_GROUP_START || d.param_type == PF_Param_GROUP_END) continue;
        // Must be fatal: the next line indexes elements with n.
        ASSERT_LT(n, elements.size()) << "no parameter for " << p.name;
        const std::string& e = elements[n++];
        EXPECT_EQ(Unescaped(Attribute(e, "name")), p.name);
        switch (d.param_type) {
            case PF_Param_SLIDER:
                EXPECT_EQ(Attribute(e, "type"), "animated") << p.name;
                EXPECT_EQ(Attribute(e, "min"), std::to_string(d.u.sd.valid_min)) << p.name;
                EXPECT_EQ(Attribute(e, "max"), std::to_string(d.u.sd.valid_max)) << p.name;
                EXPECT_EQ(Attribute(e, "default"), std::to_string(d.u.sd.dephault)) << p.name;
                EXPECT_EQ(Attribute(e, "factor"), "1") << p.name;
                break;
            case PF_Param_CHECKBOX:
                EXPECT_EQ(Attribute(e, "type"), "bool") << p.name;
                EXPECT_EQ(Attribute(e, "default"), d.u.bd.dephault ? "1" : "0") << p.name;
                break;
            case PF_Param_POPUP: {
                EXPECT_EQ(Attribute(e, "type"), "list") << p.name;
                std::string choices;
                // Joins the choices with semicolons and puts none before the first, so A, B and C
                // become "A;B;C".
                for (const std::string& c : p.choices) choices += (choices.empty() ? "" : ";") + c;
                EXPECT_EQ(Unescaped(Attribute(e, "paramlist")), choices) << p.name;
                // The popup's default counts from 1 while the vector counts from 0, so a default
                // of 1 is choices[0]. The XML is expected to give the default as the choice's
                // text, not its number.
                EXPECT_EQ(Unescaped(Attribute(e, "default")), p.choices.at(size_t(d.u.pd.dephault - 1)));
                break;
            }
            case PF_Param_COLOR:
                EXPECT_EQ(Attribute(e, "type"), "color") << p.name;
                // This expectation is fixed and not read from the declaration, so a colour control
                // with another default needs a change here.
                EXPECT_EQ(Attribute(e, "default"), "0x00ff00ff") << p.name;
                break;
            default:
                ADD_FAILURE() << p.name << " has a type Kdenlive is not given";
        }
    }
    // Pins the number of controls, so adding or removing one means changing this figure. The next
    // check catches surplus elements, which the loop would not visit.
    EXPECT_EQ(n, 49u);
    EXPECT_EQ(elements.size(), n) << "parameters the module does not declare";
}

#endif

}  // namespace
