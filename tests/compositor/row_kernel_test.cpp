// The fast path against the per-pixel reference: frames prepared from random parameter values
// (every control at its extremes, in range and beyond), random layers (every depth, odd and
// one-pixel sizes, padded and negative rowbytes, NaN and infinity in float layers) and random
// paper pictures must give the same bits as BuildPixel, and the adapters the same host pixels
// whatever order and threads the host calls them in. The first difference fails with its case.
#include "compositor/row_kernel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "assets/rect_sequence.h"
#include "common/param_indices.h"
#include "compositor/host_pixels.h"
#include "compositor/pixel_builder.h"
#include "compositor/row_map.h"
#include "context/fill_info.h"
#include "context/kernel_plan.h"
#include "context/prepare.h"
#include "host/adapters.h"
#include "host/params_table.h"

namespace {

using Rng = std::mt19937;

int Uniform(Rng& rng, int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng);
}

float UniformF(Rng& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

// A random picture; premultiplied like the decoders' output, or any bytes at all, or grey like
// the sheet photographs (mostly grey, now and then a coloured pixel), or blocks of a few
// colours that differ in one channel or one bit alone (so reads meet equal corners over whole
// runs, and corners that are nearly equal at the blocks' edges).
CachedImage RandomImage(Rng& rng, std::vector<std::unique_ptr<uint8_t[]>>& keep) {
    const uint64_t w = static_cast<uint64_t>(Uniform(rng, 1, 23));
    const uint64_t h = static_cast<uint64_t>(Uniform(rng, 1, 19));
    auto bytes = std::make_unique<uint8_t[]>(w * h * 4);
    const int style = Uniform(rng, 0, 5);
    if (style == 5) {
        static const uint8_t kTones[][4] = {{0, 0, 0, 0},         {0, 0, 0, 255},       {0, 0, 0, 127},
                                            {255, 255, 255, 255}, {127, 127, 127, 127}, {40, 40, 41, 255},
                                            {40, 40, 40, 255},    {40, 168, 40, 255}};
        const uint64_t bw = static_cast<uint64_t>(Uniform(rng, 1, 6));
        const uint64_t bh = static_cast<uint64_t>(Uniform(rng, 1, 6));
        const int first = Uniform(rng, 0, 7);
        const int second = Uniform(rng, 0, 7);
        for (uint64_t i = 0; i < w * h; ++i) {
            const bool odd = ((i % w) / bw + (i / w) / bh) % 2 != 0;
            std::memcpy(&bytes[i * 4], kTones[odd ? second : first], 4);
        }
        const CachedImage img{w, h, bytes.get()};
        keep.push_back(std::move(bytes));
        return img;
    }
    for (uint64_t i = 0; i < w * h; ++i) {
        uint8_t* p = &bytes[i * 4];
        const int a = style == 0 ? 255 : (style == 1 ? Uniform(rng, 0, 1) * 255 : Uniform(rng, 0, 255));
        const int grey = Uniform(rng, 0, 255);
        const bool isGrey = style == 4 && Uniform(rng, 0, 15) != 0;
        for (int c = 0; c < 3; ++c) {
            const int v = isGrey ? grey : Uniform(rng, 0, 255);
            p[c] = static_cast<uint8_t>(style == 3 ? v : (v * a + 127) / 255);
        }
        p[3] = static_cast<uint8_t>(a);
    }
    const CachedImage img{w, h, bytes.get()};
    keep.push_back(std::move(bytes));
    return img;
}

// Both process-wide sequences as random pictures marked loaded, so no file is ever read.
void FillSequences(Rng& rng, std::vector<std::unique_ptr<uint8_t[]>>& keep) {
    for (RectSequenceCache* seq : {&g_rect_sequence, &g_rect_sequence_2}) {
        seq->state = kSequenceLoaded;
        seq->frameCount = seq == &g_rect_sequence ? 8 : 14;
        for (int i = 0; i < seq->frameCount; ++i) {
            seq->frames[i] = RandomImage(rng, keep);
            BuildAlphaTiles(&seq->frames[i], &seq->frameTiles[i]);
            seq->masks[i] = RandomImage(rng, keep);
            const float x0 = UniformF(rng, -0.1f, 0.6f);
            const float y0 = UniformF(rng, -0.1f, 0.6f);
            // Now and then a degenerate rectangle.
            const float w = Uniform(rng, 0, 9) == 0 ? 0.0f : UniformF(rng, 0.05f, 0.9f);
            const float rect[4] = {x0, x0 + w, y0, y0 + UniformF(rng, 0.05f, 0.9f)};
            std::memcpy(seq->maskRects[i], rect, sizeof rect);
        }
        seq->paper = RandomImage(rng, keep);
        const float largest[4] = {0.02f, 0.97f, 0.05f, 0.93f};
        std::memcpy(seq->largestMaskRect, largest, sizeof largest);
    }
}

// A host world of the given format with random content; rows padded, or stored bottom-up
// behind a negative rowbytes.
struct RandomLayer {
    std::vector<unsigned char> bytes;
    PF_LayerDef world{};
    int format = PF_PixelFormat_ARGB32;
    std::string what;

    RandomLayer(Rng& rng, int fmt, int maxW = 41, int maxH = 29) : format(fmt) {
        const int w = Uniform(rng, 0, 4) == 0 ? 1 : Uniform(rng, 1, maxW);
        const int h = Uniform(rng, 0, 4) == 0 ? 1 : Uniform(rng, 1, maxH);
        const int pixelBytes = fmt == PF_PixelFormat_ARGB128 ? 16 : (fmt == PF_PixelFormat_ARGB64 ? 8 : 4);
        const int pad = Uniform(rng, 0, 2) * Uniform(rng, 1, 13);
        const int stride = w * pixelBytes + pad;
        const bool bottomUp = Uniform(rng, 0, 3) == 0;
        bytes.assign(static_cast<size_t>(stride) * h, 0);
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        const int content = Uniform(rng, 0, 2);  // 0 opaque, 1 cut-out, 2 anything
        for (int y = 0; y < h; ++y) {
            unsigned char* row = bytes.data() + static_cast<size_t>(y) * stride;
            for (int x = 0; x < w; ++x) {
                float ch[4];
                const bool inside = content != 1 || (x * 3 > w && y * 3 > h && x * 3 < 2 * w);
                ch[0] = content == 0 ? 1.0f : (inside ? UniformF(rng, 0.0f, 1.0f) : 0.0f);
                for (int c = 1; c < 4; ++c) ch[c] = UniformF(rng, 0.0f, 1.0f) * ch[0];
                if (Uniform(rng, 0, 5) == 0) ch[2] = ch[0];  // strong greens for the keyer
                if (fmt == PF_PixelFormat_ARGB128) {
                    if (Uniform(rng, 0, 20) == 0) {
                        const float odd[] = {nan, inf, -inf, -0.5f, 2.5f, 1e-30f, -0.0f};
                        ch[Uniform(rng, 0, 3)] = odd[Uniform(rng, 0, 6)];
                    }
                    std::memcpy(row + x * 16, ch, 16);
                } else if (fmt == PF_PixelFormat_ARGB64) {
                    uint16_t v[4];
                    for (int c = 0; c < 4; ++c) v[c] = static_cast<uint16_t>(ch[c] * 32768.0f);
                    if (Uniform(rng, 0, 30) == 0) v[Uniform(rng, 0, 3)] = 65535;  // beyond full scale
                    std::memcpy(row + x * 8, v, 8);
                } else {
                    for (int c = 0; c < 4; ++c) row[x * 4 + c] = static_cast<unsigned char>(ch[c] * 255.0f);
                }
            }
        }
        world.width = w;
        world.height = h;
        world.rowbytes = bottomUp ? -stride : stride;
        world.data = bottomUp ? bytes.data() + static_cast<size_t>(stride) * (h - 1) : bytes.data();
        what = std::to_string(w) + "x" + std::to_string(h) + " stride " + std::to_string(world.rowbytes);
    }
};

// A random value of every parameter: its minimum, maximum, default or anything between for
// sliders, any choice (and one beyond) for popups, and random colours.
std::vector<PF_ParamDef> RandomParams(Rng& rng) {
    std::vector<PF_ParamDef> defs(kParamCount);
    for (const ParamEntry& e : g_param_table) {
        PF_ParamDef& d = defs[static_cast<size_t>(e.index)];
        FillParamDef(e, &d);
        const int pick = Uniform(rng, 0, 5);
        switch (e.type) {
            case PF_Param_SLIDER:
                d.u.sd.value = pick == 0   ? e.minimum
                               : pick == 1 ? e.maximum
                               : pick == 2 ? e.defaultValue
                                           : Uniform(rng, e.minimum, e.maximum);
                break;
            case PF_Param_POPUP:
                d.u.pd.value =
                    pick == 0 ? e.defaultValue : Uniform(rng, 1, PopupChoiceCount(e.choices) + (pick == 1));
                break;
            case PF_Param_CHECKBOX:
                d.u.bd.value = Uniform(rng, 0, 1);
                break;
            case PF_Param_COLOR:
                d.u.cd.value = PF_Pixel{255, static_cast<A_u_char>(Uniform(rng, 0, 255)),
                                        static_cast<A_u_char>(Uniform(rng, 0, 255)),
                                        static_cast<A_u_char>(Uniform(rng, 0, 255))};
                break;
            default:
                break;
        }
    }
    return defs;
}

// Now and then a working-unit value no slider gives: huge, tiny, negative or not a number.
void PushToExtremes(Rng& rng, PleatwiseInfo* info) {
    float* fields[] = {&info->size,
                       &info->positionX,
                       &info->mediaSize,
                       &info->mediaRotation,
                       &info->zoomAnimation,
                       &info->borderSize,
                       &info->paperHue,
                       &info->paperSaturation,
                       &info->paperTintAmount,
                       &info->textureBrightness,
                       &info->shadowBlur,
                       &info->matte};
    const float odd[] = {0.0f,
                         -0.0f,
                         1e-7f,
                         -3.0f,
                         1e6f,
                         std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity()};
    const int n = Uniform(rng, 0, 2);
    for (int i = 0; i < n; ++i) *fields[Uniform(rng, 0, 11)] = odd[Uniform(rng, 0, 6)];
}

bool SameBits(const RGBA& a, const RGBA& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

std::string Show(const RGBA& c) {
    char text[128];
    std::snprintf(text, sizeof text, "(%a, %a, %a, %a)", c.r, c.g, c.b, c.a);
    return text;
}

const int kFormats[] = {PF_PixelFormat_ARGB32, PF_PixelFormat_ARGB64, PF_PixelFormat_ARGB128};

class RowKernel : public ::testing::Test {
protected:
    void SetUp() override { FillSequences(rng_, pictures_); }
    void TearDown() override {
        for (RectSequenceCache* seq : {&g_rect_sequence, &g_rect_sequence_2}) {
            std::memset(static_cast<void*>(seq), 0, sizeof *seq);
            seq->state = kSequenceFailed;
        }
    }

    // A frame prepared from random parameters over a random layer of the format; `media`
    // picks a source mode other than Standard and a time when the media is in view.
    std::unique_ptr<RenderContext> RandomFrame(const RandomLayer& layer, int width, int height,
                                               bool media = false) {
        std::vector<PF_ParamDef> params = RandomParams(rng_);
        if (Uniform(rng_, 0, 2) == 0) {
            // A third of the frames as drawn in use: every control at its default but the
            // source, the assemble style, the paper blend mode and Black BG.
            for (const ParamEntry& e : g_param_table) {
                const size_t i = static_cast<size_t>(e.index);
                if (e.index != kParamSourceMode && e.index != kParamAssembleStyle &&
                    e.index != kParamPaperBlendMode && e.index != kParamBlackBackground)
                    FillParamDef(e, &params[i]);
            }
        }
        int frame = Uniform(rng_, 0, 400);
        if (media) {
            // The sheet and the media at their default place and size, the animation unfolded.
            const int kept[] = {kParamSize,         kParamPositionX,      kParamPositionY,
                                kParamMediaSize,    kParamMediaPositionX, kParamMediaPositionY,
                                kParamUnfoldAmount, kParamAnimationMode,  kParamZoomAnimation,
                                kParamOverallMix};
            for (const ParamEntry& e : g_param_table) {
                if (std::find(std::begin(kept), std::end(kept), e.index) != std::end(kept))
                    FillParamDef(e, &params[static_cast<size_t>(e.index)]);
            }
            params[kParamSourceMode].u.pd.value = Uniform(rng_, kSourceGreenScreen, kSourceText);
            frame = Uniform(rng_, 8, 60);
            // Half the time blocks in flight: the home and covering searches near region edges.
            if (Uniform(rng_, 0, 1) == 0) {
                params[kParamAssembleStyle].u.pd.value = kAssembleExplodeBlocks;
                frame = Uniform(rng_, 0, 30);
            }
        }
        auto ctx = std::make_unique<RenderContext>();
        FillPleatwiseInfo(&ctx->info, params.data(), width, height, frame * 100, 100);
        // Half the frames keep the paper's hue and do not oversaturate it: then the paper greys
        // need no HSV round trip, and Standard frames are composed in lanes.
        if (Uniform(rng_, 0, 1) == 0) {
            ctx->info.paperHue = 0.0f;
            ctx->info.paperSaturation = std::fmin(ctx->info.paperSaturation, 1.0f);
        }
        if (Uniform(rng_, 0, media ? 1 : 3) == 0) PushToExtremes(rng_, &ctx->info);
        ctx->input = Uniform(rng_, 0, 15) == 0 ? nullptr : &layer.world;
        ctx->pixelFormat = layer.format;
        PrepareRenderContext(ctx.get());
        return ctx;
    }

    Rng rng_{20261220};
    std::vector<std::unique_ptr<uint8_t[]>> pictures_;
};

// Every instruction set of the mapping that this build has and this processor runs.
std::vector<int> AvailableIsas() {
    std::vector<int> isas;
    for (int isa = 0; isa < kRowIsaCount; ++isa) {
        if (RowIsaAvailable(isa)) isas.push_back(isa);
    }
    return isas;
}

// Every row of the frame through the row kernel of each instruction set against BuildPixel.
void ExpectRowsMatch(Rng& rng, const RenderContext* ctx, const std::vector<int>& isas,
                     const RandomLayer& layer, int round) {
    const int width = ctx->info.outputWidth;
    const int height = ctx->info.outputHeight;
    std::vector<RGBA> run(static_cast<size_t>(width));
    std::vector<RowKernelPlan> plans(isas.size());
    for (size_t i = 0; i < isas.size(); ++i) PlanRowKernel(ctx, isas[i], &plans[i]);
    for (int y = 0; y < height; ++y) {
        for (size_t i = 0; i < isas.size(); ++i) {
            const int isa = isas[i];
            // A run may start anywhere in the row.
            const int x0 = Uniform(rng, 0, 3) == 0 ? Uniform(rng, 0, width - 1) : 0;
            BuildPixelRun(plans[i], x0, y, width - x0, run.data() + x0);
            for (int x = x0; x < width; ++x) {
                const RGBA plain = BuildPixel(ctx, x, y);
                ASSERT_TRUE(SameBits(run[static_cast<size_t>(x)], plain))
                    << RowIsaName(isa) << " round " << round << " kernel " << ctx->plan.kernel << " mode "
                    << ctx->info.sourceMode << " style " << ctx->info.assembleStyle << " blend "
                    << ctx->info.paperBlendMode << " format " << layer.format << " layer " << layer.what
                    << " pixel " << x << "," << y << " of " << width << "x" << height << ": fast "
                    << Show(run[static_cast<size_t>(x)]) << " plain " << Show(plain);
            }
        }
    }
}

std::vector<int> ComparedIsas(::testing::Test& test) {
    const std::vector<int> isas = AvailableIsas();
    std::string names;
    for (int isa : isas) names += std::string(" ") + RowIsaName(isa);
    test.RecordProperty("instruction_sets", names);
    std::printf("instruction sets compared:%s\n", names.c_str());
    return isas;
}

TEST_F(RowKernel, EveryPixelMatchesThePerPixelPath) {
    int frames = 0;
    int laneFrames = 0;
    int kernels[kKernelExplode + 1] = {};
    const std::vector<int> isas = ComparedIsas(*this);
    for (int round = 0; round < 900; ++round) {
        const int format = kFormats[round % 3];
        const RandomLayer layer(rng_, format);
        // Mostly narrow; now and then wider than one run of the mapping.
        const int width =
            Uniform(rng_, 0, 5) == 0 ? 1 : Uniform(rng_, 1, Uniform(rng_, 0, 9) == 0 ? 300 : 67);
        const int height = Uniform(rng_, 0, 5) == 0 ? 1 : Uniform(rng_, 1, 9);
        auto ctx = RandomFrame(layer, width, height);
        ++kernels[ctx->plan.kernel];
        RowKernelPlan plan;
        PlanRowKernel(ctx.get(), &plan);
        if (plan.standardInLanes) ++laneFrames;
        ++frames;
        ExpectRowsMatch(rng_, ctx.get(), isas, layer, round);
        if (HasFatalFailure()) return;
    }
    // The random frames reach every kernel.
    for (int k = kKernelStandard; k <= kKernelExplode; ++k) EXPECT_GT(kernels[k], 20) << "kernel " << k;
    EXPECT_GT(laneFrames, 60) << "of " << kernels[kKernelStandard] << " Standard frames";
    std::printf("Standard frames: %d, composed in lanes: %d\n", kernels[kKernelStandard], laneFrames);
    EXPECT_EQ(frames, 900);
}

// Sheets of two colours in blocks, the colours differing in one channel or in one bit of
// the opacity alone: where a vector's reads meet equal corners, one corner stands for four,
// and a fault in telling equal from nearly equal shows at the blocks' edges.
TEST_F(RowKernel, TwoToneSheetsMatchThePerPixelPath) {
    struct Pair {
        uint8_t a[4], b[4];
    };
    const Pair pairs[] = {
        {{0, 0, 0, 127}, {0, 0, 0, 255}},              // opacity, top bit alone
        {{0, 0, 0, 0}, {0, 0, 0, 255}},                // opacity alone
        {{200, 200, 200, 200}, {200, 200, 200, 255}},  // opacity alone, under a colour
        {{40, 40, 40, 255}, {40, 40, 41, 255}},        // blue, low bit
        {{127, 127, 127, 127}, {255, 255, 255, 255}},  // every channel, top bit alone
    };
    const std::vector<int> isas = AvailableIsas();
    const RandomLayer layer(rng_, PF_PixelFormat_ARGB32);
    int compared = 0;
    for (const Pair& pair : pairs) {
        const uint64_t w = 17, h = 13;
        auto bytes = std::make_unique<uint8_t[]>(w * h * 4);
        for (uint64_t i = 0; i < w * h; ++i)
            std::memcpy(&bytes[i * 4], ((i % w) / 3 + (i / w) / 2) % 2 != 0 ? pair.b : pair.a, 4);
        auto clear = std::make_unique<uint8_t[]>(w * h * 4);
        std::memset(clear.get(), 0, w * h * 4);
        // The tones as every picture, then as the mask and paper under a clear frame photo
        // (an opaque one would cover what the mask lets through).
        for (int time : {0, 120, 400, -1, -120, -400}) {
            const CachedImage tones{w, h, bytes.get()};
            const CachedImage none{w, h, clear.get()};
            for (RectSequenceCache* seq : {&g_rect_sequence, &g_rect_sequence_2}) {
                for (int i = 0; i < seq->frameCount; ++i) {
                    seq->frames[i] = time >= 0 ? tones : none;
                    seq->masks[i] = seq->paper = tones;
                    BuildAlphaTiles(&seq->frames[i], &seq->frameTiles[i]);
                }
            }
            time = time < 0 ? -time : time;
            std::vector<PF_ParamDef> params(kParamCount);
            for (const ParamEntry& e : g_param_table) FillParamDef(e, &params[static_cast<size_t>(e.index)]);
            auto ctx = std::make_unique<RenderContext>();
            const int width = 96, height = 7;
            FillPleatwiseInfo(&ctx->info, params.data(), width, height, time * 100, 100);
            ctx->input = &layer.world;
            ctx->pixelFormat = layer.format;
            PrepareRenderContext(ctx.get());
            std::vector<RowKernelPlan> plans(isas.size());
            for (size_t i = 0; i < isas.size(); ++i) {
                PlanRowKernel(ctx.get(), isas[i], &plans[i]);
                ASSERT_TRUE(plans[i].standardInLanes) << "time " << time;
            }
            std::vector<RGBA> run(static_cast<size_t>(width));
            for (int y = 0; y < height; ++y) {
                for (size_t i = 0; i < isas.size(); ++i) {
                    const int isa = isas[i];
                    BuildPixelRun(plans[i], 0, y, width, run.data());
                    for (int x = 0; x < width; ++x) {
                        const RGBA plain = BuildPixel(ctx.get(), x, y);
                        ASSERT_TRUE(SameBits(run[static_cast<size_t>(x)], plain))
                            << RowIsaName(isa) << " tones " << int{pair.a[3]} << "/" << int{pair.b[3]}
                            << " time " << time << " pixel " << x << "," << y << ": fast "
                            << Show(run[static_cast<size_t>(x)]) << " plain " << Show(plain);
                        ++compared;
                    }
                }
            }
        }
        pictures_.push_back(std::move(bytes));
        pictures_.push_back(std::move(clear));
    }
    EXPECT_GT(compared, 0);
}

// Keyed, alpha and text media in view over layers large enough that the border's sixteen
// reads a pixel reach many layer rows and columns apart (where a per-run memory of keyed
// opacities by column and row could mix up two pixels).
TEST_F(RowKernel, MediaReadsMatchThePerPixelPath) {
    const std::vector<int> isas = ComparedIsas(*this);
    int kernels[kKernelExplode + 1] = {};
    int laneFrames[kKernelExplode + 1] = {};
    for (int round = 0; round < 200; ++round) {
        const int format = kFormats[round % 3];
        const RandomLayer layer(rng_, format, 400, 300);
        auto ctx = RandomFrame(layer, Uniform(rng_, 1, 260), Uniform(rng_, 1, 40), true);
        ++kernels[ctx->plan.kernel];
        RowKernelPlan plan;
        PlanRowKernel(ctx.get(), &plan);
        if (plan.mediaInLanes) ++laneFrames[ctx->plan.kernel];
        ExpectRowsMatch(rng_, ctx.get(), isas, layer, round);
        if (HasFatalFailure()) return;
    }
    for (int k : {kKernelKeyed, kKernelText, kKernelExplode}) EXPECT_GT(kernels[k], 10) << "kernel " << k;
    // Keyed, text and block frames are composed in lanes wherever their terms allow.
    for (int k : {kKernelKeyed, kKernelText, kKernelExplode}) {
        EXPECT_GT(laneFrames[k], 5) << "kernel " << k << ": " << laneFrames[k] << " of " << kernels[k];
        std::printf("kernel %d: %d frames, %d in lanes\n", k, kernels[k], laneFrames[k]);
    }
}

// The lanes' conversion of a run to host pixels against the adapters' one pixel at a time, for
// every instruction set: channels at the clamps' and the quantiser's edges (not a number,
// infinities, signed zeros, just inside and outside 0 and 1, the steps of each depth) and
// runs of every length up to two vectors and a part.
TEST(HostPixels, MatchTheAdaptersConversion) {
    std::vector<float> edges = {std::numeric_limits<float>::quiet_NaN(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::infinity(),
                                -1.0f,
                                -0.0f,
                                0.0f,
                                std::numeric_limits<float>::denorm_min(),
                                1e-7f,
                                std::nextafter(1.0f, 0.0f),
                                1.0f,
                                std::nextafter(1.0f, 2.0f),
                                2.0f};
    for (int k = 1; k < 255; k += 17) {
        const float step = static_cast<float>(k) / 255.0f;
        edges.push_back(step);
        edges.push_back(std::nextafter(step, 0.0f));
        edges.push_back(std::nextafter(step, 1.0f));
        edges.push_back(static_cast<float>(k) / 32768.0f);
    }
    Rng rng(7);
    for (int isa : AvailableIsas()) {
        for (int n = 0; n <= 40; ++n) {
            std::vector<RGBA> in(static_cast<size_t>(n));
            for (RGBA& c : in) {
                float* channel = &c.r;
                for (int i = 0; i < 4; ++i) {
                    channel[i] =
                        Uniform(rng, 0, 3) == 0
                            ? std::uniform_real_distribution<float>(0.0f, 1.0f)(rng)
                            : edges[static_cast<size_t>(Uniform(rng, 0, static_cast<int>(edges.size()) - 1))];
                }
            }
            std::vector<PF_Pixel> p8(static_cast<size_t>(n) + 1, PF_Pixel{1, 2, 3, 4});
            std::vector<PF_Pixel16> p16(static_cast<size_t>(n) + 1, PF_Pixel16{1, 2, 3, 4});
            std::vector<PF_PixelFloat> pf(static_cast<size_t>(n) + 1, PF_PixelFloat{1, 2, 3, 4});
            HostPixels8(isa, in.data(), n, p8.data());
            HostPixels16(isa, in.data(), n, p16.data());
            HostPixelsFloat(isa, in.data(), n, pf.data());
            for (int i = 0; i < n; ++i) {
                const PF_Pixel e8 = ToPixel8(in[static_cast<size_t>(i)]);
                const PF_Pixel16 e16 = ToPixel16(in[static_cast<size_t>(i)]);
                ASSERT_EQ(std::memcmp(&p8[static_cast<size_t>(i)], &e8, sizeof e8), 0)
                    << RowIsaName(isa) << " 8 bits, pixel " << i << " of " << n;
                ASSERT_EQ(std::memcmp(&p16[static_cast<size_t>(i)], &e16, sizeof e16), 0)
                    << RowIsaName(isa) << " 16 bits, pixel " << i << " of " << n;
                const PF_PixelFloat ef = ToPixelFloat(in[static_cast<size_t>(i)]);
                ASSERT_EQ(std::memcmp(&pf[static_cast<size_t>(i)], &ef, sizeof ef), 0)
                    << RowIsaName(isa) << " 32 bits, pixel " << i << " of " << n;
            }
            // Nothing past the run is written.
            EXPECT_EQ(p8[static_cast<size_t>(n)].alpha, 1) << RowIsaName(isa) << " " << n;
            EXPECT_EQ(p16[static_cast<size_t>(n)].alpha, 1) << RowIsaName(isa) << " " << n;
            EXPECT_EQ(pf[static_cast<size_t>(n)].alpha, 1.0f) << RowIsaName(isa) << " " << n;
        }
    }
}

// The host pixels of a frame, filled by calling an adapter in the given order on `threads`
// threads, each taking every threads-th entry of the order.
template <typename Pixel>
std::vector<Pixel> Iterate(PF_Err (*fn)(void*, A_long, A_long, Pixel*, Pixel*), const RowKernelPlan* plan,
                           const std::vector<int>& order, int threads) {
    const int width = plan->ctx->info.outputWidth;
    std::vector<Pixel> out(order.size());
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            for (size_t i = static_cast<size_t>(t); i < order.size(); i += static_cast<size_t>(threads)) {
                const int p = order[i];
                Pixel in{};
                fn(const_cast<RowKernelPlan*>(plan), p % width, p / width, &in, &out[static_cast<size_t>(p)]);
            }
        });
    }
    for (std::thread& th : pool) th.join();
    return out;
}

