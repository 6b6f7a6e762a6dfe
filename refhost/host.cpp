/*
 * Loads one effect module, sends it commands and renders frames with it. Open has to succeed
 * before the other commands, and SetupParams before parameters are set or frames rendered; Load
 * does Open, About and SetupParams in that order. Commands go through Run, which builds a fresh
 * context for each and gathers its violations in the host. Declarations, constant values and keys
 * are three lists sharing one index, changed under paramsMutex. Render copies values and keys into
 * a FrameEnv at its start, so later changes do not reach a frame in progress.
 */
#include "host.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <thread>

#include "bundle.h"
#include "host_internal.h"

namespace refhost {

namespace {

std::string Hex(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", v);
    return buf;
}

#if !defined(_WIN32)
std::string DefaultPiplPath(const std::string& modulePath) {
    const size_t slash = modulePath.rfind('/');
    const size_t dot = modulePath.rfind('.');
    // A dot counts only after the last slash: "/fx/pleat.so" gives "/fx/pleat.pipl", while
    // "/fx.d/pleat" has no extension and gives "/fx.d/pleat.pipl".
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExt ? modulePath.substr(0, dot) : modulePath) + ".pipl";
}
#endif

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // The sizes must match first, because std::equal walks b for as long as a lasts. The casts
    // keep negative char values out of tolower, where they are undefined.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The first violation of a report and how many followed, for one-line errors.
std::string ViolationSummary(const CommandReport& r) {
    // The report must hold at least one violation, or front() is undefined; callers test for that.
    // Three violations end in "(and 2 more)".
    std::string s = CommandName(r.cmd) + ": " + r.violations.front();
    if (r.violations.size() > 1) s += " (and " + std::to_string(r.violations.size() - 1) + " more)";
    return s;
}

int DefaultThreads() {
    // With threads left at 0 or below, the host takes the usable cores but no more than 256.
    return std::min(UsableCores(), 256);
}

}  // namespace

const char* CallbackName(Callback callback) {
    switch (callback) {
        case Callback::kAddParam:
            return "add_param";
        case Callback::kCheckoutParam:
            return "checkout_param";
        case Callback::kCheckinParam:
            return "checkin_param";
        case Callback::kCheckoutLayer:
            return "checkout_layer";
        case Callback::kCheckoutOutput:
            return "checkout_output";
        case Callback::kGetPixelFormat:
            return "PF_GetPixelFormat";
        case Callback::kIterate:
            return "iterate";
    }
    return "?";
}

// Returns null for a type outside the list, so test the result before making a string of it.
const char* ParamTypeName(PF_ParamType type) {
    switch (type) {
        case PF_Param_LAYER:
            return "layer";
        case PF_Param_SLIDER:
            return "slider";
        case PF_Param_CHECKBOX:
            return "checkbox";
        case PF_Param_COLOR:
            return "color";
        case PF_Param_POPUP:
            return "popup";
        case PF_Param_GROUP_START:
            return "group_start";
        case PF_Param_GROUP_END:
            return "group_end";
        default:
            return nullptr;
    }
}

std::string CommandName(PF_Cmd cmd) {
    switch (cmd) {
        case PF_Cmd_ABOUT:
            return "About";
        case PF_Cmd_GLOBAL_SETUP:
            return "global setup";
        case PF_Cmd_PARAMS_SETUP:
            return "parameter setup";
        case PF_Cmd_RENDER:
            return "render";
        case PF_Cmd_SMART_PRE_RENDER:
            return "smart pre-render";
        case PF_Cmd_SMART_RENDER:
            return "smart render";
        default:
            return "command " + std::to_string(cmd);
    }
}

// Copies the matching events in the order they were recorded.
std::vector<Event> CommandReport::Of(Callback callback) const {
    std::vector<Event> out;
    for (const Event& e : events) {
        if (e.kind == EventKind::kCallback && e.callback == callback) out.push_back(e);
    }
    return out;
}

// Only successful acquisitions are listed. A suite acquired twice appears twice, and a later
// release does not remove it.
std::vector<std::string> CommandReport::AcquiredSuites() const {
    std::vector<std::string> out;
    for (const Event& e : events) {
        if (e.kind == EventKind::kSuiteAcquire && e.result == PF_Err_NONE) out.push_back(e.suite);
    }
    return out;
}

