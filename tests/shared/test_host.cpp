/*
 * Plays the host for an effect under test: it answers parameter, layer, output, suite and
 * iteration calls from the fields of a TestHost, logs them in order and notes breaches of the
 * calling rules as violations. Callbacks that carry an effect reference turn it back into the
 * TestHost, while the suite functions have no such argument and use the host current on the
 * calling thread. InData ties both routes together, so the TestHost has to outlive the command
 * that uses it. Errors set by the test are returned in place of an answer, which lets failure
 * paths be driven on purpose.
 */
#include "shared/test_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace test_support {

namespace {

// Each thread has its own current host. A suite call from a thread that has constructed none finds
// null here and, apart from a release, gets an error.
thread_local TestHost* t_current = nullptr;

// Reverses the cast made in InData. A null reference stays null, which the callbacks test for
// before touching the host.
TestHost* From(PF_ProgPtr ref) {
    return reinterpret_cast<TestHost*>(ref);
}

std::string Versioned(const char* name, A_long version) {
    return std::string(name) + " v" + std::to_string(version);
}

// At most PF_MAX_EFFECT_MSG_LEN characters and a NUL, as a host writes a message buffer.
int HostSprintf(A_char* buffer, const A_char* format, ...) {
    va_list args;
    va_start(args, format);
    // The size passed includes the NUL, so the caller's buffer must hold PF_MAX_EFFECT_MSG_LEN + 1
    // characters. The result is the length of the full text, which exceeds what was written when
    // the text is cut.
    const int n = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
    va_end(args);
    return n;
}

PF_Err AddParam(PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDef* def) {
    TestHost* host = From(ref);
    if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    if (def == nullptr) {
        host->violations.push_back("parameter added without a record");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // failAddAt counts from 1, and 0 turns it off. With 3, two additions are recorded and the next
    // is refused; as a refusal records nothing, a repeated attempt is refused as well.
    if (host->failAddAt != 0 && int(host->added.size()) + 1 == host->failAddAt) return host->failAddWith;
    TestHost::Addition& a = host->added.emplace_back();
    // Copies raw bytes, so padding and unused union bytes are kept for the tests to compare.
    std::memcpy(&a.def, def, sizeof *def);
    a.index = index;
    a.record = def;
    // Types other than popup and checkbox leave this null and are recorded as "<null>", the same
    // as a null pointer in one of those two.
    const char* text = nullptr;
    if (def->param_type == PF_Param_POPUP) text = def->u.pd.namesptr;
    if (def->param_type == PF_Param_CHECKBOX) text = def->u.bd.nameptr;
    a.text = text != nullptr ? text : "<null>";
    return PF_Err_NONE;
}

PF_Err CheckoutParam(PF_ProgPtr ref, PF_ParamIndex index, A_long time, A_long, A_u_long, PF_ParamDef* def) {
    TestHost* host = From(ref);
    if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // Logged ahead of the checks, so refused checkouts appear in the log too.
    host->log.push_back(TestHost::At("checkout", index, time));
    if (index == host->failCheckoutIndex) return host->failCheckoutWith;
    if (def == nullptr) {
        host->violations.push_back("checkout without a record");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (index < 0 || size_t(index) >= host->values.size()) return PF_Err_BAD_CALLBACK_PARAM;
    *def = host->values[size_t(index)];
    // Parameter 0 is the input layer. Its descriptor is copied into the record, but the pixels
    // stay shared with the test's layer.
    if (index == 0 && host->layer != nullptr) def->u.ld = *host->layer;
    // A reused record is noted but the checkout goes on, and the newer index replaces the older
    // one, so a single checkin then clears it.
    if (host->checkedOut.count(def) != 0)
        host->violations.push_back("checkout into a record still checked out");
    host->checkedOut[def] = index;
    return PF_Err_NONE;
}

PF_Err CheckinParam(PF_ProgPtr ref, PF_ParamDef* def) {
    TestHost* host = From(ref);
    if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    // Checkouts are matched by the address of the record, so the effect must check in the very
    // record it checked out, not a copy.
    const auto it = host->checkedOut.find(def);
    if (it == host->checkedOut.end()) {
        host->violations.push_back("checkin of a record that is not checked out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The index is read before the erase, which invalidates the iterator.
    host->log.push_back("checkin " + std::to_string(it->second));
    host->checkedOut.erase(it);
    return PF_Err_NONE;
}

PF_Err CheckoutLayer(PF_ProgPtr ref, A_long index, A_long id, const PF_RenderRequest* req, A_long time,
                     A_long, A_u_long, PF_CheckoutResult* result) {
    TestHost* host = From(ref);
    if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    host->log.push_back(TestHost::At("layer", index, time) + " id " + std::to_string(id));
    if (host->layerCheckoutError != 0) return host->layerCheckoutError;
    if (req == nullptr || result == nullptr) {
        host->violations.push_back("layer checkout without a request or a result");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (host->layerResult) {
        *result = *host->layerResult;
    } else {
        // Without a prepared result the layer acts as if it covered exactly the requested
        // rectangle. Other fields of the result are left as the caller had them.
        result->result_rect = req->rect;
        result->max_result_rect = req->rect;
    }
    return PF_Err_NONE;
}

// Hands out the test's own world, not a copy; the format query and the iteration later compare
// their world with this pointer.
PF_Err CheckoutOutput(PF_ProgPtr ref, PF_EffectWorld** world) {
    TestHost* host = From(ref);
    if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    host->log.push_back("output");
    if (host->outputCheckoutError != 0) return host->outputCheckoutError;
    if (world == nullptr) {
        host->violations.push_back("output checkout without a place for the world");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *world = host->output;
    return PF_Err_NONE;
}

PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* format) {
    TestHost* host = TestHost::Current();
    if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    host->log.push_back("format");
    if (world == nullptr || format == nullptr) {
        host->violations.push_back("pixel format asked without a world or a place for the answer");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (world != host->output) host->violations.push_back("pixel format asked of another world");
    // The format is read before it is written, so the caller must initialise it. If the query is
    // made to fail below, that preset is what the caller is left with.
    if (*format != PF_PixelFormat_ARGB32) host->violations.push_back("format not preset to ARGB32");
    if (host->pixelFormatError != 0) return host->pixelFormatError;
    *format = host->pixelFormat;
    return PF_Err_NONE;
}

// Calls pix for every pixel of dst, top row first, as a host's iteration suite does (here on
// the calling thread); stops at the first error pix returns.
template <typename Pixel, typename Func>
PF_Err Iterate(const char* depth, A_long base, A_long final, PF_EffectWorld* src, const PF_Rect* area,
               void* refcon, Func pix, PF_EffectWorld* dst) {
    TestHost* host = TestHost::Current();
    if (host == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    host->log.push_back(std::string("iterate ") + depth);
    if (dst == nullptr || pix == nullptr || area != nullptr) {
        // This host walks whole worlds only.
        host->violations.push_back("iteration without a destination or a pixel function, or over an area");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (base != 0 || final != dst->height) host->violations.push_back("progress range is not 0..height");
    // Pixel pointers are compared rather than descriptors, because a parameter checkout gives the
    // effect a copy of the descriptor.
    if (src == nullptr || (host->layer != nullptr && src->data != host->layer->data))
        host->violations.push_back("source is not the layer");
    if (dst != host->output) host->violations.push_back("destination is not the output");
    if (refcon == nullptr) host->violations.push_back("no reference value");
    // Comes after the checks, so violations are noted even when the iteration is refused, and
    // before the first pixel is visited.
    if (host->iterateError != 0) return host->iterateError;
    for (A_long y = 0; y < dst->height; ++y) {
        // The offset is signed and in bytes, so padded rows and a negative rowbytes both work.
        auto* row = reinterpret_cast<Pixel*>(static_cast<unsigned char*>(dst->data) +
                                             std::ptrdiff_t(y) * dst->rowbytes);
        for (A_long x = 0; x < dst->width; ++x) {
            // The pixel function gets a zeroed input pixel, not one from src, so a function that
            // relies on its input argument sees zeros here.
            Pixel in{};
            // Counted before the call, so a call that returns an error is included.
            ++host->pixelCalls;
            if (const PF_Err err = pix(refcon, x, y, &in, &row[x])) return err;
        }
    }
    return PF_Err_NONE;
}

// The three wrappers differ in pixel type and log label. They ignore PF_InData, since Iterate
// finds the host through Current.
PF_Err Iterate8(PF_InData*, A_long b, A_long e, PF_EffectWorld* s, const PF_Rect* a, void* r,
                PF_IteratePixel8Func p, PF_EffectWorld* d) {
    return Iterate<PF_Pixel>("8", b, e, s, a, r, p, d);
}
PF_Err Iterate16(PF_InData*, A_long b, A_long e, PF_EffectWorld* s, const PF_Rect* a, void* r,
                 PF_IteratePixel16Func p, PF_EffectWorld* d) {
    return Iterate<PF_Pixel16>("16", b, e, s, a, r, p, d);
}
PF_Err IterateFloat(PF_InData*, A_long b, A_long e, PF_EffectWorld* s, const PF_Rect* a, void* r,
                    PF_IteratePixelFloatFunc p, PF_EffectWorld* d) {
    return Iterate<PF_PixelFloat>("float", b, e, s, a, r, p, d);
}

PF_ANSICallbacksSuite1 g_ansi = {HostSprintf};
PF_WorldSuite2 g_world = {GetPixelFormat};
PF_Iterate8Suite1 g_iterate8 = {Iterate8};
PF_iterate16Suite1 g_iterate16 = {Iterate16};
PF_iterateFloatSuite2 g_iterateFloat = {IterateFloat};

struct OfferedSuite {
    const char* name;
    A_long version;
    const void* suite;
};
// A suite is found when both name and version match; a known name with another version is logged
// as unknown.
const OfferedSuite kOffered[] = {
    {kPFANSISuite, kPFANSISuiteVersion1, &g_ansi},
    {kPFWorldSuite, kPFWorldSuiteVersion2, &g_world},
    {kPFIterate8Suite, kPFIterate8SuiteVersion1, &g_iterate8},
    {kPFIterate16Suite, kPFIterate16SuiteVersion1, &g_iterate16},
    {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion2, &g_iterateFloat},
};

SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
    TestHost* host = TestHost::Current();
    if (host == nullptr) return A_Err_MISSING_SUITE;
    if (name == nullptr || suite == nullptr) {
        host->violations.push_back("suite asked for without a name or a place for it");
        return A_Err_MISSING_SUITE;
    }
    // Refusal goes by name alone, whatever the version, and is tested before the table so that it
    // can withhold a suite that is on offer.
    for (const std::string& refused : host->refusedSuites) {
        if (refused == name) {
            host->log.push_back("refuse " + refused);
            return A_Err_MISSING_SUITE;
        }
    }
    for (const OfferedSuite& o : kOffered) {
        if (std::strcmp(name, o.name) == 0 && version == o.version) {
            *suite = o.suite;
            // Counted on success alone, for comparison with suitesReleased.
            ++host->suitesAcquired;
            host->log.push_back("acquire " + Versioned(name, version));
            return 0;
        }
    }
    host->log.push_back("unknown " + Versioned(name, version));
    return A_Err_MISSING_SUITE;
}

// Releases are counted without checking for a matching acquire, so an imbalance shows in the
// totals and the log, not as a violation.
SPErr ReleaseSuite(const char* name, A_long version) {
    TestHost* host = TestHost::Current();
    if (host == nullptr) return 0;
    ++host->suitesReleased;
    host->log.push_back("release " + Versioned(name != nullptr ? name : "<null>", version));
    return 0;
}

SPBasicSuite g_basic = {AcquireSuite, ReleaseSuite};
PF_UtilCallbacks g_utils = {{HostSprintf}};

}  // namespace

TestHost::TestHost() : previous_(t_current) {
    // Room for every control, so the byte copies are never moved: a move copies members, and
    // the padding the tests compare need not follow.
    added.reserve(64);
    // Replaces the thread's current host until destruction. Hosts may nest, provided they are
    // destroyed in reverse order on the thread that made them, since each restores the one before
    // it.
    t_current = this;
}

TestHost::~TestHost() {
    t_current = previous_;
}

TestHost* TestHost::Current() {
    return t_current;
}

PF_InData TestHost::InData() {
    PF_InData in;
    // Entries not filled in below stay zero or null.
    std::memset(&in, 0, sizeof in);
    in.inter.checkout_param = CheckoutParam;
    in.inter.checkin_param = CheckinParam;
    in.inter.add_param = AddParam;
    in.utils = &g_utils;
    // This is the reference that From turns back into the host; the effect has to pass it
    // unchanged to the callbacks.
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(this);
    in.pica_basicP = &g_basic;
    return in;
}

PF_PreRenderCallbacks TestHost::PreRenderCallbacks() {
    return PF_PreRenderCallbacks{CheckoutLayer};
}

PF_SmartRenderCallbacks TestHost::SmartRenderCallbacks() {
    return PF_SmartRenderCallbacks{CheckoutOutput};
}

// Builds log entries such as "checkout 5 @120" for index 5 at time 120; tests that compare the log
// depend on this exact form.
std::string TestHost::At(const char* what, int index, A_long time) {
    return std::string(what) + " " + std::to_string(index) + " @" + std::to_string(time);
}

}  // namespace test_support
