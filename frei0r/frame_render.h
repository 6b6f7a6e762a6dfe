// One frame of a tool's clip through the host, as the frei0r and the MLT filter both render
// it: frames of the sizes the host takes, straight RGBA in and out, the effect's smart
// render at 8 bits; and the notes a filter writes on stderr once per cause.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host.h"

namespace pw_frei0r {

// Empty when the host takes frames of width x height; otherwise why not.
std::string FrameSizeError(long long width, long long height);

// Renders frame `frame` at `time` of width x height, the layer coming from `layer`, and
// writes the result into rgba (straight RGBA, rows packed). False with error when the frame
// does not render; rgba is then untouched.
bool RenderFrame(refhost::Host& host, const refhost::TimeModel& time, long long frame, int width, int height,
                 refhost::LayerProvider layer, uint8_t* rgba, std::string& error);

// Notes on stderr, "pleatwise (<who>): <text>", each key's first only: a filter meets the
// same cause on every frame.
class OnceNotes {
public:
    explicit OnceNotes(std::string who) : who_(std::move(who)) {}
    void Note(const std::string& key, const std::string& text);

private:
    std::string who_;
    std::vector<std::string> noted_;
};

}  // namespace pw_frei0r
