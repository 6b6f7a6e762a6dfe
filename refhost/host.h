// The reference host: loads an effect module, reads and checks its PiPL, runs its global,
// About and parameter setup, keeps the parameter definitions and values, and renders frames
// by classic or smart render with the callbacks and suites a compositing host provides.
// Every command is accounted for (each checkout checked in, each suite released), and any
// callback can be made to fail on its Nth call so the effect's failure paths can be tested.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "param_keys.h"
#include "pf_host.h"
#include "pipl_reader.h"
#include "time_model.h"
#include "world.h"

namespace refhost {

// The host callbacks that are counted and can be made to fail.
enum class Callback : int {
    kAddParam,
    kCheckoutParam,
    kCheckinParam,
    kCheckoutLayer,
    kCheckoutOutput,
    kGetPixelFormat,
    kIterate,
};
constexpr int kCallbackCount = 7;

// "add_param", "checkout_param", ... as the host interface names them.
const char* CallbackName(Callback callback);

// Errors of this host. An iteration stopped by the user, by RequestAbort() or by a planned
// abort returns kErrInterruptCancel, the host's interrupt code (one past
// PF_Err_BAD_CALLBACK_PARAM). A suite that is refused or not provided is answered with
// kErrSuiteNotFound. An input frame that the layer provider cannot produce fails its
// checkout with kErrLayerUnavailable.
constexpr PF_Err kErrInterruptCancel = 517;
constexpr SPErr kErrSuiteNotFound = A_Err_MISSING_SUITE;
constexpr PF_Err kErrLayerUnavailable = 512;

// Channel mask of a render request for all four channels.
constexpr PF_ChannelMask kChannelMaskARGB = 0xF;

// Faults to inject, applied to every command from when they are set. Call numbers count
// from 1 within one command, failed calls included.
struct FaultPlan {
    struct CallFault {
        Callback callback;
        int callNumber;
        PF_Err error;
    };
    std::vector<CallFault> failCalls;
    std::vector<std::string> refusedSuites;  // AcquireSuite of these names fails
    // Each iterate stops handing out rows once this many of its rows have started and
    // returns kErrInterruptCancel; negative for never.
    long long abortIterationAfterRows = -1;
    // checkout_output succeeds but yields no world.
    bool noOutputWorld = false;

    FaultPlan& Fail(Callback callback, int callNumber, PF_Err error) {
        failCalls.push_back({callback, callNumber, error});
        return *this;
    }
    FaultPlan& Refuse(std::string suiteName) {
        refusedSuites.push_back(std::move(suiteName));
        return *this;
    }
};

enum class EventKind { kCallback, kSuiteAcquire, kSuiteRelease };

// One call the effect made on the host during a command.
struct Event {
    EventKind kind = EventKind::kCallback;
    Callback callback = Callback::kAddParam;
    PF_Err result = PF_Err_NONE;
    bool injected = false;  // result came from the fault plan
    A_long index = 0;       // parameter or layer index
    A_long time = 0;        // requested time of a checkout
    A_long timeStep = 0;
    A_u_long timeScale = 0;
    std::string suite;  // suite name of an acquire or release
    A_long version = 0;
    A_long progressBase = 0;  // iterate: progress range
    A_long progressFinal = 0;
    long long rowsRun = 0;       // iterate: rows whose pixels were computed
    double seconds = 0;          // iterate: wall-clock time from the call to its return
    PF_ParamType paramType = 0;  // add_param: declared type
};

// What happened in one command.
struct CommandReport {
    PF_Cmd cmd = 0;
    PF_Err result = PF_Err_NONE;
    PF_OutData outData{};  // out_data as the command left it
    std::array<int, kCallbackCount> calls{};
    std::vector<Event> events;
    std::vector<std::string> violations;  // accounting and protocol faults of the effect
    long long pixelCalls = 0;

