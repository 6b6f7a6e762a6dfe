// One instance of the MLT filter "pleatwise": hosts the Pleatwise module through the
// reference host and renders each frame MLT asks for. When the effect checks out its
// layer at an earlier time (Posterize), that frame is fetched from a producer of the
// filter's own for the same clip, so frames come out the same whatever order, thread or
// starting point MLT renders them in.
#pragma once

#include <framework/mlt.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "control_values.h"
#include "frame_render.h"
#include "host.h"

namespace pw_mlt {

class PleatwiseFilter {
public:
    // Null with error when the module cannot be loaded.
    static std::unique_ptr<PleatwiseFilter> Create(std::string& error);
    ~PleatwiseFilter();

    // Renders frame into image (straight RGBA, width x height, as MLT got it from upstream);
    // a frame that does not render is left as it came. position is the frame's position
    // within the filter, which is the effect's layer time.
    void Render(mlt_filter filter, mlt_frame frame, uint8_t* image, int width, int height);

    const refhost::Host& Host() const { return host_; }

private:
    PleatwiseFilter() = default;
    // The clip's frame at position `source` of the producer the frame came from.
    bool FetchSource(mlt_frame frame, mlt_position source, refhost::HostWorld& world, std::string& error);
    void NoteOnce(const std::string& key, const std::string& text) { notes_.Note(key, text); }

    refhost::Host host_;
    std::mutex mutex_;               // one frame at a time: the host's values are the frame's
    mlt_producer source_ = nullptr;  // our own producer of the clip, made on first need
    std::string sourceResource_;
    std::vector<uint8_t> fetched_;  // the last frame fetched, as straight RGBA
    mlt_position fetchedAt_ = -1;
    int fetchedWidth_ = 0, fetchedHeight_ = 0;
    pw_frei0r::OnceNotes notes_{"MLT"};
};

// "<module>/Pleatwise.so" beside the MLT module, or PLEATWISE_MODULE.
std::string ModulePath(std::string& error);

}  // namespace pw_mlt
