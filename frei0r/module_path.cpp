/*
 * Works out the path of the Pleatwise module from where the filter itself was loaded. FindModule
 * takes that location from FilterPath, passes it with the PLEATWISE_MODULE variable to
 * ModuleCandidates, and returns the first candidate it can read. An empty result comes with a
 * message in error; on success error is left as it was.
 */
#include "module_path.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>

namespace pw_frei0r {

namespace {

std::string Folder(const std::string& path) {
    const size_t slash = path.rfind('/');
    // A bare "x.so" gives "." and "/x.so" gives "/", so the folder is never an empty string.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Beside(const std::string& filterPath) {
    return Folder(filterPath) + "/Pleatwise/Pleatwise.so";
}

}  // namespace

std::vector<std::string> ModuleCandidates(const char* overridePath, const std::string& filterPath) {
    if (overridePath != nullptr && *overridePath != '\0') return {overridePath};
    std::vector<std::string> out;
    if (filterPath.empty()) return out;
    out.push_back(Beside(filterPath));
    char resolved[PATH_MAX];
    if (realpath(filterPath.c_str(), resolved) != nullptr) {
        const std::string real = Beside(resolved);
        // Without a link both paths are the same, and listing one twice would repeat it in
        // FindModule's error.
        if (real != out.front()) out.push_back(real);
    }
    return out;
}

std::string FilterPath() {
    Dl_info info{};
    // The function's own address makes dladdr name the library holding this code, not the host
    // program.
    if (dladdr(reinterpret_cast<const void*>(&FilterPath), &info) == 0 || info.dli_fname == nullptr)
        return {};
    return info.dli_fname;
}

std::string FindModule(std::string& error) {
    const std::vector<std::string> candidates =
        ModuleCandidates(std::getenv("PLEATWISE_MODULE"), FilterPath());
    for (const std::string& path : candidates) {
        if (access(path.c_str(), R_OK) == 0) return path;
    }
    if (candidates.empty()) {
        error = "cannot tell where this filter was loaded from; set PLEATWISE_MODULE to Pleatwise.so";
        return {};
    }
    error = "no Pleatwise module at";
    for (size_t i = 0; i < candidates.size(); ++i) error += (i ? " or " : " ") + candidates[i];
    error += " (install the Pleatwise folder beside the filter, or set PLEATWISE_MODULE)";
    return {};
}

}  // namespace pw_frei0r
