/*
 * Hosts the effect module for frei0r. A catalogue, loaded once per process, answers the parameter
 * queries, and each Filter then loads a host of its own from the catalogue's module path. Set
 * turns frei0r values into host values and Get turns them back; Update picks the frame number,
 * renders through the host and copies the input if that fails. While rendering, the layer callback
 * leads back into FillLayer, which runs under the lock Update already holds, so it must not lock
 * the mutex itself.
 */
#include "filter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "frame_pixels.h"
#include "module_path.h"
#include "slider_fraction.h"

namespace pw_frei0r {

namespace {

// A run of line breaks becomes one ": ", since the second break finds the space already there:
// "A\r\nB" gives "A: B". Breaks at the start vanish, and spaces and colons at the end are cut.
std::string OneLine(const std::string& about) {
    std::string out;
    for (char c : about) {
        if (c == '\r' || c == '\n') {
            if (!out.empty() && out.back() != ' ') out += ": ";
        } else {
            out += c;
        }
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == ':')) out.pop_back();
    return out;
}

// Text must not be null, so callers test for that first. Text of only spaces and tabs, or none,
// gives an empty string.
std::string Trim(const char* text) {
    std::string s(text);
    const size_t a = s.find_first_not_of(" \t");
    const size_t b = s.find_last_not_of(" \t");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string Number(double v) {
    char text[48];
    std::snprintf(text, sizeof text, "%.10g", v);
    return text;
}

}  // namespace

// On a failed load ok stays false, error says why and params stays empty. The host ends with this
// call, so the catalogue holds only copied text, numbers and parameter indices.
Catalogue LoadCatalogue(const std::string& modulePath) {
    Catalogue c;
    c.modulePath = modulePath;
    refhost::HostOptions options;
    options.modulePath = modulePath;
    options.threads = 1;  // it never renders
    refhost::Host host;
    if (!host.Load(options, c.error)) return c;
    const A_u_long v = host.Version();
    // The major version is stored in two pieces, its low three bits at bit 19 and four higher bits
    // at bit 26. Major 9 is stored as 1 and 1 and comes back as 1 | (1 << 3).
    c.majorVersion = int(((v >> 19) & 0x7u) | (((v >> 26) & 0xFu) << 3));
    c.minorVersion = int((v >> 15) & 0xFu);
    c.explanation = OneLine(host.AboutText());
    c.params = DescribeParams(host);
    c.ok = true;
    return c;
}

const Catalogue& SharedCatalogue() {
    // The static's initializer runs once even when threads race for it. A failed load is kept as
    // well, so the module is not tried again and its error is printed once.
    static const Catalogue catalogue = [] {
        std::string error;
        const std::string path = FindModule(error);
        Catalogue c;
        if (path.empty()) {
            c.error = error;
        } else {
            c = LoadCatalogue(path);
        }
        if (!c.ok) std::fprintf(stderr, "pleatwise (frei0r): %s\n", c.error.c_str());
        return c;
    }();
    return catalogue;
}

// The catalogue is held by reference and has to outlive the filter.
Filter::Filter(const Catalogue& catalogue, int width, int height)
    : catalogue_(catalogue), width_(width), height_(height) {}

Filter::~Filter() = default;

std::unique_ptr<Filter> Filter::Create(const Catalogue& catalogue, unsigned width, unsigned height,
                                       std::string& error) {
    if (!catalogue.ok) {
        error = catalogue.error;
        return nullptr;
    }
    // The unsigned sizes are checked as long long before the casts to int below, so a huge value
    // is refused instead of wrapping negative.
    error = FrameSizeError(width, height);
    if (!error.empty()) return nullptr;
    std::unique_ptr<Filter> f(new Filter(catalogue, int(width), int(height)));
    refhost::HostOptions options;
    options.modulePath = catalogue.modulePath;
    if (!f->host_.Load(options, error)) return nullptr;
    // The instance's module is the catalogue's, so the parameters are the ones described.
    if (DescribeParams(f->host_).size() != catalogue.params.size()) {
        // Set and Get reach this host through the catalogue's hostIndex values, so a differing
        // count ends the creation.
        error = catalogue.modulePath + " declared other parameters this time";
        return nullptr;
    }
    std::string unused;
    // Brings time_ in line with the text frameRate_ starts with.
    refhost::ParseFrameRate(kDefaultFrameRate, f->time_, unused);
    f->texts_.resize(catalogue.params.size());
    for (size_t i = 0; i < catalogue.params.size(); ++i) {
        const FilterParam& p = catalogue.params[i];
        if (p.kind != ParamKind::kPopup) continue;
        const refhost::ParamInfo& info = *f->host_.Params()[size_t(p.hostIndex)];
        const A_long v = f->host_.Value(p.hostIndex).u.pd.value;
        // Popup values count from 1, so value 2 reads choices[1]. A value outside the list leaves
        // the text empty.
        if (v >= 1 && size_t(v) <= info.choices.size()) f->texts_[i] = info.choices[size_t(v - 1)];
    }
    return f;
}

// A refused value leaves the old one in place. Notes about a parameter use its name as key, so
// each instance prints one line per parameter, whichever cause came first.
void Filter::Set(int index, const void* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || size_t(index) >= catalogue_.params.size()) {
        NoteOnce("index " + std::to_string(index),
                 "there is no parameter " + std::to_string(index) + " (0 to " +
                     std::to_string(catalogue_.params.size() - 1) + "); ignored");
        return;
    }
    const FilterParam& p = catalogue_.params[size_t(index)];
    if (value == nullptr) return;
    std::string error;
    switch (p.kind) {
        case ParamKind::kFrameRate: {
            // A frei0r string arrives as a pointer to the char pointer, so the inner pointer can
            // be null even though value is not.
            const char* text = *static_cast<const char* const*>(value);
            refhost::TimeModel model;
            if (text == nullptr) {
                NoteOnce(p.name, "\"" + p.name + "\" keeps " + frameRate_ + ": no text was given");
            } else if (refhost::ParseFrameRate(Trim(text), model, error)) {
                // The text and the time model change together, and only after parsing succeeded,
                // so Get reports the rate that Update uses.
                frameRate_ = Trim(text);
                time_ = model;
            } else {
                NoteOnce(p.name, "\"" + p.name + "\" keeps " + frameRate_ + ": " + error);
            }
            return;
        }
        case ParamKind::kSlider:
        case ParamKind::kCheckbox:
        case ParamKind::kColor: {
            // The Apply functions edit this copy; the host sees nothing until SetValue below.
            PF_ParamDef def = host_.Value(p.hostIndex);
            const PF_ParamDef before = def;
            Applied applied = Applied::kRefused;
            std::string given;
            if (p.kind == ParamKind::kColor) {
                const auto& c = *static_cast<const f0r_param_color_t*>(value);
                applied = ApplyColor(c, def);
                given = Number(c.r) + "/" + Number(c.g) + "/" + Number(c.b);
            } else {
                const double v = *static_cast<const double*>(value);
                applied = p.kind == ParamKind::kSlider ? ApplySlider(v, def) : ApplyCheckbox(v, def);
                given = Number(v);
            }
            if (applied == Applied::kRefused) {
                NoteOnce(p.name,
                         "\"" + p.name + "\" keeps its value: " + given + " is not a number it takes");
                return;
            }
            // A clamped value is noted and still set; only a refused one returns early.
            if (applied == Applied::kClamped) {
                const bool slider = p.kind == ParamKind::kSlider;
                NoteOnce(p.name,
                         "\"" + p.name + "\" takes " +
                             (slider ? std::string("0 to 1 (") + std::to_string(before.u.sd.valid_min) +
                                           " to " + std::to_string(before.u.sd.valid_max) + ")"
                                     : std::string("components from 0 to 1")) +
                             "; " + given + " is clamped into that");
            }
            if (!host_.SetValue(p.hostIndex, def, error)) NoteOnce(p.name, "\"" + p.name + "\": " + error);
            return;
        }
        case ParamKind::kPopup: {
            const char* text = *static_cast<const char* const*>(value);
            if (text == nullptr) {
                NoteOnce(p.name, "\"" + p.name + "\" keeps " + texts_[size_t(index)] + ": no text was given");
                return;
            }
            if (!host_.SetParam(p.name, Trim(text), error)) {
                NoteOnce(p.name, error + "; it keeps " + texts_[size_t(index)]);
                return;
            }
            const refhost::ParamInfo& info = *host_.Params()[size_t(p.hostIndex)];
            const A_long v = host_.Value(p.hostIndex).u.pd.value;
            // The name is read back from the value the host now holds, so Get hands out the choice
            // as the effect spells it, not the text that was given.
            texts_[size_t(index)] = info.choices[size_t(v - 1)];
            return;
        }
    }
}

