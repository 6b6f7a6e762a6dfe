/*
 * Checks frame sizes, runs one smart 8-bit render through the host and prints each kind of note
 * once.
 */
#include "frame_render.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "frame_pixels.h"
#include "world.h"

namespace pw_frei0r {

std::string FrameSizeError(long long width, long long height) {
    // Both limits are inclusive, and zero or negative sides are refused.
    if (width >= 1 && height >= 1 && width <= refhost::kMaxWorldSide && height <= refhost::kMaxWorldSide)
        return std::string();
    return "a frame of " + std::to_string(width) + "x" + std::to_string(height) +
           " is outside the host's 1 to " + std::to_string(refhost::kMaxWorldSide) + " pixels a side";
}

bool RenderFrame(refhost::Host& host, const refhost::TimeModel& time, long long frame, int width, int height,
                 refhost::LayerProvider layer, uint8_t* rgba, std::string& error) {
    refhost::RenderRequest request;
    request.path = refhost::RenderPath::kSmart;
    request.depth = 8;
    request.frame = frame;
    request.time = time;
    request.width = width;
    request.height = height;
    request.layer = std::move(layer);
    const refhost::RenderResult result = host.Render(request);
    if (!result.ok()) {
        error = result.error;
        return false;
    }
    // Output is written only after the render succeeded, which lets callers fall back on what rgba
    // held before.
    WorldToStraight(*result.output, rgba);
    return true;
}

void OnceNotes::Note(const std::string& key, const std::string& text) {
    // The key decides, not the text, so later notes under a known key are dropped even if they
    // name another frame. Keys last as long as this object.
    if (std::find(noted_.begin(), noted_.end(), key) != noted_.end()) return;
    noted_.push_back(key);
    std::fprintf(stderr, "pleatwise (%s): %s\n", who_.c_str(), text.c_str());
}

}  // namespace pw_frei0r
