// The effect's controls from an MLT filter's properties: each control is the property of
// its UI name, in the control's own units. A slider may carry MLT keyframes
// ("0=70;24=120"), interpolated as MLT does and rounded to a whole step; checkboxes,
// popups and the colour take their text at the position (keyframes hold).
#pragma once

#include <framework/mlt.h>

#include <string>
#include <vector>

#include "host.h"

namespace pw_mlt {

// A problem with a property: key says which, so it is reported once.
struct Note {
    std::string key;
    std::string text;
};

// The effect's controls in declared order (group markers left out), as parameter indices.
std::vector<int> ControlIndices(const refhost::Host& host);

// Sets every control of host to its value at position (of length frames) from props; a
// control without a property, or whose property cannot be read, takes its default.
void ApplyControls(refhost::Host& host, mlt_properties props, int position, int length,
                   std::vector<Note>& notes);

}  // namespace pw_mlt
