// A slider's value as a fraction of its range, for tools whose numbers run from 0 to 1
// (frei0r's doubles): 0 is the slider's minimum, 1 its maximum, linear in between.
#pragma once

#include <string>

#include "pf_host.h"

namespace refhost {

// (value - min) / (max - min); 0 when the range holds a single value.
double SliderFraction(const PF_SliderDef& slider, A_long value);

// What a fraction came to.
enum class FractionApplied { kSet, kClamped, kRefused };

// min + (max - min) x fraction rounded to the nearest whole step (ties away from zero),
// into value; a fraction outside 0..1 is clamped to it first, and one that is not a
// number is refused (value untouched).
FractionApplied SliderFromFraction(const PF_SliderDef& slider, double fraction, A_long& value);

// The mapping in words: "25 + 275 × value, whole steps; default 0.1636 = 70".
std::string SliderFractionText(const PF_SliderDef& slider);

// A fraction written so that SliderFromFraction gives the value back exactly.
std::string FractionText(double fraction);

}  // namespace refhost
