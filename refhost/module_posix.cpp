// Loading an effect module on Linux and macOS: dlopen and the entry point by name. The
// PiPL comes from a file beside the module (or the bundle's resource file), read by host.cpp.
#include <dlfcn.h>

#include <string>

#include "host_internal.h"

namespace refhost {

void* LoadModuleFile(const std::string& path, std::string& error) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        const char* why = dlerror();
        error = "cannot load " + path + ": " + (why ? why : "unknown reason");
    }
    return module;
}

PF_EffectMainFunc FindModuleEntry(void* module, const std::string& name) {
    return reinterpret_cast<PF_EffectMainFunc>(dlsym(module, name.c_str()));
}

}  // namespace refhost
