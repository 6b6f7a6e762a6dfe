// The 45 built-in pictures, written down once: the paper texture and the two frame/mask
// sequences with their folders, file names, numbering, resource ids and sizes. The lookup,
// the sequence loaders, the timeline, the picture generator, the resource compiler step and
// the benchmarks all read this. Header-only and constant (target pw_picture_inventory), so
// the build-time tools can use it without linking the effect.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>

struct PictureSize {
    int width;
    int height;
};

// The paper texture: a JPEG at the top of the Resources folder.
struct PaperPicture {
    const char* file;
    int resourceId;
    PictureSize size;
};

// One frame/mask sequence in its own folder. Frame i (0-based) is the file framePattern
// formatted with firstNumber + i, its mask the same with maskPattern; their resource ids
// are frameBaseId and maskBaseId plus that number.
struct PictureSequence {
    const char* folder;
    const char* framePattern;
    const char* maskPattern;
    int32_t firstNumber;
    int32_t frameCount;
    int frameBaseId;
    int maskBaseId;
    PictureSize frameSize;  // every frame but an open frame shared with the other sequence
    PictureSize maskSize;
};

inline constexpr PaperPicture kPaperPicture = {"paper.jpg", 2000, {1920, 1280}};

// Used by "Paper Unfold" and "Explode Blocks"; frame 0 is the fully open sheet.
inline constexpr PictureSequence kPaperUnfoldSequence = {
    "RectSequence", "KAVO_Rect_%03d.png", "KAVO_Rect_M_%03d.png", 0, 8, 2100, 2110,
    {1920, 1080},   {1920, 1080}};

// Used by "Paper Unfold 2"; its last frame is the fully open sheet, the same picture as the
// first sequence's frame 0 (and so of that frame's size).
inline constexpr PictureSequence kPaperUnfold2Sequence = {
    "RectSequence-2", "KAVO-2_Rect_%04d.png", "KAVO-2_Rect_M_%04d.png", 1, 14, 2200, 2250, {2400, 1350},
    {1920, 1080}};

inline constexpr const PictureSequence* kPictureSequences[] = {&kPaperUnfoldSequence, &kPaperUnfold2Sequence};

// The texture and a frame and a mask for every frame of both sequences.
inline constexpr int kPictureCount =
    1 + 2 * (kPaperUnfoldSequence.frameCount + kPaperUnfold2Sequence.frameCount);
static_assert(kPictureCount == 45);

constexpr uint64_t PixelCount(PictureSize size) {
    return uint64_t(size.width) * uint64_t(size.height);
}
constexpr uint64_t Larger(uint64_t a, uint64_t b) {
    return a > b ? a : b;
}

// The largest picture's pixel count; the effect's decoders refuse pictures far beyond it.
inline constexpr uint64_t kLargestPicturePixels = Larger(
    PixelCount(kPaperPicture.size),
    Larger(Larger(PixelCount(kPaperUnfoldSequence.frameSize), PixelCount(kPaperUnfoldSequence.maskSize)),
           Larger(PixelCount(kPaperUnfold2Sequence.frameSize), PixelCount(kPaperUnfold2Sequence.maskSize))));

// The index of a sequence's last frame.
constexpr int32_t LastFrameIndex(const PictureSequence& sequence) {
    return sequence.frameCount - 1;
}

// The file name of frame (or mask) number n of a sequence; false when it does not fit.
inline bool PictureFileName(const char* pattern, int32_t number, char* out, size_t size) {
    const int length = std::snprintf(out, size, pattern, number);
    return length >= 0 && static_cast<size_t>(length) < size;
}

// The resource id under which the named picture is embedded, 0 for a name that is not one
// of the built-in pictures. folder is null or empty for the paper texture.
inline int PictureResourceId(const char* folder, const char* file) {
    if (file == nullptr || file[0] == '\0') return 0;
    if (folder == nullptr || folder[0] == '\0') {
        return std::strcmp(file, kPaperPicture.file) == 0 ? kPaperPicture.resourceId : 0;
    }
    for (const PictureSequence* s : kPictureSequences) {
        if (std::strcmp(folder, s->folder) != 0) continue;
        for (int32_t i = 0; i < s->frameCount; ++i) {
            const int32_t n = s->firstNumber + i;
            char name[64];
            if (PictureFileName(s->framePattern, n, name, sizeof name) && std::strcmp(file, name) == 0) {
                return s->frameBaseId + n;
            }
            if (PictureFileName(s->maskPattern, n, name, sizeof name) && std::strcmp(file, name) == 0) {
                return s->maskBaseId + n;
            }
        }
    }
    return 0;
}
