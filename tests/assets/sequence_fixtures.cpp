/*
 * Writes small paper, frame and mask pictures into a Resources folder and provides what tests need
 * to load and check them. WriteSequence names its files through SequenceName and paints masks from
 * PixelRects, which ExpectedBounds converts into the fractions a loaded record should hold.
 * DirectoryLoader::Load is the loader callback: it receives its object as self and logs each
 * request before trying the file, so failed requests appear in the log too. FreeSequence releases
 * the pictures a load left in a record.
 */
#include "sequence_fixtures.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

#include "assets/asset_lookup.h"

namespace fs = std::filesystem;

std::string SequenceName(const char* pattern, int number) {
    char name[64];
    std::snprintf(name, sizeof(name), pattern, number);
    return name;
}

void WritePaper(const fs::path& resources) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 12 * 8; ++i) rgb.insert(rgb.end(), {230, 225, static_cast<uint8_t>(200 + i % 20)});
    WriteFile(resources / "paper.jpg", EncodeJpeg(12, 8, 3, rgb, false));
}

void WriteSequence(const fs::path& resources, const SequenceLayout& layout,
                   const std::vector<PixelRect>& rects, bool plainWhiteFirst) {
    for (int i = 0; i < layout.count; ++i) {
        const int n = layout.firstNumber + i;
        PngPicture frame;
        frame.width = kMaskWidth * 2;
        frame.height = kMaskHeight * 2;
        frame.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
        for (uint32_t p = 0; p < frame.width * frame.height; ++p) {
            frame.samples.push_back(185);
            // Every third pixel is opaque, shifted by the slot: slot 0 starts at p = 0, slot 1 at
            // p = 2. Neighbouring frames therefore differ, and a mix-up between them shows.
            frame.samples.push_back(static_cast<uint16_t>((p + static_cast<uint32_t>(i)) % 3 == 0 ? 255 : 0));
        }
        WriteFile(resources / layout.folder / SequenceName(layout.framePattern, n), EncodePng(frame));

        PngPicture mask;
        mask.width = kMaskWidth;
        mask.height = kMaskHeight;
        // rects[0] is not read in this case, so callers may leave it at its default.
        if (i == 0 && plainWhiteFirst) {
            mask.colorType = PNG_COLOR_TYPE_RGB;
            mask.samples.assign(kMaskWidth * kMaskHeight * 3, 255);
        } else {
            const PixelRect& r = rects[static_cast<size_t>(i)];
            mask.colorType = PNG_COLOR_TYPE_RGBA;
            for (uint32_t y = 0; y < kMaskHeight; ++y) {
                for (uint32_t x = 0; x < kMaskWidth; ++x) {
                    const bool in = !r.none && static_cast<int>(x) >= r.x0 && static_cast<int>(x) <= r.x1 &&
                                    static_cast<int>(y) >= r.y0 && static_cast<int>(y) <= r.y1;
                    const uint16_t v = in ? 255 : 0;
                    mask.samples.insert(mask.samples.end(), {v, v, v, v});
                }
            }
        }
        WriteFile(resources / layout.folder / SequenceName(layout.maskPattern, n), EncodePng(mask));
    }
}

MaskBounds ExpectedBounds(const PixelRect& r) {
    if (r.none) return MaskBounds{0.0f, 1.0f, 0.0f, 1.0f};
    // Positions run from 0 to 1 across size - 1 steps, so x0 = 4 gives 4 / 16 = 0.25.
    const float dx = static_cast<float>(kMaskWidth - 1);
    const float dy = static_cast<float>(kMaskHeight - 1);
    return MaskBounds{static_cast<float>(r.x0) / dx, static_cast<float>(r.x1) / dx,
                      static_cast<float>(r.y0) / dy, static_cast<float>(r.y1) / dy};
}

int DirectoryLoader::Load(void* self, const char* folder, const char* file, CachedImage* image) {
    DirectoryLoader* loader = static_cast<DirectoryLoader*>(self);
    {
        // Loading threads share this object. The lock covers only the log, leaving file reads free
        // to overlap.
        std::lock_guard<std::mutex> lock(loader->mutex);
        loader->calls.push_back(std::string(folder ? folder : "") + "/" + file);
    }
    return LoadAssetFromDirectory(loader->moduleDir.c_str(), '/', folder, file, image);
}

// Visits every slot, used or not, so the record must start zeroed and must not hold borrowed
// pixels.
void FreeSequence(RectSequenceCache* cache) {
    for (int i = 0; i < kMaxSequenceFrames; ++i) {
        FreeImage(&cache->frames[i]);
        FreeImage(&cache->masks[i]);
    }
    FreeImage(&cache->paper);
}
