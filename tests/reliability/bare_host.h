// A host of the tests' own that calls EffectMain directly with worlds and values built by
// hand: empty and one-pixel worlds, padded and negative strides, NaN pixels, parameter
// values outside their ranges, an absent layer. The reference host refuses to create most
// of these, which is right for a host and wrong for these tests.
#pragma once

#include <string>
#include <vector>

#include "pf_host.h"
#include "shared/test_host.h"
#include "shared/test_world.h"

namespace reliability {

using test_support::TestWorld;

// Straight colour written premultiplied into a world of any depth (16-bit full scale 32768;
// float channels as given, so NaN and infinity go in unchanged).
void PutPixel(TestWorld& world, int x, int y, float r, float g, float b, float a);

// Parameter values by index, 0 being the input layer; filled with the declared defaults.
using Values = std::vector<PF_ParamDef>;

struct BareRender {
    Values values;
    // The layer handed out when the effect checks out parameter 0; null makes that checkout
    // fail with layerError, as a host does when it cannot produce the frame.
    PF_LayerDef* layer = nullptr;
    PF_Err layerError = 512;
    long long frame = 0;  // current_time = frame x 1001 at time scale 30000
};

class BareHost {
public:
    // dlopens the module (each distinct path is its own instance with its own picture
    // caches), runs global setup and parameter setup and keeps the declared defaults.
    bool Open(const std::string& modulePath, std::string& error);

    const Values& Defaults() const { return defaults_; }
    Values DefaultValues() const { return defaults_; }

    // Classic render into output (8 or 16 bits by its deep flag).
    PF_Err RenderClassic(const BareRender& r, TestWorld& output);
    // Smart pre-render and smart render into output at its own depth.
    PF_Err RenderSmart(const BareRender& r, TestWorld& output);

    // Of the last render: pixel function calls, checkouts and suites never given back, and
    // calls no host would accept.
    long long PixelCalls() const { return pixelCalls_; }
    int Outstanding() const { return outstanding_; }
    const std::vector<std::string>& Violations() const { return violations_; }

private:
    void Keep(const test_support::TestHost& host);

    PF_EffectMainFunc main_ = nullptr;
    Values defaults_;
    long long pixelCalls_ = 0;
    int outstanding_ = 0;
    std::vector<std::string> violations_;
};

// True when every pixel of an output world is a premultiplied pixel of its depth: float
// channels finite and in 0..1, integer channels within full scale, colour never above
// alpha. Describes the first offending pixel in why.
bool ValidPremultiplied(const TestWorld& world, std::string& why);

// The pixel bytes of two worlds of the same size and depth, compared row by row
// (their strides may differ).
bool SamePixels(const TestWorld& a, const TestWorld& b);

}  // namespace reliability
