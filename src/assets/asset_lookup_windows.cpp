// Asset lookup on Windows: every picture is embedded in the module as RCDATA under the id
// of the resource table; loose files in the Resources folders near the module are the
// fallback for a picture that is not embedded or whose resource cannot be read.
#include <windows.h>

#include <cstring>

#include "assets/asset_lookup.h"
#include "assets/missing_sequence.h"

// The linker's symbol at the start of the module that holds this code.
extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

constexpr DWORD kModulePathBufferSize = 260;

// The module this code is linked into (the plug-in, not the host's executable).
HMODULE ThisModule() {
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&ThisModule), &module) || module == nullptr) {
        module = reinterpret_cast<HMODULE>(&__ImageBase);
    }
    return module;
}

// The loose-file search from the module's own folder.
int LoadAssetFromFiles(const char* folder, const char* file, CachedImage* image) {
    if (file == nullptr || image == nullptr) return 0;
    char modulePath[kModulePathBufferSize];
    const DWORD length = GetModuleFileNameA(ThisModule(), modulePath, kModulePathBufferSize);
    // 0 is a failure and a full buffer a path cut short.
    if (length == 0 || length >= kModulePathBufferSize) return 0;
    char* backslash = std::strrchr(modulePath, '\\');
    if (backslash == nullptr) return 0;
    *backslash = '\0';
    return LoadAssetFromDirectory(modulePath, '\\', folder, file, image);
}

}  // namespace

int LoadAsset(const char* folder, const char* file, CachedImage* image) {
    if (file == nullptr || image == nullptr) return 0;
    const HMODULE module = ThisModule();
    const int id = FindAssetResourceId(folder, file);
    if (id != 0) {
        // RT_RCDATA in its narrow form, then the same type named by its string.
        HRSRC resource = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(10));
        if (resource == nullptr) resource = FindResourceA(module, MAKEINTRESOURCEA(id), "RCDATA");
        if (resource != nullptr) {
            // An embedded picture that exists but is empty or unloadable is broken, not
            // missing: the files are not asked to stand in for it.
            const DWORD size = SizeofResource(module, resource);
            if (size == 0) return 0;
            const HGLOBAL loaded = LoadResource(module, resource);
            if (loaded == nullptr) return 0;
            // Read in place; resource data belongs to the module and is never freed.
            const void* data = LockResource(loaded);
            if (data != nullptr && DecodeCachedImage(data, size, image)) return 1;
        }
    }
    return LoadAssetFromFiles(folder, file, image);
}

// A broken install still shows the footage.
bool MissingSequenceShowsLayer() {
    return true;
}
