// The two frame/mask sequences: their process-wide records, the loader that fills one, and
// the bounding rectangle of every mask.
#include "assets/rect_sequence.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "assets/asset_lookup.h"

RectSequenceCache g_rect_sequence;
RectSequenceCache g_rect_sequence_2;

namespace {

constexpr float kMaskThreshold = 0.02f;
constexpr size_t kNameBufferSize = 64;
constexpr int kMaxTasks = 2 * kMaxSequenceFrames;

// Decoding is dominated by inflating large PNGs and spreads well over threads: measured on
// 15 hardware threads, the 29-picture sequence drops from about 890 ms on one thread to
// 150 ms on eight, and more threads gain little. Every other render waits on the same
// once flag meanwhile, so the load may use them.
constexpr unsigned kMaxSequenceLoadThreads = 8;

int SequenceLoadThreads() {
    const unsigned hardware = std::thread::hardware_concurrency();
    if (hardware == 0) return 4;  // unknown
    return static_cast<int>(hardware < kMaxSequenceLoadThreads ? hardware : kMaxSequenceLoadThreads);
}

int LoadFromModule(void*, const char* folder, const char* file, CachedImage* image) {
    return LoadAsset(folder, file, image);
}

// One load's pictures as tasks 2i (frame i) and 2i + 1 (mask i), taken in that order.
struct SequenceLoad {
    RectSequenceCache* cache;
    AssetLoader loader;
    void* context;
    const char* folder;
    char names[kMaxTasks][kNameBufferSize];
    int taskCount;
    std::atomic<int> next;
    std::atomic<bool> failed;
    bool loaded[kMaxTasks];  // written by the task's own worker, read after every join
};

void RunLoadTasks(SequenceLoad* load) {
    while (!load->failed.load(std::memory_order_relaxed)) {
        const int task = load->next.fetch_add(1, std::memory_order_relaxed);
        if (task >= load->taskCount) return;
        const int slot = task / 2;
        const bool isMask = (task % 2) != 0;
        RectSequenceCache* cache = load->cache;
        CachedImage* target = isMask ? &cache->masks[slot] : &cache->frames[slot];
        if (load->loader(load->context, load->folder, load->names[task], target) != 1) {
            // Later tasks are pointless once the sequence has failed.
            load->failed.store(true, std::memory_order_relaxed);
            return;
        }
        load->loaded[task] = true;
        if (isMask) {
            const MaskBounds b = ComputeMaskBounds(target, kMaskThreshold);
            float* rect = cache->maskRects[slot];
            rect[0] = b.x0;
            rect[1] = b.x1;
            rect[2] = b.y0;
            rect[3] = b.y1;
        }
    }
}

void RunLoad(SequenceLoad* load, int threads) {
    int helpers = threads - 1;
    if (helpers > load->taskCount - 1) helpers = load->taskCount - 1;
    if (helpers > kMaxTasks - 1) helpers = kMaxTasks - 1;
    std::thread workers[kMaxTasks - 1];
    int started = 0;
    for (; started < helpers; ++started) {
        try {
            workers[started] = std::thread(RunLoadTasks, load);
        } catch (...) {
            break;  // fewer threads, same result: the caller works through what is left
        }
    }
    RunLoadTasks(load);
    for (int i = 0; i < started; ++i) workers[i].join();
}

// Side lengths of a rectangle for its area; a negative or not-a-number length counts as 0.
inline float NonNegative(float d) {
    return d > 0.0f ? d : 0.0f;
}

}  // namespace

MaskBounds ComputeMaskBounds(const CachedImage* mask, float threshold) {
    const MaskBounds whole{0.0f, 1.0f, 0.0f, 1.0f};
    if (!ImageIsUsable(mask)) return whole;
    bool counts[256];
    for (int a = 0; a < 256; ++a) counts[a] = static_cast<float>(a) / 255.0f > threshold;

    const uint64_t width = mask->width;
    const uint64_t height = mask->height;
    uint64_t minX = width, maxX = 0, minY = height, maxY = 0;
    bool any = false;
    for (uint64_t y = 0; y < height; ++y) {
        const uint8_t* row = mask->pixels + y * width * 4;
        uint64_t first = width;
        for (uint64_t x = 0; x < width; ++x) {
            if (counts[row[x * 4 + 3]]) {
                first = x;
                break;
            }
        }
        if (first == width) continue;
        uint64_t last = first;
        for (uint64_t x = width - 1; x > first; --x) {
            if (counts[row[x * 4 + 3]]) {
                last = x;
                break;
            }
        }
        if (!any) minY = y;
        any = true;
        maxY = y;
        if (first < minX) minX = first;
        if (last > maxX) maxX = last;
    }
    if (!any) return whole;
    const float dx = static_cast<float>(width == 1 ? 1 : width - 1);
    const float dy = static_cast<float>(height == 1 ? 1 : height - 1);
    return MaskBounds{static_cast<float>(minX) / dx, static_cast<float>(maxX) / dx,
                      static_cast<float>(minY) / dy, static_cast<float>(maxY) / dy};
}

