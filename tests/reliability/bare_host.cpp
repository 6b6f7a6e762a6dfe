#include "bare_host.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string_view>

#include "shared/fake_suites.h"
#include "shared/host_suites.h"

namespace reliability {

namespace {

constexpr size_t kGuardBytes = 64;
constexpr uint8_t kGuard = 0xC3;
constexpr A_long kTimeStep = 1001;
constexpr A_u_long kTimeScale = 30000;

int PixelSize(int depth) {
    return depth == 32   ? int(sizeof(PF_PixelFloat))
           : depth == 16 ? int(sizeof(PF_Pixel16))
                         : int(sizeof(PF_Pixel));
}

// What one command works on; the callbacks find it through effect_ref, the suites (which
// carry no reference) through the calling thread: this host iterates on that thread.
struct Command final : test_support::SuiteHost {
    const BareRender* render = nullptr;
    BareWorld* output = nullptr;
    Values* adding = nullptr;
    int outstanding = 0;
    int suitesHeld = 0;

    PF_Err PixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) override {
        if (output == nullptr || world == nullptr || format == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        *format = output->Format();
        return PF_Err_NONE;
    }

    PF_Err BeforeIterate(const char*, A_long, A_long, const PF_EffectWorld*, const PF_Rect* area, const void*,
                         bool hasPixelFunc, const PF_EffectWorld* dst) override {
        if (dst == nullptr || !hasPixelFunc || area != nullptr) return PF_Err_BAD_CALLBACK_PARAM;
        return PF_Err_NONE;
    }
};
thread_local Command* t_command = nullptr;

test_support::SuiteHost* CurrentCommand() {
    return t_command;
}
using Suites = test_support::HostSuites<CurrentCommand>;

Command* From(PF_ProgPtr ref) {
    return reinterpret_cast<Command*>(ref);
}

PF_Err AddParam(PF_ProgPtr ref, PF_ParamIndex, PF_ParamDef* def) {
    Command* c = From(ref);
    if (c->adding == nullptr || def == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    c->adding->push_back(*def);
    return PF_Err_NONE;
}

PF_Err CheckoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long, A_long, A_u_long, PF_ParamDef* param) {
    Command* c = From(ref);
    if (c->render == nullptr || param == nullptr || index < 0 || size_t(index) >= c->render->values.size())
        return PF_Err_BAD_CALLBACK_PARAM;
    if (index == 0) {
        if (c->render->layer == nullptr) return c->render->layerError;
        *param = c->render->values[0];
        param->u.ld = *c->render->layer;
    } else {
        *param = c->render->values[size_t(index)];
    }
    ++c->outstanding;
    return PF_Err_NONE;
}

PF_Err CheckinParam(PF_ProgPtr ref, PF_ParamDef*) {
    --From(ref)->outstanding;
    return PF_Err_NONE;
}

PF_ANSICallbacksSuite1 g_ansi = {test_support::HostSprintf};
PF_UtilCallbacks g_utils = {{test_support::HostSprintf}};

SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
    const test_support::OfferedSuite ansi[] = {{kPFANSISuite, kPFANSISuiteVersion1, &g_ansi}};
    const void* found = test_support::FindSuite(ansi, name, version);
    if (found == nullptr) found = Suites::Find(name, version);
    if (found != nullptr && suite != nullptr) {
        *suite = found;
        if (t_command != nullptr) ++t_command->suitesHeld;
        return 0;
    }
    return A_Err_MISSING_SUITE;
}

SPErr ReleaseSuite(const char*, A_long) {
    if (t_command != nullptr) --t_command->suitesHeld;
    return 0;
}

SPBasicSuite g_basic = {AcquireSuite, ReleaseSuite};

PF_Err CheckoutLayer(PF_ProgPtr ref, A_long, A_long, const PF_RenderRequest* req, A_long, A_long, A_u_long,
                     PF_CheckoutResult* result) {
    Command* c = From(ref);
    if (req == nullptr || result == nullptr || c->render == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    result->result_rect = req->rect;
    result->max_result_rect = req->rect;
    return PF_Err_NONE;
}

PF_Err CheckoutOutput(PF_ProgPtr ref, PF_EffectWorld** output) {
    Command* c = From(ref);
    if (output == nullptr || c->output == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    *output = c->output->Def();
    return PF_Err_NONE;
}

PF_InData InData(Command& c, long long frame) {
    PF_InData in{};
    in.inter.checkout_param = CheckoutParam;
    in.inter.checkin_param = CheckinParam;
    in.inter.add_param = AddParam;
    in.utils = &g_utils;
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(&c);
    in.appl_id = 0x46585443;  // 'FXTC'
    in.current_time = A_long(frame * kTimeStep);
    in.time_step = kTimeStep;
    in.time_scale = kTimeScale;
    in.pica_basicP = &g_basic;
    return in;
}

// Runs one command with t_command set, so that the suites find it.
PF_Err Send(PF_EffectMainFunc main, Command& c, PF_Cmd cmd, PF_InData& in, PF_OutData& out,
            PF_ParamDef** params, PF_LayerDef* output, void* extra) {
    Command* outer = t_command;
    t_command = &c;
    const PF_Err err = main(cmd, &in, &out, params, output, extra);
    t_command = outer;
    return err;
}

}  // namespace

BareWorld::BareWorld(int width, int height, int depth, long rowbytes, bool bottomUp) : depth_(depth) {
    const size_t w = width > 0 ? size_t(width) : 0;
    const size_t h = height > 0 ? size_t(height) : 0;
    pixelBytes_ = w * size_t(PixelSize(depth));
    stride_ = rowbytes > 0 && size_t(rowbytes) > pixelBytes_ ? size_t(rowbytes) : pixelBytes_;
    guard_ = kGuardBytes;
    storage_.assign(guard_ * 2 + stride_ * h, kGuard);
    uint8_t* first = storage_.data() + guard_;
    def_.width = width;
    def_.height = height;
    def_.world_flags = depth == 16 ? 1 : 0;  // PF_WorldFlag_DEEP
    if (bottomUp && h > 0) {
        def_.data = first + stride_ * (h - 1);
        def_.rowbytes = -A_long(stride_);
    } else {
        def_.data = first;
        def_.rowbytes = A_long(stride_);
    }
    FillPixels(0);
}

PF_PixelFormat BareWorld::Format() const {
    return depth_ == 32 ? 0x32336561 : depth_ == 16 ? 0x36316561 : 0x62677261;
}

bool BareWorld::IsPixelByte(size_t offset) const {
    if (offset < guard_ || offset >= storage_.size() - guard_ || stride_ == 0) return false;
    return (offset - guard_) % stride_ < pixelBytes_;
}

void BareWorld::FillPixels(uint8_t value) {
    for (int y = 0; y < def_.height; ++y) {
        if (pixelBytes_ > 0) std::memset(At<uint8_t>(0, y), value, pixelBytes_);
    }
}

bool BareWorld::GuardsIntact() const {
    for (size_t i = 0; i < storage_.size(); ++i) {
        if (!IsPixelByte(i) && storage_[i] != kGuard) return false;
    }
    return true;
}

std::vector<uint8_t> BareWorld::RowBytes(int y) const {
    const uint8_t* row = static_cast<const uint8_t*>(def_.data) + std::ptrdiff_t(y) * def_.rowbytes;
    return std::vector<uint8_t>(row, row + pixelBytes_);
}

void PutPixel(BareWorld& world, int x, int y, float r, float g, float b, float a) {
    switch (world.Depth()) {
        case 8:
            *world.At<PF_Pixel>(x, y) = PF_Pixel{A_u_char(a * 255.0f), A_u_char(r * a * 255.0f),
                                                 A_u_char(g * a * 255.0f), A_u_char(b * a * 255.0f)};
            break;
        case 16:
            *world.At<PF_Pixel16>(x, y) =
                PF_Pixel16{A_u_short(a * 32768.0f), A_u_short(r * a * 32768.0f), A_u_short(g * a * 32768.0f),
                           A_u_short(b * a * 32768.0f)};
            break;
        default:
            *world.At<PF_PixelFloat>(x, y) = PF_PixelFloat{a, r * a, g * a, b * a};
    }
}

bool BareHost::Open(const std::string& modulePath, std::string& error) {
    void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        error = dlerror();
        return false;
    }
    main_ = reinterpret_cast<PF_EffectMainFunc>(dlsym(module, "EffectMain"));
    if (main_ == nullptr) {
        error = "no EffectMain in " + modulePath;
        return false;
    }
    Command c;
    Values adding;
    c.adding = &adding;
    PF_InData in = InData(c, 0);
    PF_OutData out{};
    if (Send(main_, c, PF_Cmd_GLOBAL_SETUP, in, out, nullptr, nullptr, nullptr) != PF_Err_NONE ||
        Send(main_, c, PF_Cmd_PARAMS_SETUP, in, out, nullptr, nullptr, nullptr) != PF_Err_NONE) {
        error = "setup failed";
        return false;
    }
    defaults_.assign(1, PF_ParamDef{});
    defaults_.insert(defaults_.end(), adding.begin(), adding.end());
    if (out.num_params != A_long(defaults_.size())) {
        error = "parameter setup declared " + std::to_string(defaults_.size()) + " parameters";
        return false;
    }
    return true;
}

PF_Err BareHost::RenderClassic(const BareRender& r, BareWorld& output) {
    Command c;
    c.render = &r;
    c.output = &output;
    // The host's own parameter list: index 0 is the layer at the current time.
    Values list = r.values;
    if (r.layer != nullptr) list[0].u.ld = *r.layer;
    std::vector<PF_ParamDef*> params;
    for (PF_ParamDef& p : list) params.push_back(&p);
    PF_InData in = InData(c, r.frame);
    PF_OutData out{};
    const PF_Err err = Send(main_, c, PF_Cmd_RENDER, in, out, params.data(), output.Def(), nullptr);
    pixelCalls_ = c.pixelCalls;
    outstanding_ = c.outstanding + c.suitesHeld;
    return err;
}

PF_Err BareHost::RenderSmart(const BareRender& r, BareWorld& output) {
    Command c;
    c.render = &r;
    c.output = &output;
    PF_InData in = InData(c, r.frame);
    PF_PreRenderInput input{};
    input.output_request.rect = PF_LRect{0, 0, output.Width(), output.Height()};
    input.output_request.channel_mask = 0xF;
    PF_PreRenderOutput preOut{};
    PF_PreRenderCallbacks preCallbacks{CheckoutLayer};
    PF_PreRenderExtra preExtra{&input, &preOut, &preCallbacks};
    PF_OutData out{};
    PF_Err err = Send(main_, c, PF_Cmd_SMART_PRE_RENDER, in, out, nullptr, nullptr, &preExtra);
    if (err == PF_Err_NONE) {
        PF_SmartRenderCallbacks callbacks{CheckoutOutput};
        PF_SmartRenderExtra extra{&callbacks};
        err = Send(main_, c, PF_Cmd_SMART_RENDER, in, out, nullptr, nullptr, &extra);
    }
    pixelCalls_ = c.pixelCalls;
    outstanding_ = c.outstanding + c.suitesHeld;
    return err;
}

bool ValidPremultiplied(const BareWorld& world, std::string& why) {
    for (int y = 0; y < world.Height(); ++y) {
        for (int x = 0; x < world.Width(); ++x) {
            bool ok = true;
            if (world.Depth() == 32) {
                const PF_PixelFloat p = *world.At<PF_PixelFloat>(x, y);
                for (float v : {p.alpha, p.red, p.green, p.blue})
                    ok = ok && std::isfinite(v) && v >= 0.0f && v <= 1.0f;
                ok = ok && p.red <= p.alpha && p.green <= p.alpha && p.blue <= p.alpha;
            } else if (world.Depth() == 16) {
                const PF_Pixel16 p = *world.At<PF_Pixel16>(x, y);
                ok = p.alpha <= 32768 && p.red <= p.alpha && p.green <= p.alpha && p.blue <= p.alpha;
            } else {
                const PF_Pixel p = *world.At<PF_Pixel>(x, y);
                ok = p.red <= p.alpha && p.green <= p.alpha && p.blue <= p.alpha;
            }
            if (!ok) {
                why = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is not a premultiplied " +
                      std::to_string(world.Depth()) + "-bit pixel";
                return false;
            }
        }
    }
    return true;
}

bool SamePixels(const BareWorld& a, const BareWorld& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Depth() != b.Depth()) return false;
    for (int y = 0; y < a.Height(); ++y) {
        if (a.RowBytes(y) != b.RowBytes(y)) return false;
    }
    return true;
}

}  // namespace reliability
