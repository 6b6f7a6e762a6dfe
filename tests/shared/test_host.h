// A host of the tests' own for calling EffectMain (or one of its handlers) directly: the
// parameter and layer callbacks, the output checkout, the basic suite with the ANSI, world
// and iteration suites, and the utility callbacks. Each call can be made to fail, every call
// is logged as a short line ("checkout 9 @0", "checkin 9", "acquire PF World Suite v2", ...)
// so a test states the expected conversation directly, and calls no host would accept are
// kept in violations.
//
// The callbacks find their host through effect_ref. The suites carry no reference, so they
// serve the calling thread's current host: the one constructed last and not yet destroyed.
// Pixels are iterated on the calling thread. One command at a time per host.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pf_host.h"

namespace test_support {

class TestHost {
public:
    TestHost();   // becomes the current host of this thread
    ~TestHost();  // gives the thread back the host it had before
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    // in_data for a command sent to this host: its callbacks, suites and utility callbacks;
    // time, application id and the rest zero, for the test to set.
    PF_InData InData();
    // The callbacks of the smart commands' extra data.
    static PF_PreRenderCallbacks PreRenderCallbacks();
    static PF_SmartRenderCallbacks SmartRenderCallbacks();

    // --- What the host hands out.
    // Parameter i's checkout copies values[i]; parameter 0 carries layer as its world when
    // layer is set. An index outside values is refused.
    std::vector<PF_ParamDef> values;
    const PF_LayerDef* layer = nullptr;
    // What the smart render's output checkout hands out (null: no output to render). The
    // world suite is asked about this world and iteration must write it.
    PF_EffectWorld* output = nullptr;
    PF_PixelFormat pixelFormat = PF_PixelFormat_ARGB32;
    // The pre-render layer checkout's answer; unset, the rectangle asked for.
    std::optional<PF_CheckoutResult> layerResult;

    // --- Faults.
    std::vector<std::string> refusedSuites;  // by name, any version
    int failAddAt = 0;                       // 1-based add_param call that fails; 0 never
    PF_Err failAddWith = 0;
    int failCheckoutIndex = -1;  // parameter whose checkout fails
    PF_Err failCheckoutWith = 77;
    PF_Err layerCheckoutError = 0;
    PF_Err outputCheckoutError = 0;
    PF_Err pixelFormatError = 0;
    PF_Err iterateError = 0;  // returned by an iteration before any pixel is visited

    // --- What the host saw.
    struct Addition {
        PF_ParamDef def;            // byte copy, padding included
        PF_ParamIndex index;        // the index argument
        const PF_ParamDef* record;  // the record passed
        std::string text;           // namesptr / nameptr text at the time of the call, "<null>" if none
    };
    std::vector<Addition> added;
    std::vector<std::string> log;
    std::vector<std::string> violations;
    std::map<const PF_ParamDef*, int> checkedOut;  // record -> parameter index
    int suitesAcquired = 0;
    int suitesReleased = 0;    // release calls, whether or not the suite was held
    long long pixelCalls = 0;  // pixel function calls, every iteration counted

    // Parameters checked out and suites acquired, and not yet given back.
    int Outstanding() const { return int(checkedOut.size()) + suitesAcquired - suitesReleased; }

    // The log line of a checkout of what (a parameter, a layer) at index and time.
    static std::string At(const char* what, int index, A_long time);

    // The calling thread's current host, or null.
    static TestHost* Current();

private:
    TestHost* previous_ = nullptr;
};

}  // namespace test_support