bool CommandReport::Acquired(std::string_view suite) const {
    for (const std::string& s : AcquiredSuites()) {
        if (s == suite) return true;
    }
    return false;
}

Host::Host() : state_(std::make_unique<HostState>()) {}

// The module stays loaded: a host keeps effect modules for the life of the process, and the
// effect's process-wide picture caches live in it.
Host::~Host() = default;

namespace {

// Runs one command for the host, keeping its violations.
CommandReport Run(HostState& host, PF_Cmd cmd, PF_OutData& out, PF_ParamDef** params, PF_LayerDef* output,
                  void* extra, FrameEnv* env, A_long currentTime, const TimeModel& time,
                  std::vector<std::unique_ptr<ParamInfo>>* adding = nullptr) {
    // Each command gets its own context, so its report starts empty. host, cmd, env and adding are
    // set before MakeInData is handed the context.
    CommandContext ctx;
    ctx.host = &host;
    ctx.cmd = cmd;
    ctx.env = env;
    ctx.adding = adding;
    {
        std::lock_guard<std::mutex> lock(host.faultsMutex);
        // The fault plan is copied, so a SetFaults during the command takes effect from the next
        // one.
        ctx.faults = host.faults;
    }
    ctx.in = MakeInData(ctx, currentTime, time);
    RunCommand(ctx, out, params, output, extra);
    if (!ctx.report.violations.empty()) {
        std::lock_guard<std::mutex> lock(host.violationsMutex);
        // The host's list spans all commands, hence the command name in front; the report keeps
        // the bare text.
        for (const std::string& v : ctx.report.violations)
            host.violations.push_back(CommandName(cmd) + ": " + v);
    }
    // A member of a local is not moved implicitly on return, so without std::move the whole report
    // would be copied.
    return std::move(ctx.report);
}

}  // namespace

// Loads the module, checks its PiPL, finds the entry point and runs global setup, then compares
// what setup reported with the PiPL. The PiPL checks come before any command is sent, so a module
// that fails them never has its entry point called. A host takes one module: once opened is set,
// another Open is refused.
bool Host::Open(const HostOptions& options, std::string& error, CommandReport* report) {
    if (state_->opened) {
        error = "the host already has a module open";
        return false;
    }
    HostState& s = *state_;
    s.options = options;
    s.threads = options.threads > 0 ? options.threads : DefaultThreads();
    std::string modulePath = options.modulePath;
#if defined(_WIN32)
    s.module = LoadModuleFile(modulePath, error);
    if (s.module == nullptr) return false;
    // A Windows module carries its PiPL as a resource; a file is read only when named.
    const std::string piplPath = options.piplPath.empty() ? modulePath + " (PiPL 16000)" : options.piplPath;
    if (options.piplPath.empty() ? !ReadModulePipl(s.module, piplPath, s.pipl, error)
                                 : !ReadPiplFile(piplPath, s.pipl, error)) {
        return false;
    }
#else
    // A macOS bundle: its executable and PiPL resource file, once Foundation knows it.
    std::string defaultPiplPath = DefaultPiplPath(modulePath);
    if (IsBundle(modulePath)) {
        BundleFiles bundle;
        if (!ReadBundle(modulePath, bundle, error) || !AnnounceBundle(bundle, error)) return false;
        // From here on the module is the bundle's executable. The bundle's own resource file
        // replaces the default PiPL path, but a path named in the options still wins.
        modulePath = bundle.executablePath;
        defaultPiplPath = bundle.resourceFilePath;
    }
    s.module = LoadModuleFile(modulePath, error);
    if (s.module == nullptr) return false;
    const std::string piplPath = options.piplPath.empty() ? defaultPiplPath : options.piplPath;
    if (!ReadPiplFile(piplPath, s.pipl, error)) return false;
#endif
    // kind is optional, and an empty optional differs from any value, so a missing kind fails here
    // too.
    if (s.pipl.kind != FourCC("eFKT")) {
        error = piplPath + ": kind is " + (s.pipl.kind ? "'" + FourCCText(*s.pipl.kind) + "'" : "missing") +
                ", not an effect ('eFKT')";
        return false;
    }
    const std::string entry = s.pipl.EntryPoint();
    if (entry != "EffectMain") {
        error = piplPath + ": entry point is \"" + entry + "\", not \"EffectMain\"";
        return false;
    }
    // The match name is checked only when the caller expects one; a PiPL without a name then fails
    // as well.
    if (!options.expectedMatchName.empty() && s.pipl.matchName != options.expectedMatchName) {
        error = piplPath + ": match name is \"" + s.pipl.matchName.value_or("") + "\", not \"" +
                options.expectedMatchName + "\"";
        return false;
    }
    // The comparison after global setup dereferences all three, so they must be present by then.
    if (!s.pipl.effectVersion || !s.pipl.outFlags || !s.pipl.outFlags2) {
        error = piplPath + ": the effect version or a global flags word is missing";
        return false;
    }
    s.effectMain = FindModuleEntry(s.module, entry);
    if (s.effectMain == nullptr) {
        error = modulePath + " does not export " + entry;
        return false;
    }
    // The pool gets one fewer than the thread count: 8 threads give it 7, a single thread gives it
    // 0.
    s.pool = std::make_unique<ThreadPool>(s.threads - 1);
    s.opened = true;

    PF_OutData out{};
    CommandReport r = Run(s, PF_Cmd_GLOBAL_SETUP, out, nullptr, nullptr, nullptr, nullptr, 0, s.options.time);
    // The report is handed over before the result is judged, so the caller can inspect a failed
    // setup too.
    if (report != nullptr) *report = r;
    if (r.result != PF_Err_NONE) {
        error = "global setup returned error " + std::to_string(r.result);
        return false;
    }
    if (!r.violations.empty()) {
        error = ViolationSummary(r);
        return false;
    }
    s.version = out.my_version;
    s.outFlags = out.out_flags;
    s.outFlags2 = out.out_flags2;
    // Both sides are compared as uint32_t, that is by their bits, whatever the signedness of the
    // effect's fields. The first difference stops the check and is named in hexadecimal.
    const struct {
        const char* what;
        uint32_t pipl, setup;
    } checks[] = {
        {"version", *s.pipl.effectVersion, uint32_t(out.my_version)},
        {"global flags", *s.pipl.outFlags, uint32_t(out.out_flags)},
        {"global flags 2", *s.pipl.outFlags2, uint32_t(out.out_flags2)},
    };
    for (const auto& c : checks) {
        if (c.pipl != c.setup) {
            error = "the PiPL's " + std::string(c.what) + " " + Hex(c.pipl) +
                    " differs from global setup's " + Hex(c.setup);
            return false;
        }
    }
    return true;
}

