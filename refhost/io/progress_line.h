// The text of the renderer's progress line, apart from the terminal handling.
#pragma once

#include <string>

namespace pwio {

// "[#####-----] 12/100 frames  3.4 fps  0:26 left"; total <= 0 leaves out the bar and
// the time left; rates and times show "--" until they can be known.
std::string FormatProgressLine(int done, int total, double seconds, int barWidth);

}  // namespace pwio
