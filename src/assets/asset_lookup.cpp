// Platform-free asset lookup: the embedded resource ids (from the picture inventory) and the
// search for loose picture files in the Resources folders around the module.
#include "assets/asset_lookup.h"

#include <cstring>

#include "assets/picture_inventory.h"

namespace {

// Steps from the module's folder to each Resources base, nearest first; the last one finds
// the pictures of a build tree from a module three levels below its top.
constexpr const char* kBaseSteps[5][6] = {
    {"Resources", nullptr},
    {"..", "Resources", nullptr},
    {"..", "..", "Resources", nullptr},
    {"..", "..", "..", "Resources", nullptr},
    {"..", "..", "..", "Pleatwise", "Resources", nullptr},
};

// A bounded path under construction; once something does not fit it stays unusable, so a
// cut-short path can never be opened.
struct PathBuffer {
    char text[kAssetPathBufferSize];
    size_t length;
    bool fits;
};

void AppendChar(PathBuffer* path, char c) {
    if (!path->fits) return;
    if (path->length + 1 >= kAssetPathBufferSize) {
        path->fits = false;
        return;
    }
    path->text[path->length++] = c;
    path->text[path->length] = '\0';
}

void Append(PathBuffer* path, const char* s) {
    for (; *s != '\0' && path->fits; ++s) AppendChar(path, *s);
}

}  // namespace

int FindAssetResourceId(const char* folder, const char* file) {
    return PictureResourceId(folder, file);
}

int LoadAssetFromDirectory(const char* moduleDir, char sep, const char* folder, const char* file,
                           CachedImage* image) {
    if (moduleDir == nullptr || file == nullptr || file[0] == '\0' || image == nullptr) return 0;
    const bool hasFolder = folder != nullptr && folder[0] != '\0';
    for (const auto& steps : kBaseSteps) {
        PathBuffer path;
        path.text[0] = '\0';
        path.length = 0;
        path.fits = true;
        Append(&path, moduleDir);
        for (const char* const* step = steps; *step != nullptr; ++step) {
            AppendChar(&path, sep);
            Append(&path, *step);
        }
        if (hasFolder) {
            AppendChar(&path, sep);
            Append(&path, folder);
        }
        AppendChar(&path, sep);
        Append(&path, file);
        if (!path.fits) continue;
        // Unopenable, empty, short-read and undecodable files all move on to the next base.
        if (LoadCachedImage(path.text, image) == 1) return 1;
    }
    return 0;
}
