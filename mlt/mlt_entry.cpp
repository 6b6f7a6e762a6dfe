// The MLT module: registers the filter service "pleatwise" and its description. Each
// MLT call is a thin door into PleatwiseFilter; nothing may throw through it into MLT,
// which is C.
#include <framework/mlt.h>

#include <cstdio>
#include <exception>
#include <string>

#include "pleatwise_filter.h"

namespace {

using pw_mlt::PleatwiseFilter;

void Report(const char* where) {
    std::fprintf(stderr, "pleatwise (MLT): unexpected failure in %s\n", where);
}

// Runs when someone asks for the frame's pixels. The service must be popped before the upstream
// image is requested, because the upstream callbacks take their own entries from the same stack.
int GetImage(mlt_frame frame, uint8_t** image, mlt_image_format* format, int* width, int* height, int) {
    auto filter = static_cast<mlt_filter>(mlt_frame_pop_service(frame));
    *format = mlt_image_rgba;
    // The last argument asks for a writable image, since Render puts its result into the same
    // buffer.
    const int error = mlt_frame_get_image(frame, image, format, width, height, 1);
    // With no error but another format or no image, this returns 0 and leaves what upstream
    // delivered; Render reads four bytes per pixel and must not see anything else.
    if (error != 0 || *format != mlt_image_rgba || *image == nullptr) return error;
    try {
        static_cast<PleatwiseFilter*>(filter->child)->Render(filter, frame, *image, *width, *height);
    } catch (...) {
        Report("get_image");
    }
    // Success is returned even after a caught exception, so MLT goes on with the buffer and
    // playback does not stop.
    return 0;
}

// Does no image work; it only queues GetImage for when the pixels are wanted. MLT pops the
// callback first and the callback then pops the filter, so the filter has to be pushed before it.
mlt_frame Process(mlt_filter filter, mlt_frame frame) {
    mlt_frame_push_service(frame, filter);
    mlt_frame_push_get_image(frame, GetImage);
    return frame;
}

// Deletes the effect first, while child still points at it, and then lets MLT tear down the
// service.
void Close(mlt_filter filter) {
    try {
        delete static_cast<PleatwiseFilter*>(filter->child);
    } catch (...) {
        Report("close");
    }
    filter->child = nullptr;
    // Both close pointers are cleared so that mlt_service_close frees the service itself; left
    // set, they would lead back into closing this filter.
    filter->close = nullptr;
    filter->parent.close = nullptr;
    mlt_service_close(&filter->parent);
}

// The effect for a filter or its description; null, said on stderr, when it cannot load.
std::unique_ptr<PleatwiseFilter> LoadEffect() {
    std::string error;
    std::unique_ptr<PleatwiseFilter> effect = PleatwiseFilter::Create(error);
    if (!effect) std::fprintf(stderr, "pleatwise (MLT): %s\n", error.c_str());
    return effect;
}

// Loads the effect before making the filter, so a failed load has no MLT object to undo. A null
// result tells MLT that the filter could not be made.
void* Init(mlt_profile, mlt_service_type, const char*, const void*) {
    try {
        std::unique_ptr<PleatwiseFilter> effect = LoadEffect();
        if (!effect) return nullptr;
        mlt_filter filter = mlt_filter_new();
        if (filter == nullptr) return nullptr;
        // Ownership passes to the filter here, after the last early return; until then the
        // unique_ptr frees the effect. Close is what deletes it from now on.
        filter->child = effect.release();
        filter->process = Process;
        filter->close = Close;
        return filter;
    } catch (...) {
        Report("init");
        return nullptr;
    }
}

// Stores the number as text, which MLT converts when it is read.
void SetNumber(mlt_properties p, const char* name, long v) {
    mlt_properties_set(p, name, std::to_string(v).c_str());
}

// The description melt -query filter=pleatwise shows and editors build controls from.
mlt_properties Metadata(mlt_service_type, const char*, void*) {
    try {
        // This instance lives only for the call and is used to read the declared controls. MLT
        // copies the strings set below, so none of them depend on it afterwards.
        std::unique_ptr<PleatwiseFilter> effect = LoadEffect();
        if (!effect) return nullptr;
        const refhost::Host& host = effect->Host();
        mlt_properties m = mlt_properties_new();
        mlt_properties_set(m, "schema_version", "7.0");
        mlt_properties_set(m, "type", "filter");
        mlt_properties_set(m, "identifier", "pleatwise");
        mlt_properties_set(m, "title", "Pleatwise");
        mlt_properties_set(m, "version", "1.0.0");
        mlt_properties_set(m, "creator", "KAVO");
        std::string about = host.AboutText();
        // Each line break becomes a space of its own, so "\r\n" gives two; the description stays
        // on a single line.
        for (char& c : about)
            if (c == '\r' || c == '\n') c = ' ';
        mlt_properties_set(m, "description", about.c_str());
        mlt_properties tags = mlt_properties_new();
        mlt_properties_set(tags, "0", "Video");
        // The destructor makes m the owner of the list, so closing m closes it as well. The same
        // holds for the nested lists below.
        mlt_properties_set_data(m, "tags", tags, 0, reinterpret_cast<mlt_destructor>(mlt_properties_close),
                                nullptr);
        mlt_properties params = mlt_properties_new();
        mlt_properties_set_data(m, "parameters", params, 0,
                                reinterpret_cast<mlt_destructor>(mlt_properties_close), nullptr);
        int n = 0;
        // n numbers the entries without gaps from "0", as MLT expects of a list, while index is
        // the control's place among the host's parameters, where group markers also count.
        for (int index : pw_mlt::ControlIndices(host)) {
            const refhost::ParamInfo& info = *host.Params()[size_t(index)];
            const PF_ParamDef& d = info.def;
            mlt_properties p = mlt_properties_new();
            mlt_properties_set_data(params, std::to_string(n++).c_str(), p, 0,
                                    reinterpret_cast<mlt_destructor>(mlt_properties_close), nullptr);
            // The identifier is the UI name because that is the property name under which
            // ApplyControls looks for the value.
            mlt_properties_set(p, "identifier", info.name.c_str());
            mlt_properties_set(p, "title", info.name.c_str());
            if (!info.explanation.empty()) mlt_properties_set(p, "description", info.explanation.c_str());
            mlt_properties_set(p, "mutable", "yes");
            switch (d.param_type) {
                case PF_Param_SLIDER:
                    mlt_properties_set(p, "type", "integer");
                    SetNumber(p, "minimum", d.u.sd.valid_min);
                    SetNumber(p, "maximum", d.u.sd.valid_max);
                    SetNumber(p, "default", d.u.sd.dephault);
                    mlt_properties_set(p, "animation", "yes");
                    break;
                case PF_Param_CHECKBOX:
                    mlt_properties_set(p, "type", "boolean");
                    SetNumber(p, "default", d.u.bd.dephault);
                    break;
                case PF_Param_COLOR: {
                    char hex[8];
                    // Seven characters and the terminator fill hex exactly; pure red gives
                    // "#FF0000".
                    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", d.u.cd.dephault.red,
                                  d.u.cd.dephault.green, d.u.cd.dephault.blue);
                    mlt_properties_set(p, "type", "color");
                    mlt_properties_set(p, "default", hex);
                    break;
                }
                case PF_Param_POPUP: {
                    mlt_properties_set(p, "type", "string");
                    // The default counts from 1, so 2 means choices[1], which the list below holds
                    // under key "1". It is given as text, the form in which popups are read.
                    mlt_properties_set(p, "default", info.choices.at(size_t(d.u.pd.dephault - 1)).c_str());
                    mlt_properties values = mlt_properties_new();
                    for (size_t c = 0; c < info.choices.size(); ++c)
                        mlt_properties_set(values, std::to_string(c).c_str(), info.choices[c].c_str());
                    mlt_properties_set_data(p, "values", values, 0,
                                            reinterpret_cast<mlt_destructor>(mlt_properties_close), nullptr);
                    break;
                }
                default:
                    break;
            }
        }
        return m;
    } catch (...) {
        Report("metadata");
        return nullptr;
    }
}

}  // namespace

// MLT finds this function by its symbol name when it opens the library, so it needs C linkage and
// default visibility. Registering only stores the callbacks; the effect is loaded when Init or
// Metadata runs.
extern "C" __attribute__((visibility("default"))) MLT_REPOSITORY {
    MLT_REGISTER(mlt_service_filter_type, "pleatwise", Init);
    MLT_REGISTER_METADATA(mlt_service_filter_type, "pleatwise", Metadata, nullptr);
}
