// The filter's parameters: every control the effect declared at parameter setup, group
// markers left out, plus the frame rate that turns the tool's time into frames.
#pragma once

#include <string>
#include <vector>

#include "host.h"

extern "C" {
#include <frei0r.h>
}

namespace pw_frei0r {

enum class ParamKind { kFrameRate, kSlider, kCheckbox, kColor, kPopup };

struct FilterParam {
    ParamKind kind = ParamKind::kFrameRate;
    int frei0rType = F0R_PARAM_DOUBLE;
    int hostIndex = -1;  // the effect's parameter index; -1 for the frame rate
    std::string name;
    std::string explanation;
};

// As refhost::ParseFrameRate reads it.
constexpr const char* kDefaultFrameRate = "25";

// "Frame Rate" first, then the effect's controls in their declared order, described from
// the definitions the host keeps.
std::vector<FilterParam> DescribeParams(const refhost::Host& host);

// What a set value came to.
enum class Applied { kSet, kClamped, kRefused };

// A slider takes frei0r's 0..1 and maps it linearly onto its valid range, rounded to a
// whole step; a value outside 0..1 is clamped, one that is not a number refused.
Applied ApplySlider(double value, PF_ParamDef& def);
// On from 0.5 up, as frei0r defines its booleans.
Applied ApplyCheckbox(double value, PF_ParamDef& def);
// Components 0..1, clamped; full alpha.
Applied ApplyColor(const f0r_param_color_t& value, PF_ParamDef& def);

}  // namespace pw_frei0r
