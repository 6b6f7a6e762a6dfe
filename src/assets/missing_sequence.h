// What a frame shows when its paper sequence did not load: the one pixel choice that differs
// between the platforms. Each platform's lookup file defines it.
#pragma once

// True when the untouched layer passes through (Windows, Linux): a broken install still shows
// the footage. False when the pixel is transparent black (macOS).
bool MissingSequenceShowsLayer();
