// Built-in input layers, one per kind of media the effect handles, generated on the fly
// and deterministic: the same kind, size and frame give the same pixels.
#pragma once

#include <string>

#include "io/frame_io.h"

namespace pwio {

enum class DemoKind { Standard, GreenScreen, AlphaChannel, Text };

constexpr int kDemoDefaultWidth = 1920;
constexpr int kDemoDefaultHeight = 1080;
constexpr int kDemoMaxSide = 16384;

// Reads "standard", "greenscreen", "alpha" or "text", optionally followed by
// "@WIDTHxHEIGHT" (1..16384 each); false with error otherwise.
bool ParseDemoLayerName(const std::string& request, DemoKind& kind, int& width, int& height,
                        std::string& error);

// Standard: an opaque test card (colour bars, hue and grey ramps, grid, circle).
// GreenScreen: an opaque figure before a green backdrop, soft edged, with green spill.
// AlphaChannel: a cut-out flower with a soft edge, a see-through centre and a shadow.
// Text: "PLEATWISE" in white and a frame counter in amber on transparency.
// The subject moves a little with frame so that time can be seen.
Image MakeDemoFrame(DemoKind kind, int width, int height, int frame);

}  // namespace pwio