template <typename Pixel>
void ExpectSameFrame(const std::vector<Pixel>& a, const std::vector<Pixel>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof(Pixel)), 0) << what << ": pixel " << i;
    }
}

template <typename Pixel>
void CheckOrders(Rng& rng, PF_Err (*fn)(void*, A_long, A_long, Pixel*, Pixel*), Pixel (*convert)(const RGBA&),
                 const RenderContext* ctx) {
    const int width = ctx->info.outputWidth;
    const int count = width * ctx->info.outputHeight;
    std::vector<Pixel> reference(static_cast<size_t>(count));
    for (int p = 0; p < count; ++p)
        reference[static_cast<size_t>(p)] = convert(BuildPixel(ctx, p % width, p / width));
    RowKernelPlan plan;
    PlanRowKernel(ctx, &plan);

    std::vector<int> rows(static_cast<size_t>(count));
    std::iota(rows.begin(), rows.end(), 0);
    ExpectSameFrame(Iterate(fn, &plan, rows, 1), reference, "rows in order");
    std::vector<int> backwards(rows.rbegin(), rows.rend());
    ExpectSameFrame(Iterate(fn, &plan, backwards, 1), reference, "backwards");
    std::vector<int> shuffled = rows;
    std::shuffle(shuffled.begin(), shuffled.end(), rng);
    ExpectSameFrame(Iterate(fn, &plan, shuffled, 3), reference, "shuffled on three threads");
    // Columns first: every call starts a new row.
    std::vector<int> columns;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < ctx->info.outputHeight; ++y) columns.push_back(y * width + x);
    ExpectSameFrame(Iterate(fn, &plan, columns, 2), reference, "columns first");
}

