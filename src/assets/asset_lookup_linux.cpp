// Asset lookup on Linux: nothing is embedded, so every picture is a loose file found from
// the folder of the module that holds this code.
#include <dlfcn.h>

#include <cstring>

#include "assets/asset_lookup.h"
#include "assets/missing_sequence.h"

namespace {

// The loose-file search from the module's own folder.
int LoadAssetFromFiles(const char* folder, const char* file, CachedImage* image) {
    if (file == nullptr || image == nullptr) return 0;
    // Any address inside the module names it; for an executable the loader reports argv[0].
    Dl_info info;
    if (dladdr(reinterpret_cast<const void*>(&LoadAssetFromFiles), &info) == 0 || info.dli_fname == nullptr) {
        return 0;
    }
    char moduleDir[kAssetPathBufferSize];
    const size_t length = std::strlen(info.dli_fname);
    if (length == 0 || length >= sizeof(moduleDir)) return 0;
    std::memcpy(moduleDir, info.dli_fname, length + 1);
    char* slash = std::strrchr(moduleDir, '/');
    if (slash == nullptr) return 0;
    *slash = '\0';
    return LoadAssetFromDirectory(moduleDir, '/', folder, file, image);
}

}  // namespace

int LoadAsset(const char* folder, const char* file, CachedImage* image) {
    if (file == nullptr || image == nullptr) return 0;
    return LoadAssetFromFiles(folder, file, image);
}

// As on Windows.
bool MissingSequenceShowsLayer() {
    return true;
}
