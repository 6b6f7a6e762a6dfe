// The host's state and the per-command record its callbacks work on. Private to refhost/.
#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "host.h"
#include "thread_pool.h"

namespace refhost {

// The platform's loader: module_windows.cpp (LoadLibrary, GetProcAddress) or
// module_posix.cpp (dlopen, dlsym). A null module comes with the reason in error.
void* LoadModuleFile(const std::string& path, std::string& error);
PF_EffectMainFunc FindModuleEntry(void* module, const std::string& name);

#if defined(_WIN32)
// The PiPL read from the Windows module's resource of type "PiPL", id 16000 (module_windows.cpp).
// label names the PiPL in errors.
bool ReadModulePipl(void* module, const std::string& label, PiplInfo& out, std::string& error);
#endif

struct HostState {
    HostOptions options;
    bool opened = false;
    void* module = nullptr;
    PF_EffectMainFunc effectMain = nullptr;
    PiplInfo pipl;
    A_u_long version = 0;
    PF_OutFlags outFlags = 0;
    PF_OutFlags2 outFlags2 = 0;
    std::string about;

    mutable std::mutex paramsMutex;
    std::vector<std::unique_ptr<ParamInfo>> params;  // index 0: the input layer
    std::vector<PF_ParamDef> values;                 // one per parameter
    std::vector<std::vector<ParamKey>> keys;         // one per parameter; empty: constant

    mutable std::mutex faultsMutex;
    FaultPlan faults;

    std::unique_ptr<ThreadPool> pool;
    int threads = 1;
    std::atomic<bool> abort{false};
    std::mutex renderMutex;  // serialises renders of an effect without threaded rendering

    mutable std::mutex violationsMutex;
    std::vector<std::string> violations;
};

// A parameter checked out and not yet checked in.
struct Checkout {
    const PF_ParamDef* record = nullptr;
    A_long index = 0;
    A_long time = 0;
    std::unique_ptr<HostWorld> world;  // the layer handed out, for index 0
};

// What a render command offers the effect.
struct FrameEnv {
    const RenderRequest* request = nullptr;
    HostWorld* output = nullptr;
    std::vector<PF_ParamDef> values;          // the parameter values for this frame
    std::vector<std::vector<ParamKey>> keys;  // and their keys where they are animated
    std::string layerError;                   // why the layer provider failed, if it did
};

// One command in flight. effect_ref identifies it to the callbacks that receive it; the
// suite and world-suite calls, which carry no reference, find it through the calling
// thread.
struct CommandContext {
    HostState* host = nullptr;
    PF_Cmd cmd = 0;
    FaultPlan faults;
    PF_InData in{};
    FrameEnv* env = nullptr;                                    // render commands only
    std::vector<std::unique_ptr<ParamInfo>>* adding = nullptr;  // parameter setup only

    std::mutex mutex;  // guards everything below
    CommandReport report;
    std::vector<Checkout> checkouts;
    std::map<std::pair<std::string, A_long>, int> suiteBalance;
    int openGroups = 0;
    std::atomic<long long> pixelCalls{0};

    // Counts the call, records it and returns the planned error for it, if any.
    PF_Err Count(Callback callback, Event& event);
    void Violation(std::string text);
    void Record(Event event);
};

// Runs one command: registers the context, calls the effect, then checks the accounting.
PF_Err RunCommand(CommandContext& ctx, PF_OutData& out, PF_ParamDef** params, PF_LayerDef* output,
                  void* extra);

// The in_data of a command at the given time, with this host's callbacks and suites.
PF_InData MakeInData(CommandContext& ctx, A_long currentTime, const TimeModel& time);

// Parameter index's value record at a time, from the frame's values and keys.
PF_ParamDef FrameValue(const FrameEnv& env, size_t index, A_long time);

// Parses a value as SetParam takes it into a copy of the parameter's value record.
bool ParseParamValue(const ParamInfo& param, std::string_view text, PF_ParamDef& value, std::string& error);

// "parameter setup", "smart render", ... for messages.
std::string CommandName(PF_Cmd cmd);

// Callbacks handed to the smart-render commands.
PF_Err HostCheckoutLayer(PF_ProgPtr effect_ref, A_long index, A_long checkout_idL,
                         const PF_RenderRequest* req, A_long what_time, A_long time_step, A_u_long time_scale,
                         PF_CheckoutResult* checkout_result);
PF_Err HostCheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output);

}  // namespace refhost
