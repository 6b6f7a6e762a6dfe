// The frei0r filter: a process-wide description of the effect for the parameter queries,
// and instances that each host the effect module through the reference host and render
// every frame the tool hands in through EffectMain.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filter_params.h"
#include "frame_clock.h"
#include "frame_render.h"
#include "host.h"

namespace pw_frei0r {

// What the tool learns before it makes an instance. Loaded once per process.
struct Catalogue {
    bool ok = false;
    std::string error;        // why the module could not be loaded
    std::string modulePath;   // the module found
    std::string explanation;  // the effect's About text on one line
    int majorVersion = 0;
    int minorVersion = 0;
    std::vector<FilterParam> params;
};

const Catalogue& SharedCatalogue();

// Loads the module at path and describes it.
Catalogue LoadCatalogue(const std::string& modulePath);

class Filter {
public:
    // Null with error when the module cannot be loaded or the size is not one the host takes.
    static std::unique_ptr<Filter> Create(const Catalogue& catalogue, unsigned width, unsigned height,
                                          std::string& error);
    ~Filter();

    void Set(int index, const void* value);
    void Get(int index, void* value);
    // Renders one frame of the instance's size (frei0r fixes it at construction); a frame
    // that does not render passes through unchanged.
    void Update(double time, TimeUnit unit, const uint32_t* in, uint32_t* out);

private:
    Filter(const Catalogue& catalogue, int width, int height);
    bool FillLayer(A_long time, long long frame, const uint8_t* in, refhost::HostWorld& world);
    void NoteOnce(const std::string& key, const std::string& text) { notes_.Note(key, text); }

    const Catalogue& catalogue_;
    const int width_;
    const int height_;
    refhost::Host host_;
    std::string frameRate_ = kDefaultFrameRate;  // as set, handed out by get
    refhost::TimeModel time_;
    FrameClock clock_;
    std::vector<std::string> texts_;  // per parameter: the popup's choice as get hands it out
    OnceNotes notes_{"frei0r"};
    // The input of the frame the effect last asked for at its own time: a held-back input
    // time (Posterize) later asks for it again, and the tool hands in only the current frame.
    std::vector<uint8_t> held_;
    long long heldFrame_ = 0;
    bool haveHeld_ = false;
    std::mutex mutex_;  // frei0r calls one instance from one thread at a time; this makes sure
};

}  // namespace pw_frei0r