bool Host::About(std::string& error, CommandReport* report) {
    if (!state_->opened) {
        error = "no module is open";
        return false;
    }
    PF_OutData out{};
    CommandReport r =
        Run(*state_, PF_Cmd_ABOUT, out, nullptr, nullptr, nullptr, nullptr, 0, state_->options.time);
    if (report != nullptr) *report = r;
    if (r.result != PF_Err_NONE) {
        error = "About returned error " + std::to_string(r.result);
        return false;
    }
    if (!r.violations.empty()) {
        error = ViolationSummary(r);
        return false;
    }
    // strnlen bounds the read if the effect fills return_msg without a terminator. The stored text
    // changes only on success.
    state_->about.assign(out.return_msg, strnlen(out.return_msg, sizeof out.return_msg));
    return true;
}

// Collects the declarations in a local list and installs it only once every check has passed, so a
// failed call leaves the parameters as they were. A successful one replaces them and resets all
// values and keys to the declared state.
bool Host::SetupParams(std::string& error, CommandReport* report) {
    if (!state_->opened) {
        error = "no module is open";
        return false;
    }
    std::vector<std::unique_ptr<ParamInfo>> adding;
    // Parameter 0 is the input layer, which the host supplies itself. The effect's first
    // declaration therefore gets index 1, and the counts in the messages subtract one.
    adding.push_back(std::make_unique<ParamInfo>());
    adding.back()->def.param_type = PF_Param_LAYER;
    PF_OutData out{};
    CommandReport r = Run(*state_, PF_Cmd_PARAMS_SETUP, out, nullptr, nullptr, nullptr, nullptr, 0,
                          state_->options.time, &adding);
    if (report != nullptr) *report = r;
    if (r.result != PF_Err_NONE) {
        error = "parameter setup returned error " + std::to_string(r.result) + " after " +
                std::to_string(adding.size() - 1) + " parameters";
        return false;
    }
    if (!r.violations.empty()) {
        error = ViolationSummary(r);
        return false;
    }
    // num_params includes the input layer: an effect that adds 5 parameters must set 6.
    if (out.num_params != A_long(adding.size())) {
        error = "parameter setup added " + std::to_string(adding.size() - 1) +
                " parameters but set num_params " + std::to_string(out.num_params) + " (expected " +
                std::to_string(adding.size()) + ")";
        return false;
    }
    std::lock_guard<std::mutex> lock(state_->paramsMutex);
    // Moving the list moves pointers only; the ParamInfo objects stay where they are, so pointers
    // to their texts remain valid.
    state_->params = std::move(adding);
    state_->values.clear();
    for (const auto& p : state_->params) state_->values.push_back(p->def);
    // One empty key list per parameter, so the three lists always share their indexes. An empty
    // list means that the constant applies.
    state_->keys.assign(state_->values.size(), {});
    return true;
}