// A bad index or a null pointer leaves the caller's memory untouched.
void Filter::Get(int index, void* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (index < 0 || size_t(index) >= catalogue_.params.size() || value == nullptr) return;
    const FilterParam& p = catalogue_.params[size_t(index)];
    switch (p.kind) {
        // The pointer leads into this instance's own string, so it lasts until a later Set changes
        // the rate or the filter is destroyed. Popup texts below work the same way.
        case ParamKind::kFrameRate:
            *static_cast<f0r_param_string*>(value) = frameRate_.data();
            return;
        case ParamKind::kSlider: {
            // The fraction comes from the stored whole step, so on a slider from 0 to 10 a set
            // 0.33 is kept as 3 and reads back as 0.3.
            const PF_ParamDef def = host_.Value(p.hostIndex);
            *static_cast<double*>(value) = refhost::SliderFraction(def.u.sd, def.u.sd.value);
            return;
        }
        case ParamKind::kCheckbox:
            *static_cast<double*>(value) = host_.Value(p.hostIndex).u.bd.value ? 1.0 : 0.0;
            return;
        case ParamKind::kColor: {
            // Colours are kept in 8 bits: a set 0.5 is stored as 128 and reads back as about
            // 0.502.
            const PF_Pixel c = host_.Value(p.hostIndex).u.cd.value;
            *static_cast<f0r_param_color_t*>(value) =
                f0r_param_color_t{float(c.red) / 255.0f, float(c.green) / 255.0f, float(c.blue) / 255.0f};
            return;
        }
        case ParamKind::kPopup:
            *static_cast<f0r_param_string*>(value) = texts_[size_t(index)].data();
            return;
    }
}