    int Calls(Callback callback) const { return calls[size_t(callback)]; }
    std::vector<Event> Of(Callback callback) const;
    // Names of the suites acquired successfully, in order.
    std::vector<std::string> AcquiredSuites() const;
    bool Acquired(std::string_view suite) const;
};

// "slider", "checkbox", "color", "popup", "group_start", "group_end"; "layer" for the
// input; null for a type this host does not offer.
const char* ParamTypeName(PF_ParamType type);

// A parameter as declared at parameter setup, its texts copied into the host.
struct ParamInfo {
    PF_ParamDef def{};  // as declared; string pointers refer to the members below
    std::string name;
    std::string choiceText;            // popup choices as declared ("A|B|C"), or checkbox label
    std::vector<std::string> choices;  // popup choices split
    // What the control does, from the effect's parameter table when the declaration is one
    // of its controls (same disk id, name and type); empty for any other.
    std::string explanation;
};

// Fills world (allocated by the host at the layer's size and the render's depth) with the
// input layer at the given time. Called on the thread of the render that checks it out;
// renders of several frames may call it at once. False with a reason when it cannot.
using LayerProvider = std::function<bool(A_long time, HostWorld& world, std::string& error)>;

enum class RenderPath { kClassic, kSmart };

struct RenderRequest {
    RenderPath path = RenderPath::kSmart;
    int depth = 8;        // 8, 16, or 32 (smart render only)
    long long frame = 0;  // current_time = frame x time step
    TimeModel time;
    int width = 0;  // the input layer's size, which is also the output's
    int height = 0;
    LayerProvider layer;
    // The provider writes every pixel of the layer world whenever it returns true, so the host
    // leaves the pixels unfilled (the rows' padding is still zeroed).
    bool layerCoversWorld = false;
    uint8_t outputFill = 0;  // byte every output pixel starts as
};

struct RenderResult {
    std::string error;  // empty when the frame rendered cleanly
    PF_Err effectError = PF_Err_NONE;
    std::unique_ptr<HostWorld> output;
    std::vector<CommandReport> reports;  // pre-render and render, or the classic render
    PF_PreRenderOutput preRender{};      // as the smart pre-render left it
    bool ok() const { return error.empty(); }
};

struct HostOptions {
    std::string modulePath;
    std::string piplPath;  // empty: the module's name with ".pipl", beside it
    std::string expectedMatchName = "KAVO Pleatwise";
    A_long applId = A_long(FourCC("RHst"));  // this host's own id
    int threads = 0;  // pixel-iteration threads, the render's own included; 0: one per core
    TimeModel time;   // for commands outside a render
    bool bottomUpWorlds = false;
    // False gives every iteration a pool of its own instead of the host's shared one.
    bool sharedPool = true;
};

struct HostState;

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Loads the module, checks its PiPL and runs global setup, checking the version and
    // flags it returns against the PiPL. False with a one-line reason.
    // Each step can hand back the report of its command.
    bool Open(const HostOptions& options, std::string& error, CommandReport* report = nullptr);
    // Runs About; the text is kept.
    bool About(std::string& error, CommandReport* report = nullptr);
    // Runs parameter setup; on success the definitions replace the kept ones and every
    // value is reset to its default. A failed setup keeps the previous definitions.
    bool SetupParams(std::string& error, CommandReport* report = nullptr);
    // Open, About and SetupParams.
    bool Load(const HostOptions& options, std::string& error);

    const PiplInfo& Pipl() const;
    A_u_long Version() const;
    PF_OutFlags OutFlags() const;
    PF_OutFlags2 OutFlags2() const;
    const std::string& AboutText() const;

    // Index 0 is the input layer. Valid after SetupParams; not to be called while rendering.
    const std::vector<std::unique_ptr<ParamInfo>>& Params() const;
    A_long NumParams() const;
    // Index of the parameter with this UI name (exact, else the only case-insensitive
    // match), or -1.
    int FindParam(std::string_view name) const;
    // Sets a value from text: a slider's whole number within its range; a checkbox's
    // on/off/true/false/1/0; a popup's choice text or 1-based number; a colour's #RRGGBB.
    bool SetParam(std::string_view name, std::string_view value, std::string& error);
    // Parses text as SetParam takes it into a copy of the parameter's value record.
    bool ParseValue(int index, std::string_view text, PF_ParamDef& value, std::string& error) const;
    // The current value record of a parameter (its value at time 0 when it is animated).
    PF_ParamDef Value(int index) const;
    // Makes the parameter constant again, at this value.
    bool SetValue(int index, const PF_ParamDef& value, std::string& error);
    // Animates a parameter: from now on each checkout gets its value at the time asked
    // (classic render's parameter list: at the current time). One key makes it constant.
    // False, naming the key by its position from 1, when the keys are not in strictly
    // increasing time or do not fit the parameter's type.
    bool SetKeys(int index, std::vector<ParamKey> keys, std::string& error);
    // The keys of an animated parameter; empty when it is constant.
    std::vector<ParamKey> Keys(int index) const;
    // The value record the effect is handed for a checkout at this time.
    PF_ParamDef ValueAt(int index, A_long time) const;

    void SetFaults(const FaultPlan& faults);
    void ClearFaults();
    // Makes every running and later iteration stop with kErrInterruptCancel until cleared.
    void RequestAbort();
    void ClearAbort();
    // Resizes the iteration pool; not while rendering.
    void SetThreads(int threads);
    int Threads() const;
    // Runs body over bands of [0, rows) on the iteration's threads and returns when all
    // have run: for a layer provider that copies or converts a whole frame.
    void ForRows(int rows, const std::function<void(int first, int count)>& body);

    // Sends one command as the host would, with in_data at time 0 of the default time
    // model, and accounts for it. For commands the render API does not cover.
    CommandReport Send(PF_Cmd cmd, PF_OutData& out, PF_ParamDef** params = nullptr,
                       PF_LayerDef* output = nullptr, void* extra = nullptr);

    // Renders one frame. Thread-safe: several frames may render at once, sharing the pool
    // (serialised if the effect does not declare threaded rendering).
    RenderResult Render(const RenderRequest& request);

    // Every violation seen since the host was opened, each prefixed with its command.
    std::vector<std::string> Violations() const;

private:
    std::unique_ptr<HostState> state_;
};

}  // namespace refhost
