// The frei0r entry points. Each is a thin door into the filter; nothing may throw through
// it into the tool, which is C.
#include <cstdio>
#include <exception>

#include "filter.h"

// Keeps the entry points visible to the tool's symbol lookup even when the library is built with
// hidden symbols by default.
#define PW_F0R_EXPORT __attribute__((visibility("default")))

namespace {

using pw_frei0r::Catalogue;
using pw_frei0r::Filter;

void Report(const char* where) {
    std::fprintf(stderr, "pleatwise (frei0r): unexpected failure in %s\n", where);
}

// The caller is asked for by both update calls, so it is passed down rather than read here.
__attribute__((noinline)) void UpdateFrom(const void* caller, f0r_instance_t instance, double time,
                                          const uint32_t* in, uint32_t* out) {
    // Without an instance the output frame is left as it was.
    if (instance == nullptr) return;
    try {
        static_cast<Filter*>(instance)->Update(time, pw_frei0r::UnitOfCaller(caller), in, out);
    } catch (...) {
        Report("f0r_update");
    }
}

}  // namespace

extern "C" {

// Loads the catalogue early, so a load error reaches stderr at this point. It reports success even
// then: the tool can still query the plugin and read the error as its explanation, while
// f0r_construct returns null.
PW_F0R_EXPORT int f0r_init(void) {
    try {
        (void)pw_frei0r::SharedCatalogue();
    } catch (...) {
        Report("f0r_init");
    }
    return 1;
}

// Nothing to release: the catalogue is a function static and instances are freed by f0r_destruct.
PW_F0R_EXPORT void f0r_deinit(void) {}

PW_F0R_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    if (info == nullptr) return;
    static const char* const kName = "pleatwise";
    try {
        const Catalogue& c = pw_frei0r::SharedCatalogue();
        info->name = kName;
        info->author = "KAVO";
        info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
        info->color_model = F0R_COLOR_MODEL_RGBA8888;
        info->frei0r_version = FREI0R_MAJOR_VERSION;
        info->major_version = c.majorVersion;
        info->minor_version = c.minorVersion;
        info->num_params = int(c.params.size());
        // After a failed load this carries the error, and num_params above is 0. The pointer leads
        // into the shared catalogue, which outlives this call.
        info->explanation = c.ok ? c.explanation.c_str() : c.error.c_str();
    } catch (...) {
        Report("f0r_get_plugin_info");
    }
}

PW_F0R_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (info == nullptr) return;
    try {
        const Catalogue& c = pw_frei0r::SharedCatalogue();
        // A bad index leaves info untouched.
        if (index < 0 || size_t(index) >= c.params.size()) return;
        const pw_frei0r::FilterParam& p = c.params[size_t(index)];
        info->name = p.name.c_str();
        info->type = p.frei0rType;
        info->explanation = p.explanation.c_str();
    } catch (...) {
        Report("f0r_get_param_info");
    }
}

PW_F0R_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    try {
        std::string error;
        std::unique_ptr<Filter> f = Filter::Create(pw_frei0r::SharedCatalogue(), width, height, error);
        if (!f) {
            std::fprintf(stderr, "pleatwise (frei0r): %s\n", error.c_str());
            return nullptr;
        }
        // Ownership passes to the tool, which gives it back through f0r_destruct.
        return f.release();
    } catch (...) {
        Report("f0r_construct");
        return nullptr;
    }
}

PW_F0R_EXPORT void f0r_destruct(f0r_instance_t instance) {
    try {
        // Deleting a null instance does nothing, so no test is needed here.
        delete static_cast<Filter*>(instance);
    } catch (...) {
        Report("f0r_destruct");
    }
}

PW_F0R_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (instance == nullptr) return;
    try {
        // What param points to depends on the parameter's kind: a double, a colour or a char
        // pointer. Set casts it by the kind found at index, so the tool has to pass the type
        // f0r_get_param_info reported.
        static_cast<Filter*>(instance)->Set(index, param);
    } catch (...) {
        Report("f0r_set_param_value");
    }
}

PW_F0R_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    if (instance == nullptr) return;
    try {
        static_cast<Filter*>(instance)->Get(index, param);
    } catch (...) {
        Report("f0r_get_param_value");
    }
}

PW_F0R_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* inframe,
                              uint32_t* outframe) {
    // The return address has to be read in the exported function itself, where it lies in the
    // tool's code. Read inside UpdateFrom it would lie in this library, and the caller's time unit
    // could not be told.
    UpdateFrom(__builtin_return_address(0), instance, time, inframe, outframe);
}

PW_F0R_EXPORT void f0r_update2(f0r_instance_t instance, double time, const uint32_t* inframe1,
                               const uint32_t* /*inframe2*/, const uint32_t* /*inframe3*/,
                               uint32_t* outframe) {
    // A filter has one input, so only the first frame is used and the call takes the same path as
    // f0r_update.
    UpdateFrom(__builtin_return_address(0), instance, time, inframe1, outframe);
}

}  // extern "C"
