/*
 * Loads the built filter and the module it is tested against once per process, and drives filter
 * instances through function pointers. Filter() and Declared() each fill a static on the first
 * call, and an Instance gets its handle from Filter() and passes each later call through it.
 * Parameters are addressed by name: Index looks the number up through Plugin::Find, and the slider
 * calls also read the range from Declared() to convert between a slider's units and a fraction. A
 * failed load aborts the process, while an unknown name only records a test failure.
 */
#include "plugin.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host.h"
#include "slider_fraction.h"

namespace frei0r_test {

namespace {

template <typename Fn>
void Bind(void* so, const char* name, Fn& fn) {
    void* sym = dlsym(so, name);
    // Stopping here names the missing export; a null pointer left in the table would only crash at
    // the first call through it.
    if (sym == nullptr) {
        std::fprintf(stderr, "%s does not export %s\n", FREI0R_FILTER_PATH, name);
        std::abort();
    }
    fn = reinterpret_cast<Fn>(sym);
}

// The slider's declaration, as the module makes it.
const PF_SliderDef& Slider(const std::string& name) {
    const int i = Declared().FindParam(name);
    EXPECT_GT(i, 0) << "no slider \"" << name << "\"";
    // Index 0 counts as not found too. The clamp keeps a -1 from turning into a huge size_t, so
    // at() is asked for entry 0 instead.
    return Declared().Params().at(size_t(std::max(i, 0)))->def.u.sd;
}

}  // namespace

const refhost::Host& Declared() {
    static refhost::Host* host = [] {
        // Never deleted, so references into it, such as those Slider returns, hold until the
        // process ends.
        auto* h = new refhost::Host;
        refhost::HostOptions options;
        options.modulePath = PLEATWISE_MODULE_PATH;
        options.threads = 1;
        std::string error;
        if (!h->Load(options, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        return h;
    }();
    return *host;
}

const Plugin& Filter() {
    static const Plugin plugin = [] {
        void* so = dlopen(FREI0R_FILTER_PATH, RTLD_NOW | RTLD_LOCAL);
        if (so == nullptr) {
            std::fprintf(stderr, "cannot open %s: %s\n", FREI0R_FILTER_PATH, dlerror());
            std::abort();
        }
        Plugin p{};
        Bind(so, "f0r_init", p.init);
        Bind(so, "f0r_deinit", p.deinit);
        Bind(so, "f0r_get_plugin_info", p.getPluginInfo);
        Bind(so, "f0r_get_param_info", p.getParamInfo);
        Bind(so, "f0r_construct", p.construct);
        Bind(so, "f0r_destruct", p.destruct);
        Bind(so, "f0r_set_param_value", p.setParam);
        Bind(so, "f0r_get_param_value", p.getParam);
        Bind(so, "f0r_update", p.update);
        Bind(so, "f0r_update2", p.update2);
        // Runs once, inside the static's initialiser, so no Instance can be constructed before it.
        // The library is not closed afterwards, which keeps the pointers valid.
        p.init();
        return p;
    }();
    return plugin;
}

int Plugin::Count() const {
    f0r_plugin_info_t info{};
    getPluginInfo(&info);
    return info.num_params;
}

int Plugin::Find(const std::string& name) const {
    for (int i = 0; i < Count(); ++i) {
        f0r_param_info_t info{};
        getParamInfo(&info, i);
        if (info.name != nullptr && name == info.name) return i;
    }
    return -1;
}

Instance::Instance(unsigned width, unsigned height) : width_(width), height_(height) {
    handle_ = Filter().construct(width, height);
}

Instance::~Instance() {
    if (handle_ != nullptr) Filter().destruct(handle_);
}

int Instance::Index(const std::string& name) const {
    const int i = Filter().Find(name);
    EXPECT_GE(i, 0) << "no parameter \"" << name << "\"";
    return i;
}

void Instance::SetDouble(const std::string& name, double v) {
    Filter().setParam(handle_, &v, Index(name));
}

void Instance::SetSlider(const std::string& name, A_long value) {
    SetDouble(name, refhost::SliderFraction(Slider(name), value));
}

double Instance::GetSlider(const std::string& name) {
    const PF_SliderDef& s = Slider(name);
    // Linear and unrounded: with a range of 1 to 11, a fraction of 0.2 gives 1 + 0.2 x 10 = 3.
    return double(s.valid_min) + GetDouble(name) * (double(s.valid_max) - double(s.valid_min));
}

void Instance::SetColor(const std::string& name, float r, float g, float b) {
    f0r_param_color_t c{r, g, b};
    Filter().setParam(handle_, &c, Index(name));
}

void Instance::SetText(const std::string& name, const char* text) {
    f0r_param_string s = const_cast<char*>(text);
    Filter().setParam(handle_, &s, Index(name));
}

double Instance::GetDouble(const std::string& name) {
    // Lies outside the 0 to 1 of a fraction, so a call that writes nothing shows up in the test.
    double v = -12345.0;
    Filter().getParam(handle_, &v, Index(name));
    return v;
}

f0r_param_color_t Instance::GetColor(const std::string& name) {
    f0r_param_color_t c{-1.0f, -1.0f, -1.0f};
    Filter().getParam(handle_, &c, Index(name));
    return c;
}

std::string Instance::GetText(const std::string& name) {
    f0r_param_string s = nullptr;
    Filter().getParam(handle_, &s, Index(name));
    return s ? std::string(s) : std::string("(null)");
}

std::vector<uint8_t> Instance::Update(double time, const std::vector<uint8_t>& rgba) {
    std::vector<uint32_t> in(size_t(width_) * height_), out(size_t(width_) * height_, 0xDEADBEEFu);
    // Copies width x height x 4 bytes, so rgba must hold at least that many. The filter gets real
    // uint32_t buffers, and the fill pattern in out exposes pixels it leaves unwritten.
    std::memcpy(in.data(), rgba.data(), in.size() * 4);
    Filter().update(handle_, time, in.data(), out.data());
    std::vector<uint8_t> bytes(out.size() * 4);
    std::memcpy(bytes.data(), out.data(), bytes.size());
    return bytes;
}

}  // namespace frei0r_test