// Supplies the input for the time the effect asks about. If frame 10 asks for its own time, that
// input is kept; frames 11 and 12 asking for frame 10 again get the copy, until a frame that asks
// for its own time replaces it.
bool Filter::FillLayer(A_long time, long long frame, const uint8_t* in, refhost::HostWorld& world) {
    const long long wanted = refhost::FrameAtTime(time_, time);
    if (wanted == frame) {
        StraightToWorld(in, world);
        held_.assign(in, in + size_t(width_) * size_t(height_) * 4u);
        heldFrame_ = frame;
        haveHeld_ = true;
    } else if (haveHeld_ && heldFrame_ == wanted) {
        StraightToWorld(held_.data(), world);
    } else {
        NoteOnce("held", "frame " + std::to_string(frame) + " holds the input of frame " +
                             std::to_string(wanted) +
                             ", which this filter was not handed before it; the current input stands in "
                             "(frames out of order, or the clip starts later)");
        StraightToWorld(in, world);
    }
    return true;
}

void Filter::Update(double time, TimeUnit unit, const uint32_t* inFrame, uint32_t* outFrame) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (outFrame == nullptr) return;
    const size_t bytes = size_t(width_) * size_t(height_) * 4u;
    auto* out = reinterpret_cast<uint8_t*>(outFrame);
    // This returns before the clock is asked, so a call without input does not advance the frame
    // count.
    if (inFrame == nullptr) {
        NoteOnce("no input", "the tool handed in no input frame; the output is transparent");
        std::memset(out, 0, bytes);
        return;
    }
    const auto* in = reinterpret_cast<const uint8_t*>(inFrame);
    bool counted = false;
    const long long frame = clock_.FrameFor(time, unit, time_, counted);
    if (counted) {
        NoteOnce("time", "the tool's time " + Number(time) +
                             " gives no frame the host can express; frames are counted in the order they "
                             "arrive instead");
    }
    // The lambda refers to locals of this call, so it may only be used while RenderFrame runs.
    const auto layer = [&](A_long t, refhost::HostWorld& world, std::string&) {
        return FillLayer(t, frame, in, world);
    };
    std::string error;
    if (!RenderFrame(host_, time_, frame, width_, height_, layer, out, error)) {
        NoteOnce("render", "frame " + std::to_string(frame) + " did not render (" + error +
                               "); the input passes through unchanged");
        // A failed render has not written to out, so the input is intact even when the tool passes
        // one buffer for both; memmove allows that overlap.
        std::memmove(out, in, bytes);
    }
}

}  // namespace pw_frei0r
