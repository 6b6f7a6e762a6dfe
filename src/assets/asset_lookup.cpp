// Platform-free asset lookup: the table of embedded resource ids and the search for loose
// picture files in the Resources folders around the module.
#include "assets/asset_lookup.h"

#include <cstdio>
#include <cstring>

namespace {

struct ResourceRange {
    const char* folder;
    const char* pattern;
    int first;
    int last;
    int baseId;
};

constexpr ResourceRange kResourceRanges[] = {
    {"RectSequence", "KAVO_Rect_%03d.png", 0, 7, 2100},
    {"RectSequence", "KAVO_Rect_M_%03d.png", 0, 7, 2110},
    {"RectSequence-2", "KAVO-2_Rect_%04d.png", 1, 14, 2200},
    {"RectSequence-2", "KAVO-2_Rect_M_%04d.png", 1, 14, 2250},
};

constexpr int kPaperResourceId = 2000;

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
    if (file == nullptr || file[0] == '\0') return 0;
    if (folder == nullptr || folder[0] == '\0') {
        return std::strcmp(file, "paper.jpg") == 0 ? kPaperResourceId : 0;
    }
    for (const ResourceRange& range : kResourceRanges) {
        if (std::strcmp(folder, range.folder) != 0) continue;
        for (int n = range.first; n <= range.last; ++n) {
            char name[64];
            std::snprintf(name, sizeof(name), range.pattern, n);
            if (std::strcmp(file, name) == 0) return range.baseId + n;
        }
    }
    return 0;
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
