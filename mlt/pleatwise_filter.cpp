/*
 * Renders MLT frames in place through the hosted effect and supplies the source frames the effect
 * asks for. Create loads the module; each Render then takes the mutex, sets the frame rate and
 * controls for its frame, and gives RenderFrame a callback for layer pixels. The callback answers
 * the current frame from the image itself and turns to FetchSource for another one. FetchSource
 * keeps a producer and the last decoded frame between calls, which is sound only while Render
 * holds the mutex. Failures in Render are noted under a key, and the frame passes through.
 */
#include "pleatwise_filter.h"

#include <cstring>

#include "frame_pixels.h"
#include "module_path.h"

namespace pw_mlt {

std::string ModulePath(std::string& error) {
    return pw_frei0r::FindModule(error);
}

std::unique_ptr<PleatwiseFilter> PleatwiseFilter::Create(std::string& error) {
    const std::string path = ModulePath(error);
    if (path.empty()) return nullptr;
    // The constructor is private, so std::make_unique could not call it. If loading fails, the
    // unique_ptr destroys the filter, whose source_ is still null.
    std::unique_ptr<PleatwiseFilter> f(new PleatwiseFilter);
    refhost::HostOptions options;
    options.modulePath = path;
    if (!f->host_.Load(options, error)) return nullptr;
    return f;
}

PleatwiseFilter::~PleatwiseFilter() {
    if (source_ != nullptr) mlt_producer_close(source_);
}

// Fills world with the frame at source, at world's own size, or returns false with error set. The
// caller must hold mutex_, since the producer and the stored frame are shared by all calls.
bool PleatwiseFilter::FetchSource(mlt_frame frame, mlt_position source, refhost::HostWorld& world,
                                  std::string& error) {
    const int w = world.Width(), h = world.Height();
    // A repeated request for the same position and size skips the seek and the decoding: if frames
    // 11 to 14 all show frame 10, it is decoded for the first and reused for the others.
    if (fetchedAt_ != source || fetchedWidth_ != w || fetchedHeight_ != h) {
        if (source_ == nullptr) {
            // A producer of our own: the clip's is busy with the frames MLT is reading
            // ahead, and it carries this filter, which must not run on the frames fetched.
            mlt_producer clip = mlt_producer_cut_parent(mlt_frame_get_original_producer(frame));
            if (clip == nullptr) {
                error = "the frame comes from no producer to fetch an earlier frame from";
                return false;
            }
            mlt_properties props = MLT_PRODUCER_PROPERTIES(clip);
            const char* resource = mlt_properties_get(props, "resource");
            const char* service = mlt_properties_get(props, "mlt_service");
            mlt_profile profile = mlt_service_profile(MLT_PRODUCER_SERVICE(clip));
            if (resource == nullptr || service == nullptr) {
                error = "the clip's producer names no resource to open again";
                return false;
            }
            // Kdenlive's timeline clips are "avformat-novalidate", which skips probing the
            // file when it opens; opened so, the first seek lands on the first frame. Our
            // producer is opened fully.
            const std::string kind = std::strncmp(service, "avformat", 8) == 0 ? "avformat" : service;
            source_ = mlt_factory_producer(profile, kind.c_str(), resource);
            if (source_ == nullptr) {
                error = std::string("cannot open ") + resource + " with " + service + " again";
                return false;
            }
            // Kept as a copy because later calls skip this block and still need the name for their
            // messages.
            sourceResource_ = resource;
        }
        mlt_producer_seek(source_, source);
        mlt_frame fetched = nullptr;
        if (mlt_service_get_frame(MLT_PRODUCER_SERVICE(source_), &fetched, 0) != 0 || fetched == nullptr) {
            error = "no frame " + std::to_string(source) + " from " + sourceResource_;
            return false;
        }
        uint8_t* image = nullptr;
        mlt_image_format format = mlt_image_rgba;
        // The wanted size goes in and the delivered size comes back through the same variables, so
        // both must be compared with w and h before the buffer is read.
        int fw = w, fh = h;
        const int failed = mlt_frame_get_image(fetched, &image, &format, &fw, &fh, 0);
        const bool good = failed == 0 && image != nullptr && format == mlt_image_rgba && fw == w && fh == h;
        // The pixels belong to the fetched frame and have to be copied before it is closed. The
        // size is computed in size_t so that a large frame does not overflow int.
        if (good) fetched_.assign(image, image + size_t(w) * size_t(h) * 4u);
        mlt_frame_close(fetched);
        if (!good) {
            error = "frame " + std::to_string(source) + " of " + sourceResource_ + " came as " +
                    std::to_string(fw) + "x" + std::to_string(fh) + " " + mlt_image_format_name(format) +
                    ", not " + std::to_string(w) + "x" + std::to_string(h) + " rgba";
            // Marks the stored frame as unusable. Render refuses negative positions, so -1 never
            // matches a request.
            fetchedAt_ = -1;
            return false;
        }
        fetchedAt_ = source;
        fetchedWidth_ = w;
        fetchedHeight_ = h;
    }
    pw_frei0r::StraightToWorld(fetched_.data(), world);
    return true;
}

void PleatwiseFilter::Render(mlt_filter filter, mlt_frame frame, uint8_t* image, int width, int height) {
    // Held for the whole render: the control values in host_ must stay those of this frame until
    // RenderFrame returns, and FetchSource relies on it too.
    std::lock_guard<std::mutex> lock(mutex_);
    if (const std::string size = pw_frei0r::FrameSizeError(width, height); !size.empty()) {
        NoteOnce("size", size + "; it passes through");
        return;
    }
    mlt_profile profile = mlt_service_profile(MLT_FILTER_SERVICE(filter));
    refhost::TimeModel time;
    std::string error;
    // The rate stays an exact fraction, such as "30000/1001", instead of a rounded decimal; 25
    // stands in when the filter has no profile.
    const std::string rate = profile != nullptr ? std::to_string(profile->frame_rate_num) + "/" +
                                                      std::to_string(profile->frame_rate_den)
                                                : std::string("25");
    if (!refhost::ParseFrameRate(rate, time, error)) {
        NoteOnce("rate", "the profile's frame rate " + rate + ": " + error + "; frames pass through");
        return;
    }
    const mlt_position position = mlt_filter_get_position(filter, frame);
    const mlt_position length = mlt_filter_get_length2(filter, frame);
    std::vector<Note> notes;
    // Done for each frame because keyframed sliders change with position, and before RenderFrame,
    // which uses the values.
    ApplyControls(host_, MLT_FILTER_PROPERTIES(filter), int(position), int(length), notes);
    for (const Note& n : notes) NoteOnce(n.key, n.text);

    // The source frame at the clip's own position: the effect's layer time counts from the
    // filter's start, which is this frame's position less `position`.
    const mlt_position here = mlt_frame_original_position(frame);
    // Captures by reference, so it may be called only while this Render is running.
    const auto layer = [&](A_long t, refhost::HostWorld& world, std::string& err) {
        const long long wanted = refhost::FrameAtTime(time, t);
        // The image already holds this frame with the upstream filters applied, so no fetch is
        // needed.
        if (wanted == position) {
            pw_frei0r::StraightToWorld(image, world);
            return true;
        }
        // wanted and position both count from the filter's start, so their difference carries over
        // to clip positions. With here 112, position 12 and wanted 10, the source is 112 + (10 -
        // 12) = 110.
        const long long source = here + (wanted - position);
        if (source < 0) {
            err = "frame " + std::to_string(wanted) + " is before the clip";
            return false;
        }
        return FetchSource(frame, mlt_position(source), world, err);
    };
    if (!pw_frei0r::RenderFrame(host_, time, position, width, height, layer, image, error)) {
        // The key is the same for every frame, so the message names the first failure and does not
        // repeat for each one after it.
        NoteOnce("render", "frame " + std::to_string(position) + " did not render (" + error +
                               "); it passes through unchanged");
    }
}

}  // namespace pw_mlt