bool Host::Load(const HostOptions& options, std::string& error) {
    // Stops at the first step that fails, and error then holds that step's message.
    return Open(options, error) && About(error) && SetupParams(error);
}

const PiplInfo& Host::Pipl() const {
    return state_->pipl;
}
A_u_long Host::Version() const {
    return state_->version;
}
PF_OutFlags Host::OutFlags() const {
    return state_->outFlags;
}
PF_OutFlags2 Host::OutFlags2() const {
    return state_->outFlags2;
}
const std::string& Host::AboutText() const {
    return state_->about;
}
// Refers to the host's own list, taken without the lock; a later successful SetupParams replaces
// what it holds.
const std::vector<std::unique_ptr<ParamInfo>>& Host::Params() const {
    return state_->params;
}
// Counts the input layer too, and is 0 until SetupParams has succeeded.
A_long Host::NumParams() const {
    return A_long(state_->params.size());
}

// Returns the index, or -1 for an empty, unknown or ambiguous name. An exact match wins over one
// that differs in case, and of equal names the first is taken. Index 0, the input layer, is never
// returned.
int Host::FindParam(std::string_view name) const {
    std::lock_guard<std::mutex> lock(state_->paramsMutex);
    const auto& params = state_->params;
    if (name.empty()) return -1;
    for (size_t i = 1; i < params.size(); ++i) {
        if (params[i]->name == name) return int(i);
    }
    int found = -1;
    for (size_t i = 1; i < params.size(); ++i) {
        if (EqualsIgnoreCase(params[i]->name, name)) {
            // Two names that differ from the request only in case are ambiguous: with "Size" and
            // "SIZE" declared, "size" finds neither.
            if (found >= 0) return -1;
            found = int(i);
        }
    }
    return found;
}

// Each of the three calls takes paramsMutex for itself. This method must not hold it around them,
// as a std::mutex locked again by its own thread is undefined behaviour.
bool Host::SetParam(std::string_view name, std::string_view value, std::string& error) {
    const int index = FindParam(name);
    if (index < 0) {
        error = "unknown parameter \"" + std::string(name) + "\"";
        return false;
    }
    PF_ParamDef v;
    if (!ParseValue(index, value, v, error)) return false;
    return SetValue(index, v, error);
}

bool Host::ParseValue(int index, std::string_view text, PF_ParamDef& value, std::string& error) const {
    std::lock_guard<std::mutex> lock(state_->paramsMutex);
    if (index < 1 || size_t(index) >= state_->values.size()) {
        error = "no parameter " + std::to_string(index);
        return false;
    }
    // Parsing starts from the stored constant, so the type and whatever ParseParamValue does not
    // write are already filled in. Nothing is stored in the host.
    value = state_->values[size_t(index)];
    return ParseParamValue(*state_->params[size_t(index)], text, value, error);
}

PF_ParamDef Host::Value(int index) const {
    std::lock_guard<std::mutex> lock(state_->paramsMutex);
    if (index < 0 || size_t(index) >= state_->values.size()) return PF_ParamDef{};
    // An animated parameter answers with its first key, since the stored constant does not follow
    // the keys.
    return state_->keys[size_t(index)].empty() ? state_->values[size_t(index)]
                                               : state_->keys[size_t(index)].front().value;
}

