/*
 * Converts a slider's value to its place between valid_min and valid_max and back, and words that
 * mapping for display. Both directions use the same span, so the fraction of a value in range,
 * printed by FractionText, leads SliderFromFraction back to the same whole step.
 */
#include "slider_fraction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace refhost {

double SliderFraction(const PF_SliderDef& slider, A_long value) {
    const double span = double(slider.valid_max) - double(slider.valid_min);
    if (span <= 0.0) return 0.0;
    return (double(value) - double(slider.valid_min)) / span;
}

FractionApplied SliderFromFraction(const PF_SliderDef& slider, double fraction, A_long& value) {
    // NaN fails both comparisons below, so it would reach lround unclamped.
    if (std::isnan(fraction)) return FractionApplied::kRefused;
    FractionApplied result = FractionApplied::kSet;
    if (fraction < 0.0 || fraction > 1.0) {
        fraction = fraction < 0.0 ? 0.0 : 1.0;
        result = FractionApplied::kClamped;
    }
    const double span = double(slider.valid_max) - double(slider.valid_min);
    // For a range of 25 to 300, 0.1636 gives 25 + 44.99 = 69.99, so 70.
    const long v = std::lround(double(slider.valid_min) + span * fraction);
    // The rounding cannot leave the range, but a range given backwards must not either.
    value = A_long(
        std::min<long>(std::max<long>(v, slider.valid_min), std::max(slider.valid_min, slider.valid_max)));
    return result;
}

std::string SliderFractionText(const PF_SliderDef& slider) {
    const long span = long(slider.valid_max) - long(slider.valid_min);
    char text[160];
    std::snprintf(text, sizeof text, "× value, whole steps; default %.4g = %ld",
                  SliderFraction(slider, slider.dephault), long(slider.dephault));
    const std::string scale = std::to_string(span) + " " + text;
    return slider.valid_min == 0 ? scale : std::to_string(slider.valid_min) + " + " + scale;
}

std::string FractionText(double fraction) {
    char text[40];
    // Ten digits are off by at most 5e-11, about 0.2 of a step over a full 32-bit range.
    std::snprintf(text, sizeof text, "%.10g", fraction);
    return text;
}

}  // namespace refhost