void BuildAlphaTiles(const CachedImage* image, AlphaTiles* tiles) {
    *tiles = AlphaTiles{};
    if (!ImageIsUsable(image)) return;
    const uint64_t tileW = (image->width + kAlphaTiles - 1) / kAlphaTiles;
    const uint64_t tileH = (image->height + kAlphaTiles - 1) / kAlphaTiles;
    for (uint64_t y = 0; y < image->height; ++y) {
        const uint8_t* row = image->pixels + y * image->width * 4;
        uint8_t* any = tiles->any[y / tileH];
        for (uint64_t x = 0; x < image->width; ++x) {
            if (row[x * 4 + 3] != 0) any[x / tileW] = 1;
        }
    }
    tiles->tileW = static_cast<uint32_t>(tileW);
    tiles->tileH = static_cast<uint32_t>(tileH);
}

void LoadRectSequenceFrom(RectSequenceCache* cache, AssetLoader loader, void* context, const char* folder,
                          const char* framePattern, const char* maskPattern, int32_t firstNumber,
                          int32_t count, int threads) {
    if (cache == nullptr || cache->state != kSequenceNotLoaded) return;
    // The slot arrays hold kMaxSequenceFrames pictures, and every n = firstNumber + i must
    // be an int32 without overflow.
    if (loader == nullptr || framePattern == nullptr || maskPattern == nullptr || count < 0 ||
        count > kMaxSequenceFrames || (count > 0 && firstNumber > INT32_MAX - (count - 1))) {
        cache->state = kSequenceFailed;
        return;
    }
    if (loader(context, "", kPaperPicture.file, &cache->paper) != 1) {
        cache->state = kSequenceFailed;
        return;
    }
    cache->frameCount = count;

    SequenceLoad load;
    load.cache = cache;
    load.loader = loader;
    load.context = context;
    load.folder = folder;
    load.taskCount = 2 * count;
    load.next.store(0);
    load.failed.store(false);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t n = firstNumber + i;
        const int frameLength = std::snprintf(load.names[2 * i], kNameBufferSize, framePattern, n);
        const int maskLength = std::snprintf(load.names[2 * i + 1], kNameBufferSize, maskPattern, n);
        // A cut-short name would load a different picture than the one meant.
        if (frameLength < 0 || maskLength < 0 || static_cast<size_t>(frameLength) >= kNameBufferSize ||
            static_cast<size_t>(maskLength) >= kNameBufferSize) {
            cache->state = kSequenceFailed;
            return;
        }
        load.loaded[2 * i] = false;
        load.loaded[2 * i + 1] = false;
    }
    RunLoad(&load, threads < 1 ? 1 : threads);

    float bestArea = -1.0f;
    for (int32_t i = 0; i < count; ++i) {
        if (!load.loaded[2 * i] || !load.loaded[2 * i + 1]) {
            cache->state = kSequenceFailed;
            return;
        }
        const float* rect = cache->maskRects[i];
        const float area = NonNegative(rect[1] - rect[0]) * NonNegative(rect[3] - rect[2]);
        // Strict, so that of equal areas the lowest slot keeps its place.
        if (area > bestArea) {
            for (int k = 0; k < 4; ++k) cache->largestMaskRect[k] = rect[k];
            bestArea = area;
        }
    }
    for (int32_t i = 0; i < count; ++i) BuildAlphaTiles(&cache->frames[i], &cache->frameTiles[i]);
    cache->state = kSequenceLoaded;
}

void LoadRectSequence(RectSequenceCache* cache, const char* folder, const char* framePattern,
                      const char* maskPattern, int32_t firstNumber, int32_t count) {
    LoadRectSequenceFrom(cache, LoadFromModule, nullptr, folder, framePattern, maskPattern, firstNumber,
                         count, SequenceLoadThreads());
}

void LoadRectSequenceFrom(RectSequenceCache* cache, AssetLoader loader, void* context,
                          const PictureSequence& sequence, int threads) {
    LoadRectSequenceFrom(cache, loader, context, sequence.folder, sequence.framePattern, sequence.maskPattern,
                         sequence.firstNumber, sequence.frameCount, threads);
}

void LoadRectSequenceOnce() {
    const PictureSequence& s = kPaperUnfoldSequence;
    LoadRectSequence(&g_rect_sequence, s.folder, s.framePattern, s.maskPattern, s.firstNumber, s.frameCount);
}

void LoadRectSequence2Once() {
    const PictureSequence& s = kPaperUnfold2Sequence;
    LoadRectSequence(&g_rect_sequence_2, s.folder, s.framePattern, s.maskPattern, s.firstNumber,
                     s.frameCount);
}