// Replaces a parameter's value with keys. CheckKeys runs before anything is stored, so a refused
// list leaves the earlier value or keys in force.
bool Host::SetKeys(int index, std::vector<ParamKey> keys, std::string& error) {
    if (keys.empty()) {
        error = "no keys";
        return false;
    }
    std::lock_guard<std::mutex> lock(state_->paramsMutex);
    if (index < 1 || size_t(index) >= state_->values.size()) {
        error = "no parameter " + std::to_string(index);
        return false;
    }
    const PF_ParamDef& current = state_->values[size_t(index)];
    size_t bad = 0;
    error = CheckKeys(current.param_type, keys, &bad);
    if (!error.empty()) {
        error = "key " + std::to_string(bad) + ": " + error;
        return false;
    }
    // The records keep everything but their value from the declaration, texts included.
    for (ParamKey& k : keys) {
        // The new value is saved before the whole record is overwritten with the declared one,
        // then only its union is put back.
        const PF_ParamDef v = k.value;
        k.value = current;
        k.value.u = v.u;
        const ParamInfo& info = *state_->params[size_t(index)];
        // The union carries text pointers as well, and those came from the caller. They are
        // pointed at the host's own copies, which live as long as the parameter list.
        if (current.param_type == PF_Param_POPUP) k.value.u.pd.namesptr = info.choiceText.c_str();
        if (current.param_type == PF_Param_CHECKBOX) k.value.u.bd.nameptr = info.choiceText.c_str();
    }
    // A single key is a constant, so its time is dropped. With more keys the old constant stays
    // stored but is not used while they exist.
    if (keys.size() == 1) {
        state_->values[size_t(index)] = keys.front().value;
        state_->keys[size_t(index)].clear();
    } else {
        state_->keys[size_t(index)] = std::move(keys);
    }
    return true;
}

std::vector<ParamKey> Host::Keys(int index) const {
    std::lock_guard<std::mutex> lock(state_->paramsMutex);
    if (index < 0 || size_t(index) >= state_->keys.size()) return {};
    return state_->keys[size_t(index)];
}

// An index out of range yields a zeroed record, not an error.
PF_ParamDef Host::ValueAt(int index, A_long time) const {
    std::lock_guard<std::mutex> lock(state_->paramsMutex);
    if (index < 0 || size_t(index) >= state_->values.size()) return PF_ParamDef{};
    const std::vector<ParamKey>& keys = state_->keys[size_t(index)];
    return keys.empty() ? state_->values[size_t(index)] : ValueAtTime(keys, time);
}

// The counterpart of ValueAt for a frame being rendered: it reads the frame's copies and so needs
// no lock. index must lie within env.values, which is not checked here.
PF_ParamDef FrameValue(const FrameEnv& env, size_t index, A_long time) {
    if (index < env.keys.size() && !env.keys[index].empty()) return ValueAtTime(env.keys[index], time);
    return env.values[index];
}

bool Host::SetValue(int index, const PF_ParamDef& value, std::string& error) {
    std::lock_guard<std::mutex> lock(state_->paramsMutex);
    if (index < 1 || size_t(index) >= state_->values.size()) {
        error = "no parameter " + std::to_string(index);
        return false;
    }
    PF_ParamDef& v = state_->values[size_t(index)];
    // The union is copied whole below, so a value of another type would be read through the wrong
    // member.
    if (value.param_type != v.param_type) {
        error = "parameter " + std::to_string(index) + " has another type";
        return false;
    }
    v.u = value.u;
    // Setting a constant ends any animation; otherwise the keys would go on hiding the new value.
    state_->keys[size_t(index)].clear();
    // The texts stay the host's copies.
    const ParamInfo& info = *state_->params[size_t(index)];
    if (v.param_type == PF_Param_POPUP) v.u.pd.namesptr = info.choiceText.c_str();
    if (v.param_type == PF_Param_CHECKBOX) v.u.bd.nameptr = info.choiceText.c_str();
    return true;
}

void Host::SetFaults(const FaultPlan& faults) {
    std::lock_guard<std::mutex> lock(state_->faultsMutex);
    state_->faults = faults;
}

void Host::ClearFaults() {
    SetFaults(FaultPlan{});
}
void Host::RequestAbort() {
    state_->abort.store(true);
}
void Host::ClearAbort() {
    state_->abort.store(false);
}