TEST_F(RowKernel, AdaptersGiveTheSamePixelsInAnyOrder) {
    for (int round = 0; round < 24; ++round) {
        const int format = kFormats[round % 3];
        const RandomLayer layer(rng_, format);
        // Wider than one run, so runs join up within a row.
        auto ctx = RandomFrame(layer, Uniform(rng_, 129, 300), Uniform(rng_, 2, 5));
        SCOPED_TRACE("round " + std::to_string(round));
        if (format == PF_PixelFormat_ARGB128) {
            CheckOrders<PF_PixelFloat>(rng_, RenderFloat, ToPixelFloat, ctx.get());
        } else if (format == PF_PixelFormat_ARGB64) {
            CheckOrders<PF_Pixel16>(rng_, Render16, ToPixel16, ctx.get());
        } else {
            CheckOrders<PF_Pixel>(rng_, Render8, ToPixel8, ctx.get());
        }
    }
    // A second frame whose context reuses the first one's storage must not see its rows, nor
    // the first frame's plan when only the context was prepared again: a Standard frame in
    // lanes at the default parameters, drawn again without its mix. Calls out of row order
    // come first, then the row in order.
    const RandomLayer layer(rng_, PF_PixelFormat_ARGB32);
    std::vector<PF_ParamDef> params(kParamCount);
    for (const ParamEntry& e : g_param_table) FillParamDef(e, &params[static_cast<size_t>(e.index)]);
    auto ctx = std::make_unique<RenderContext>();
    const int width = 150;
    FillPleatwiseInfo(&ctx->info, params.data(), width, 2, 1200, 100);
    // Without the paper blend no coloured frame photo hands pixels back to the per-pixel way.
    ctx->info.paperBlend = 0.0f;
    ctx->input = &layer.world;
    ctx->pixelFormat = layer.format;
    RowKernelPlan plan;
    PrepareFrame(ctx.get(), &plan);
    ASSERT_TRUE(plan.standardInLanes);
    std::vector<PF_Pixel> before(width);
    PF_Pixel in{};
    for (int x = 0; x < width; ++x) Render8(&plan, x, 0, &in, &before[static_cast<size_t>(x)]);
    ctx->info.overallMix = 0.0f;
    for (bool replan : {false, true}) {
        if (replan) {
            PrepareFrame(ctx.get(), &plan);
        } else {
            PrepareRenderContext(ctx.get());
        }
        int changed = 0;
        for (int x : {1, 77}) {
            PF_Pixel out{};
            Render8(&plan, x, 0, &in, &out);
            const PF_Pixel expected = ToPixel8(BuildPixel(ctx.get(), x, 0));
            EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0) << x << (replan ? " planned again" : "");
        }
        for (int x = 0; x < width; ++x) {
            PF_Pixel out{};
            Render8(&plan, x, 0, &in, &out);
            const PF_Pixel expected = ToPixel8(BuildPixel(ctx.get(), x, 0));
            EXPECT_EQ(std::memcmp(&out, &expected, sizeof out), 0) << x << (replan ? " planned again" : "");
            changed += std::memcmp(&out, &before[static_cast<size_t>(x)], sizeof out) != 0;
        }
        EXPECT_GT(changed, 0) << "the mix changed no pixel";
    }
}

}  // namespace
