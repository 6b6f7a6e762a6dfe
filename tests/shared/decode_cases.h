// Cases every platform's picture decoder and sequence loader are held to, shared by the
// Linux, macOS and Windows suites so that each platform is tested against the same table.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "assets/rect_sequence.h"

namespace test_support {

// Inputs no decoder may take for a picture; each must leave the caller's record alone.
struct UndecodableInput {
    std::string name;
    std::vector<uint8_t> bytes;
    const void* data;  // null for the null-data case, else bytes.data() or goodPng's
    size_t size;
};

// goodPng is a small valid PNG from the platform's own writer; it provides the cut-short
// and signature-only cases and the bytes behind the zero-size one.
inline std::vector<UndecodableInput> UndecodableInputs(const std::vector<uint8_t>& goodPng) {
    std::vector<uint8_t> noise(2048);
    uint32_t state = 12345;
    for (auto& b : noise) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    std::vector<uint8_t> pngThenNoise(goodPng.begin(), goodPng.begin() + 8);
    pngThenNoise.insert(pngThenNoise.end(), noise.begin(), noise.end());
    std::vector<uint8_t> jpegThenNoise = {0xFF, 0xD8, 0xFF};
    jpegThenNoise.insert(jpegThenNoise.end(), noise.begin(), noise.end());
    std::vector<UndecodableInput> cases = {
        {"null data", {}, nullptr, 16},
        {"zero size", {}, goodPng.data(), 0},
        {"signature only", {goodPng.begin(), goodPng.begin() + 8}, nullptr, 0},
        {"cut short", {goodPng.begin(), goodPng.begin() + std::ptrdiff_t(goodPng.size() / 2)}, nullptr, 0},
        {"random bytes", noise, nullptr, 0},
        {"png signature then noise", pngThenNoise, nullptr, 0},
        {"jpeg marker then noise", jpegThenNoise, nullptr, 0},
        {"only a jpeg start", {0xFF, 0xD8, 0xFF}, nullptr, 0},
        {"gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0}, nullptr, 0},
        {"text", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'}, nullptr, 0},
    };
    for (UndecodableInput& c : cases) {
        if (c.bytes.empty()) continue;  // the two that point elsewhere
        c.data = c.bytes.data();
        c.size = c.bytes.size();
    }
    return cases;
}

// Premultiplication as every decoder rounds it.
inline uint8_t Premultiplied(unsigned c, unsigned a) {
    return static_cast<uint8_t>((c * a + 127) / 255);
}

// 256 x 256 straight R, G, B, A: column = colour value, row = alpha, all 65536 pairs.
inline std::vector<uint8_t> EveryColourAtEveryAlpha() {
    std::vector<uint8_t> rgba;
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned c = 0; c < 256; ++c) {
            rgba.insert(rgba.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(255 - c),
                                     static_cast<uint8_t>(c / 2), static_cast<uint8_t>(a)});
        }
    }
    return rgba;
}

// That pixels (256 x 256, row 0 first) hold EveryColourAtEveryAlpha() premultiplied.
inline ::testing::AssertionResult PremultipliedEveryColourAtEveryAlpha(const uint8_t* pixels) {
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned c = 0; c < 256; ++c) {
            const uint8_t* p = pixels + (a * 256 + c) * 4;
            if (p[0] != Premultiplied(c, a) || p[1] != Premultiplied(255 - c, a) ||
                p[2] != Premultiplied(c / 2, a) || p[3] != a) {
                return ::testing::AssertionFailure() << "colour " << c << " at alpha " << a;
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Starts eight threads that call EnsureRectSequence together; returns what each saw and
// fills states with the record's state as each found it.
inline std::vector<const RectSequenceCache*> EnsureFromManyThreads(bool second, std::vector<int>* states) {
    constexpr int kCallers = 8;
    std::vector<const RectSequenceCache*> seen(kCallers, nullptr);
    states->assign(kCallers, 0);
    std::atomic<int> ready{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([&, t] {
            ready.fetch_add(1);
            while (ready.load() < kCallers) std::this_thread::yield();
            seen[t] = EnsureRectSequence(second);
            (*states)[t] = seen[t]->state;
        });
    }
    for (auto& c : callers) c.join();
    return seen;
}

}  // namespace test_support