// Replaces the pool of an open host, which destroys the old one. Render and ForRows use the pool
// through a plain pointer, so do not call this while either is running.
void Host::SetThreads(int threads) {
    state_->threads = threads > 0 ? threads : DefaultThreads();
    if (state_->opened) state_->pool = std::make_unique<ThreadPool>(state_->threads - 1);
}

int Host::Threads() const {
    return state_->threads;
}

// Splits the rows into bands; body gets the first row and the row count of its band, and may be
// called from several threads at once.
void Host::ForRows(int rows, const std::function<void(int first, int count)>& body) {
    RunBands(state_->pool.get(), state_->threads, rows, rows,
             [&](long long first, long long count) { body(int(first), int(count)); });
}

// Sends one raw command at time 0 with no frame behind it, and stores no parameters or global
// flags from the answer. Violations of a command that ran are also added to the host's list.
CommandReport Host::Send(PF_Cmd cmd, PF_OutData& out, PF_ParamDef** params, PF_LayerDef* output,
                         void* extra) {
    if (!state_->opened) {
        CommandReport r;
        r.cmd = cmd;
        // This refusal is made up here without calling the effect, so it does not appear in
        // Violations().
        r.result = PF_Err_BAD_CALLBACK_PARAM;
        r.violations.push_back("no module is open");
        return r;
    }
    // Parameter setup declares into a scratch list here; SetupParams keeps what it declares.
    std::vector<std::unique_ptr<ParamInfo>> scratch;
    scratch.push_back(std::make_unique<ParamInfo>());
    scratch.back()->def.param_type = PF_Param_LAYER;
    return Run(*state_, cmd, out, params, output, extra, nullptr, 0, state_->options.time,
               cmd == PF_Cmd_PARAMS_SETUP ? &scratch : nullptr);
}

std::vector<std::string> Host::Violations() const {
    std::lock_guard<std::mutex> lock(state_->violationsMutex);
    return state_->violations;
}

