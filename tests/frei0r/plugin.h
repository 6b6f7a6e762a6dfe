// The filter as a frei0r tool sees it: the built pleatwise.so opened with dlopen and its
// f0r_ functions looked up by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <frei0r.h>
}

#include "host.h"
#include "pf_host.h"

namespace frei0r_test {

struct Plugin {
    int (*init)();
    void (*deinit)();
    void (*getPluginInfo)(f0r_plugin_info_t*);
    void (*getParamInfo)(f0r_param_info_t*, int);
    f0r_instance_t (*construct)(unsigned, unsigned);
    void (*destruct)(f0r_instance_t);
    void (*setParam)(f0r_instance_t, f0r_param_t, int);
    void (*getParam)(f0r_instance_t, f0r_param_t, int);
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*);
    void (*update2)(f0r_instance_t, double, const uint32_t*, const uint32_t*, const uint32_t*, uint32_t*);

    // Index of the parameter of this name, or -1.
    int Find(const std::string& name) const;
    int Count() const;
};

// The module's declarations, as the reference host learns them at parameter setup; loaded
// once, aborting the test program if it cannot be.
const refhost::Host& Declared();

// The filter of this build, opened once and initialised; aborts the test program if it
// cannot be.
const Plugin& Filter();

// One instance, destroyed with the object.
class Instance {
public:
    Instance(unsigned width, unsigned height);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
    bool ok() const { return handle_ != nullptr; }
    f0r_instance_t Handle() const { return handle_; }

    void SetDouble(const std::string& name, double v);
    // A slider in its own units, set as the fraction of its range frei0r takes.
    void SetSlider(const std::string& name, A_long value);
    // A slider's value in its own units, from the fraction get hands out.
    double GetSlider(const std::string& name);
    void SetColor(const std::string& name, float r, float g, float b);
    void SetText(const std::string& name, const char* text);
    double GetDouble(const std::string& name);
    f0r_param_color_t GetColor(const std::string& name);
    std::string GetText(const std::string& name);

    // One frame of straight RGBA8888 in, the frame out.
    std::vector<uint8_t> Update(double time, const std::vector<uint8_t>& rgba);

private:
    int Index(const std::string& name) const;
    f0r_instance_t handle_ = nullptr;
    unsigned width_;
    unsigned height_;
};

}  // namespace frei0r_test