// Renders one frame by the classic or the smart path. Everything the effect declared it cannot do
// is refused before any command is sent. On failure result.error is set; reports holds an entry
// for each command that ran, the failing one included.
RenderResult Host::Render(const RenderRequest& request) {
    RenderResult result;
    HostState& s = *state_;
    // Moves result out, so it must not be used afterwards; each caller returns at once.
    auto fail = [&](std::string why) {
        result.error = std::move(why);
        return std::move(result);
    };
    if (!s.opened || s.params.empty()) return fail("no effect is loaded");
    if (request.depth != 8 && request.depth != 16 && request.depth != 32) {
        return fail("depth " + std::to_string(request.depth) + " is not 8, 16 or 32");
    }
    if (request.path == RenderPath::kClassic && request.depth == 32) {
        return fail("classic render offers 8 and 16 bits only; 32-bit float needs the smart path");
    }
    if (request.path == RenderPath::kSmart && !(s.outFlags2 & PF_OutFlag2_SUPPORTS_SMART_RENDER)) {
        return fail("the effect does not support smart render");
    }
    if (request.depth == 16 && !(s.outFlags & PF_OutFlag_DEEP_COLOR_AWARE)) {
        return fail("the effect does not render 16 bits per channel");
    }
    if (request.depth == 32 && !(s.outFlags2 & PF_OutFlag2_FLOAT_COLOR_AWARE)) {
        return fail("the effect does not render 32-bit float");
    }
    if (!request.layer) return fail("no input layer");
    A_long now = 0;
    // The frame number becomes a time in the request's own time model, which may fail for frames
    // too far out.
    if (!TimeOfFrame(request.time, request.frame, now)) {
        return fail("frame " + std::to_string(request.frame) + " lies beyond the host's time range");
    }
    // Effects that do not declare threaded rendering are rendered one frame at a time per host.
    // The lock, once taken, is held until Render returns, on every path.
    std::unique_lock<std::mutex> serial(s.renderMutex, std::defer_lock);
    if (!(s.outFlags2 & PF_OutFlag2_SUPPORTS_THREADED_RENDERING)) serial.lock();
    const ThreadPool::KeepAwake awake(s.pool.get());

    FrameEnv env;
    env.request = &request;
    {
        std::lock_guard<std::mutex> lock(s.paramsMutex);
        // Both lists are copied under one lock, so the frame cannot see the values of one change
        // and the keys of another.
        env.values = s.values;
        env.keys = s.keys;
    }
    std::string error;
    result.output =
        HostWorld::Allocate(request.width, request.height, request.depth, s.options.bottomUpWorlds,
                            request.outputFill, error, s.pool.get(), s.threads);
    if (!result.output) return fail(error);
    // env only borrows the output world; result owns it.
    env.output = result.output.get();

    // Records a command's report and turns trouble into result.error; true means that rendering
    // may go on. An error code from the effect outranks violations, which make the message only
    // when the command returned none but are kept in the report either way.
    auto finish = [&](const CommandReport& r) {
        result.reports.push_back(r);
        if (r.result != PF_Err_NONE) {
            result.effectError = r.result;
            result.error = CommandName(r.cmd) + " returned error " + std::to_string(r.result);
            if (!env.layerError.empty()) result.error += " (" + env.layerError + ")";
            // The effect's own text is added only when it raised this flag, and is read up to the
            // size of its buffer at most.
            if (r.outData.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE) {
                result.error +=
                    ": " + std::string(r.outData.return_msg,
                                       strnlen(r.outData.return_msg, sizeof r.outData.return_msg));
            }
        } else if (!r.violations.empty()) {
            result.error = ViolationSummary(r);
        }
        return result.error.empty();
    };

    if (request.path == RenderPath::kClassic) {
        // The host's own parameter 0 is the layer at the current time.
        const bool bottomUp = s.options.bottomUpWorlds;
        // With layerCoversWorld the fill with 0 is skipped, so a request should set it only if its
        // layer callback writes every pixel.
        std::unique_ptr<HostWorld> layer =
            request.layerCoversWorld
                ? HostWorld::AllocateUnfilled(request.width, request.height, request.depth, bottomUp, error)
                : HostWorld::Allocate(request.width, request.height, request.depth, bottomUp, 0, error,
                                      s.pool.get(), s.threads);
        if (!layer || !request.layer(now, *layer, error))
            return fail("input frame at time " + std::to_string(now) + ": " + error);
        // The parameter list holds every value at the current time.
        std::vector<PF_ParamDef> records = env.values;
        // Index 0 is left out because the input layer has no value over time; its record gets the
        // layer's world below.
        for (size_t i = 1; i < records.size(); ++i) records[i] = FrameValue(env, i, now);
        records[0].u.ld = *layer->Def();
        // The list points into records, so records must not grow or shrink until the command has
        // returned.
        std::vector<PF_ParamDef*> list;
        for (PF_ParamDef& p : records) list.push_back(&p);
        PF_OutData out{};
        // The return value is not needed here: this path has no further command, and finish has
        // already filled in result.
        finish(
            Run(s, PF_Cmd_RENDER, out, list.data(), result.output->Def(), nullptr, &env, now, request.time));
        return result;
    }

    PF_PreRenderInput input{};
    // The whole frame is requested; for 1920 by 1080 the rectangle runs from 0, 0 to 1920, 1080,
    // with right and bottom exclusive.
    input.output_request.rect = PF_LRect{0, 0, request.width, request.height};
    input.output_request.channel_mask = kChannelMaskARGB;
    PF_PreRenderOutput& preOut = result.preRender;
    PF_PreRenderCallbacks preCallbacks{HostCheckoutLayer};
    PF_PreRenderExtra preExtra{&input, &preOut, &preCallbacks};
    PF_OutData out1{};
    // The smart commands get no parameter list and no output world, unlike the classic one; env is
    // what ties them to this frame.
    if (!finish(
            Run(s, PF_Cmd_SMART_PRE_RENDER, out1, nullptr, nullptr, &preExtra, &env, now, request.time))) {
        return result;
    }
    // No width or no height is enough: left 10 and right 10 is empty whatever the height. This
    // counts as success, with the pre-render report alone in result.
    if (preOut.result_rect.right <= preOut.result_rect.left ||
        preOut.result_rect.bottom <= preOut.result_rect.top) {
        return result;  // nothing to render: the output stays as allocated
    }
    PF_SmartRenderCallbacks callbacks{HostCheckoutOutput};
    PF_SmartRenderExtra extra{&callbacks};
    PF_OutData out2{};
    // Runs with the same env and time as the pre-render, so both commands see the same parameter
    // values.
    finish(Run(s, PF_Cmd_SMART_RENDER, out2, nullptr, nullptr, &extra, &env, now, request.time));
    return result;
}

}  // namespace refhost
