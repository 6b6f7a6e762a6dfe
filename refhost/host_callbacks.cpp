// The callbacks and suites the host hands to the effect, and the accounting around each
// command.
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "common/param_table.h"
#include "host_internal.h"
#include "iterate.h"

namespace refhost {

namespace {

// Contexts by effect_ref. A reference the effect keeps past its command finds nothing here
// instead of a dead record.
std::mutex g_registry_mutex;
std::unordered_map<uintptr_t, CommandContext*> g_registry;
// Refs count up in twos from 0x1001 (0x1001, 0x1003, 0x1005), so each command gets a value of its
// own and one kept from an earlier command does not match a later one. Guarded by
// g_registry_mutex.
uintptr_t g_next_ref = 0x1001;

// The suite functions take no effect_ref, so they find their command here. RunCommand sets it on
// the thread that enters the effect; on any other thread it stays null, and a suite call made
// there is recorded as an orphan.
thread_local CommandContext* t_current = nullptr;

// Taken last, while g_registry_mutex (in Lookup) or a context's mutex (in RunCommand) may already
// be held, so code under this lock must not take either of those.
std::mutex g_orphan_mutex;
std::vector<std::string> g_orphans;  // host calls made outside any command

void Orphan(const char* what) {
    std::lock_guard<std::mutex> lock(g_orphan_mutex);
    g_orphans.push_back(std::string(what) + " called outside any command");
}

// The pointer is used after the registry lock is dropped. It stays valid because RunCommand
// removes the entry only once the entry point has returned, so the effect must finish its
// callbacks before then. An unknown ref is noted as an orphan and gives null.
CommandContext* Lookup(PF_ProgPtr ref, const char* what) {
    std::lock_guard<std::mutex> lock(g_registry_mutex);
    auto it = g_registry.find(reinterpret_cast<uintptr_t>(ref));
    if (it == g_registry.end()) {
        Orphan(what);
        return nullptr;
    }
    return it->second;
}

// The effect reads the message buffer as at most PF_MAX_EFFECT_MSG_LEN characters, so no
// host text is written past that.
int HostSprintf(A_char* buffer, const A_char* format, ...) {
    if (buffer == nullptr || format == nullptr) return -1;
    va_list args;
    va_start(args, format);
    // The extra byte holds the terminator. vsnprintf returns the length the whole text would have
    // had, so for text that was cut the result is larger than what is in the buffer.
    const int n = std::vsnprintf(buffer, PF_MAX_EFFECT_MSG_LEN + 1, format, args);
    va_end(args);
    return n;
}

// Gives one entry more than there are bars: "A|B|C" gives three, "A|" gives "A" and an empty one,
// and an empty text gives a single empty entry. TakeDeclaration compares this count with
// num_choices.
std::vector<std::string> SplitChoices(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t bar = text.find('|', start);
        out.push_back(text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) return out;
        start = bar + 1;
    }
}

// Copies a C string the effect owns, reading at most limit bytes.
bool CopyBounded(const char* s, size_t limit, std::string& out) {
    // strnlen returns limit when it meets no terminator. The first limit bytes are still copied
    // then, and false tells the caller that the text was cut; callers reading checkbox labels and
    // suite names accept the cut text.
    const size_t n = strnlen(s, limit);
    out.assign(s, n);
    return n < limit;
}

// The table's explanation of a declared control, or "" when the effect declares something
// its table does not have.
const char* ExplanationOf(const PF_ParamDef& def, const std::string& name) {
    for (const ParamEntry& row : g_param_table) {
        if (row.diskId == def.uu.id && row.type == def.param_type && name == row.name) return row.explanation;
    }
    return "";
}

// Checks one declaration and copies it; a reason in error when the host refuses it.
std::unique_ptr<ParamInfo> TakeDeclaration(const PF_ParamDef& def, std::string& error) {
    auto info = std::make_unique<ParamInfo>();
    // A plain member copy: until the cases below replace them, the string pointers in it still
    // refer to the effect's memory, which the host must not rely on after this call.
    info->def = def;
    if (!CopyBounded(def.name, sizeof def.name, info->name)) {
        error = "its name is not terminated within the name field";
        return nullptr;
    }
    // Clears what the effect left after the terminator. The copied name is shorter than the field,
    // as CopyBounded succeeded, so a zero byte always remains behind it.
    std::memset(info->def.name, 0, sizeof info->def.name);
    std::memcpy(info->def.name, info->name.data(), info->name.size());
    info->explanation = ExplanationOf(def, info->name);
    switch (def.param_type) {
        case PF_Param_SLIDER: {
            // Both the default and the starting value must lie in the valid range: with 0..100, a
            // default of 120 is refused. The slider's own range is only checked for order, not for
            // lying within the valid one.
            const PF_SliderDef& s = def.u.sd;
            if (s.valid_min > s.valid_max || s.slider_min > s.slider_max || s.dephault < s.valid_min ||
                s.dephault > s.valid_max || s.value < s.valid_min || s.value > s.valid_max) {
                error = "its slider range or default is inconsistent";
                return nullptr;
            }
            break;
        }
        case PF_Param_CHECKBOX:
            if (def.u.bd.nameptr != nullptr) CopyBounded(def.u.bd.nameptr, 256, info->choiceText);
            // Points into this ParamInfo, which is why it is held by unique_ptr: moving that
            // pointer into the list leaves the string where it is, while a copied ParamInfo would
            // still point into the first one. A null label becomes an empty string here.
            info->def.u.bd.nameptr = info->choiceText.c_str();
            break;
        case PF_Param_POPUP: {
            const PF_PopupDef& p = def.u.pd;
            if (p.namesptr == nullptr || !CopyBounded(p.namesptr, 65536, info->choiceText)) {
                error = "its choice string is missing or unterminated";
                return nullptr;
            }
            info->choices = SplitChoices(info->choiceText);
            // The test for less than 1 comes first so that a negative count is not turned into a
            // huge size_t. "A|B|C" declared with num_choices 2 is refused.
            if (p.num_choices < 1 || size_t(p.num_choices) != info->choices.size()) {
                error = "num_choices " + std::to_string(p.num_choices) + " does not match its " +
                        std::to_string(info->choices.size()) + " choices";
                return nullptr;
            }
            // Popup values count from 1, so three choices allow 1, 2 and 3, and 0 is refused.
            if (p.dephault < 1 || p.dephault > p.num_choices || p.value < 1 || p.value > p.num_choices) {
                error = "its default choice is outside 1.." + std::to_string(p.num_choices);
                return nullptr;
            }
            info->def.u.pd.namesptr = info->choiceText.c_str();
            break;
        }
        case PF_Param_COLOR:
        case PF_Param_GROUP_START:
        case PF_Param_GROUP_END:
            break;
        default:
            error = "its type " + std::to_string(def.param_type) + " is not offered by this host";
            return nullptr;
    }
    return info;
}

PF_Err AddParam(PF_ProgPtr effect_ref, PF_ParamIndex index, PF_ParamDef* def) {
    CommandContext* ctx = Lookup(effect_ref, "add_param");
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    Event ev;
    ev.index = index;
    if (def != nullptr) ev.paramType = def->param_type;
    // Count locks ctx->mutex itself, so it has to run before the lock below. It also comes before
    // the checks, so a refused call still uses up a call number, and a planned failure returns
    // with nothing added.
    if (PF_Err err = ctx->Count(Callback::kAddParam, ev)) return err;
    std::lock_guard<std::mutex> lock(ctx->mutex);
    // Turns the event that Count recorded into a failed one, so the report shows the refusal as
    // well as the violation. Needs ctx->mutex held.
    auto refuse = [&](const std::string& why) {
        ctx->report.violations.push_back("add_param refused: " + why);
        ctx->report.events.back().result = PF_Err_BAD_CALLBACK_PARAM;
        return PF_Err_BAD_CALLBACK_PARAM;
    };
    if (ctx->adding == nullptr) return refuse("outside parameter setup");
    if (def == nullptr) return refuse("no definition");
    const A_long next = A_long(ctx->adding->size());
    // With three entries in the list, only -1 (append) or 3 is accepted; declarations cannot leave
    // gaps or replace earlier ones.
    if (index != -1 && index != next) {
        return refuse("index " + std::to_string(index) + " is neither -1 nor the next index " +
                      std::to_string(next));
    }
    std::string why;
    auto info = TakeDeclaration(*def, why);
    // The name is read with a bound again, because a missing terminator may be the very reason for
    // the refusal.
    if (!info)
        return refuse("parameter " + std::to_string(next) + " (\"" +
                      std::string(def->name, strnlen(def->name, sizeof def->name)) + "\"): " + why);
    // Starts at 1 because index 0 is the input layer, not one of the effect's controls. Disk ids
    // must be unique among the rest.
    for (size_t i = 1; i < ctx->adding->size(); ++i) {
        if ((*ctx->adding)[i]->def.uu.id == def->uu.id) {
            return refuse("parameter " + std::to_string(next) + " repeats the disk id " +
                          std::to_string(def->uu.id) + " of parameter " + std::to_string(i));
        }
    }
    // Tracks nesting depth: an end without an open group is refused here, while a group never
    // ended shows up only when RunCommand finds the count above zero.
    if (def->param_type == PF_Param_GROUP_START) ++ctx->openGroups;
    if (def->param_type == PF_Param_GROUP_END) {
        if (ctx->openGroups == 0) return refuse("parameter " + std::to_string(next) + " ends no open group");
        --ctx->openGroups;
    }
    ctx->adding->push_back(std::move(info));
    return PF_Err_NONE;
}

PF_Err CheckoutParam(PF_ProgPtr effect_ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                     A_u_long time_scale, PF_ParamDef* param) {
    CommandContext* ctx = Lookup(effect_ref, "checkout_param");
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    Event ev;
    ev.index = index;
    ev.time = what_time;
    ev.timeStep = time_step;
    ev.timeScale = time_scale;
    if (PF_Err err = ctx->Count(Callback::kCheckoutParam, ev)) return err;
    std::lock_guard<std::mutex> lock(ctx->mutex);
    auto refuse = [&](PF_Err err, const std::string& why) {
        if (!why.empty()) ctx->report.violations.push_back("checkout_param: " + why);
        ctx->report.events.back().result = err;
        return err;
    };
    if (ctx->env == nullptr) return refuse(PF_Err_BAD_CALLBACK_PARAM, "outside a render command");
    if (param == nullptr) return refuse(PF_Err_BAD_CALLBACK_PARAM, "no record to fill");
    if (index < 0 || size_t(index) >= ctx->env->values.size()) {
        return refuse(PF_Err_BAD_CALLBACK_PARAM, "index " + std::to_string(index) + " out of range");
    }
    Checkout co;
    // The record's address identifies the checkout: CheckinParam looks for this same pointer, so
    // the effect has to check in the record it passed here, not a copy.
    co.record = param;
    co.index = index;
    co.time = what_time;
    if (index == 0) {
        const RenderRequest& req = *ctx->env->request;
        std::string error;
        const bool bottomUp = ctx->host->options.bottomUpWorlds;
        // Each checkout of the layer gets a world of its own, even at the same time value, and the
        // checkout entry owns it.
        co.world = req.layerCoversWorld
                       ? HostWorld::AllocateUnfilled(req.width, req.height, req.depth, bottomUp, error)
                       : HostWorld::Allocate(req.width, req.height, req.depth, bottomUp, 0, error,
                                             ctx->host->pool.get(), ctx->host->threads);
        // The provider runs with ctx->mutex held, so other callbacks of this command wait for it,
        // and it must not call back into this command itself. Dropping the world on failure lets
        // the next test cover a failed allocation and a failed provider alike.
        if (co.world && !req.layer(what_time, *co.world, error)) co.world.reset();
        if (!co.world) {
            // The reason goes to the render's environment and the empty text below adds no
            // violation, since a frame the host cannot supply is not the effect's doing.
            ctx->env->layerError = "input frame at time " + std::to_string(what_time) + ": " + error;
            return refuse(kErrLayerUnavailable, "");
        }
        *param = ctx->env->values[0];
        // Must follow the copy of the value record, which would overwrite it. Only the world
        // record is copied; its data still points at the pixels co.world owns, so they are gone
        // once the parameter is checked in.
        param->u.ld = *co.world->Def();
    } else {
        *param = FrameValue(*ctx->env, size_t(index), what_time);
    }
    // Reached only on success, so a failed checkout leaves nothing to check in. The move passes on
    // ownership of the world without moving its pixels.
    ctx->checkouts.push_back(std::move(co));
    return PF_Err_NONE;
}

PF_Err CheckinParam(PF_ProgPtr effect_ref, PF_ParamDef* param) {
    CommandContext* ctx = Lookup(effect_ref, "checkin_param");
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    Event ev;
    bool found = false;
    std::unique_ptr<HostWorld> released;  // freed after the lock is dropped
    {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        // Searches from the newest entry back, so when one record was checked out twice, the later
        // checkout is closed first. With two entries, i takes the values 1 and 0.
        for (size_t i = ctx->checkouts.size(); i-- > 0;) {
            if (ctx->checkouts[i].record == param) {
                ev.index = ctx->checkouts[i].index;
                ev.time = ctx->checkouts[i].time;
                released = std::move(ctx->checkouts[i].world);
                ctx->checkouts.erase(ctx->checkouts.begin() + ptrdiff_t(i));
                found = true;
                break;
            }
        }
    }
    // A planned failure still takes the record back, so it leaves nothing outstanding.
    if (PF_Err err = ctx->Count(Callback::kCheckinParam, ev)) return err;
    // Tested after Count, so a planned failure takes precedence over this violation. The lock
    // above has been released by then because Count takes it again.
    if (!found) {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        ctx->report.violations.push_back("checkin_param of a record that is not checked out");
        ctx->report.events.back().result = PF_Err_BAD_CALLBACK_PARAM;
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return PF_Err_NONE;
}

// A world the host handed out in this command, known by its pixels: the effect passes
// copies of the world records (a checked-out layer lives in its own parameter record).
// Called with ctx.mutex held.
const HostWorld* FindWorld(CommandContext& ctx, const void* data) {
    if (data == nullptr) return nullptr;
    // The output and the layers still checked out are the known worlds. A layer that has been
    // checked in is no longer found, even if the effect kept its record.
    if (ctx.env != nullptr && ctx.env->output != nullptr && data == ctx.env->output->Def()->data) {
        return ctx.env->output;
    }
    for (const Checkout& c : ctx.checkouts) {
        if (c.world && data == c.world->Def()->data) return c.world.get();
    }
    return nullptr;
}

// Declared ahead because g_basic_suite takes their addresses before they are defined.
SPErr AcquireSuite(const char* name, A_long version, const void** suite);
SPErr ReleaseSuite(const char* name, A_long version);

PF_Err GetPixelFormat(const PF_EffectWorld* world, PF_PixelFormat* pixel_format) {
    CommandContext* ctx = t_current;
    if (ctx == nullptr) {
        Orphan("PF_GetPixelFormat");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    Event ev;
    if (PF_Err err = ctx->Count(Callback::kGetPixelFormat, ev)) return err;
    std::lock_guard<std::mutex> lock(ctx->mutex);
    // A world the host does not know is a violation here, since there is no format to answer with;
    // Iterate, by contrast, accepts one.
    const HostWorld* known = world != nullptr ? FindWorld(*ctx, world->data) : nullptr;
    if (known == nullptr || pixel_format == nullptr) {
        ctx->report.violations.push_back("PF_GetPixelFormat of a world this host did not hand out");
        ctx->report.events.back().result = PF_Err_BAD_CALLBACK_PARAM;
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *pixel_format = known->Format();
    return PF_Err_NONE;
}

// The depth of a world the host handed out in this command, or 0.
int KnownDepth(CommandContext& ctx, const PF_EffectWorld* world) {
    // Takes ctx.mutex for FindWorld, so callers must not hold it.
    std::lock_guard<std::mutex> lock(ctx.mutex);
    const HostWorld* known = world != nullptr ? FindWorld(ctx, world->data) : nullptr;
    return known != nullptr ? known->Depth() : 0;
}

// Shared body of the three iterate suites: it counts the call, checks depths, runs the rows and
// then completes the event. ctx->mutex is not held while the pixel function runs, so that function
// can make other host calls without blocking on it.
template <typename Pixel, typename Fn>
PF_Err Iterate(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
               const PF_Rect* area, void* refcon, Fn pix_fn, PF_EffectWorld* dst, int depth) {
    CommandContext* ctx = in_data != nullptr ? Lookup(in_data->effect_ref, "iterate") : nullptr;
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    Event ev;
    ev.progressBase = progress_base;
    ev.progressFinal = progress_final;
    if (PF_Err err = ctx->Count(Callback::kIterate, ev)) return err;
    auto refuse = [&](const std::string& why) {
        std::lock_guard<std::mutex> lock(ctx->mutex);
        ctx->report.violations.push_back("iterate: " + why);
        ctx->report.events.back().result = PF_Err_BAD_CALLBACK_PARAM;
        return PF_Err_BAD_CALLBACK_PARAM;
    };
    if (dst == nullptr || dst->data == nullptr || pix_fn == nullptr)
        return refuse("no destination or function");
    const int dstDepth = KnownDepth(*ctx, dst);
    // Depth 0 means the world is not one the host handed out, such as a buffer of the effect's
    // own; its depth cannot be checked, so it is let through. An 8-bit suite over a 16-bit output
    // is refused.
    if (dstDepth != 0 && dstDepth != depth) {
        return refuse("a " + std::to_string(depth) + "-bit suite over a " + std::to_string(dstDepth) +
                      "-bit destination");
    }
    const int srcDepth = KnownDepth(*ctx, src);
    if (src != nullptr && srcDepth != 0 && srcDepth != depth) {
        return refuse("a " + std::to_string(depth) + "-bit suite over a " + std::to_string(srcDepth) +
                      "-bit source");
    }
    IterationJob<Pixel, Fn> job;
    // A source record without pixels is treated like no source at all.
    job.src = (src != nullptr && src->data != nullptr) ? src : nullptr;
    job.dst = dst;
    job.refcon = refcon;
    job.fn = pix_fn;
    // The flag belongs to the host, not the command, so one RequestAbort stops the iterations of
    // all frames being rendered.
    job.abort = &ctx->host->abort;
    job.abortAfterRows = ctx->faults.abortIterationAfterRows;
    job.SetArea(area);
    std::unique_ptr<ThreadPool> own;
    // One worker fewer than the thread count, because the calling thread takes part: 8 threads
    // means 7 workers. The pool is built before the clock starts, so its startup is not in the
    // measured time.
    if (!ctx->host->options.sharedPool) own = std::make_unique<ThreadPool>(ctx->host->threads - 1);
    const auto start = std::chrono::steady_clock::now();
    const IterationOutcome outcome =
        RunIteration(job, own ? own.get() : ctx->host->pool.get(), ctx->host->threads);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ctx->pixelCalls += outcome.pixelCalls;
    std::lock_guard<std::mutex> lock(ctx->mutex);
    // Other calls may have added events while the rows ran, so the last event need not be this
    // one. The search runs backwards to the latest iterate event.
    for (auto it = ctx->report.events.rbegin(); it != ctx->report.events.rend(); ++it) {
        if (it->kind == EventKind::kCallback && it->callback == Callback::kIterate) {
            it->rowsRun = outcome.rowsRun;
            it->seconds = seconds;
            it->result = outcome.result;
            break;
        }
    }
    return outcome.result;
}

// These wrappers tie each suite's signature to its pixel type and depth. The two must agree, as
// the depth is what Iterate checks worlds against while the pixel type decides how memory is read.
PF_Err Iterate8(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
                const PF_Rect* area, void* refcon, PF_IteratePixel8Func pix_fn, PF_EffectWorld* dst) {
    return Iterate<PF_Pixel>(in_data, progress_base, progress_final, src, area, refcon, pix_fn, dst, 8);
}
PF_Err Iterate16(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
                 const PF_Rect* area, void* refcon, PF_IteratePixel16Func pix_fn, PF_EffectWorld* dst) {
    return Iterate<PF_Pixel16>(in_data, progress_base, progress_final, src, area, refcon, pix_fn, dst, 16);
}
PF_Err IterateFloat(PF_InData* in_data, A_long progress_base, A_long progress_final, PF_EffectWorld* src,
                    const PF_Rect* area, void* refcon, PF_IteratePixelFloatFunc pix_fn, PF_EffectWorld* dst) {
    return Iterate<PF_PixelFloat>(in_data, progress_base, progress_final, src, area, refcon, pix_fn, dst, 32);
}

// The tables are static and hold no state per command, so each acquire of a suite returns the same
// pointer, and releasing one only changes the accounting.
PF_ANSICallbacksSuite1 g_ansi_suite = {HostSprintf};
PF_WorldSuite2 g_world_suite = {GetPixelFormat};
PF_Iterate8Suite1 g_iterate8_suite = {Iterate8};
PF_iterate16Suite1 g_iterate16_suite = {Iterate16};
PF_iterateFloatSuite2 g_iterate_float_suite = {IterateFloat};
PF_UtilCallbacks g_utils = {{HostSprintf}};
SPBasicSuite g_basic_suite = {AcquireSuite, ReleaseSuite};

struct OfferedSuite {
    const char* name;
    A_long version;
    const void* suite;
};
const OfferedSuite kOffered[] = {
    {kPFANSISuite, kPFANSISuiteVersion1, &g_ansi_suite},
    {kPFWorldSuite, kPFWorldSuiteVersion2, &g_world_suite},
    {kPFIterate8Suite, kPFIterate8SuiteVersion1, &g_iterate8_suite},
    {kPFIterate16Suite, kPFIterate16SuiteVersion1, &g_iterate16_suite},
    {kPFIterateFloatSuite, kPFIterateFloatSuiteVersion2, &g_iterate_float_suite},
};

SPErr AcquireSuite(const char* name, A_long version, const void** suite) {
    CommandContext* ctx = t_current;
    if (ctx == nullptr) {
        Orphan("AcquireSuite");
        return kErrSuiteNotFound;
    }
    Event ev;
    ev.kind = EventKind::kSuiteAcquire;
    ev.version = version;
    if (name != nullptr) CopyBounded(name, 256, ev.suite);
    // The event starts out as a failure, and only a found suite with somewhere to put it changes
    // that. On failure the effect's pointer is left untouched.
    ev.result = kErrSuiteNotFound;
    const void* found = nullptr;
    bool refused = false;
    // Refusal goes by name alone, whatever the version. Suite calls do not pass through Count, so
    // they have no call numbers and failCalls cannot reach them.
    for (const std::string& r : ctx->faults.refusedSuites) refused = refused || r == ev.suite;
    for (const OfferedSuite& s : kOffered) {
        // The version must match exactly; a different one is not substituted.
        if (!refused && name != nullptr && ev.suite == s.name && version == s.version) found = s.suite;
    }
    ev.injected = refused;
    std::lock_guard<std::mutex> lock(ctx->mutex);
    if (found != nullptr && suite != nullptr) {
        *suite = found;
        ev.result = PF_Err_NONE;
        // Keyed by name and version together, so a suite acquired at version 2 and released as
        // version 1 gives two violations: one for the release and one for the suite still held.
        ++ctx->suiteBalance[{ev.suite, version}];
    }
    ctx->report.events.push_back(std::move(ev));
    return ctx->report.events.back().result;
}

SPErr ReleaseSuite(const char* name, A_long version) {
    CommandContext* ctx = t_current;
    if (ctx == nullptr) {
        Orphan("ReleaseSuite");
        return kErrSuiteNotFound;
    }
    Event ev;
    ev.kind = EventKind::kSuiteRelease;
    ev.version = version;
    if (name != nullptr) CopyBounded(name, 256, ev.suite);
    std::lock_guard<std::mutex> lock(ctx->mutex);
    // Indexing creates a zero entry for a suite never acquired, which the test below then reports.
    // The balance never drops below zero, so a stray release cannot hide a later leak.
    int& balance = ctx->suiteBalance[{ev.suite, version}];
    if (balance <= 0) {
        ctx->report.violations.push_back("suite \"" + ev.suite + "\" v" + std::to_string(version) +
                                         " released without being acquired");
        ev.result = kErrSuiteNotFound;
    } else {
        --balance;
    }
    ctx->report.events.push_back(std::move(ev));
    return ctx->report.events.back().result;
}

PF_Err CheckOrphans(std::vector<std::string>& out) {
    std::lock_guard<std::mutex> lock(g_orphan_mutex);
    out.insert(out.end(), g_orphans.begin(), g_orphans.end());
    // Emptied once copied, so each stray call is reported once, in whichever command finishes
    // next.
    g_orphans.clear();
    return PF_Err_NONE;
}

}  // namespace

PF_Err HostCheckoutLayer(PF_ProgPtr effect_ref, A_long index, A_long checkout_idL,
                         const PF_RenderRequest* req, A_long what_time, A_long time_step, A_u_long time_scale,
                         PF_CheckoutResult* checkout_result) {
    CommandContext* ctx = Lookup(effect_ref, "checkout_layer");
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    (void)checkout_idL;
    Event ev;
    ev.index = index;
    ev.time = what_time;
    ev.timeStep = time_step;
    ev.timeScale = time_scale;
    if (PF_Err err = ctx->Count(Callback::kCheckoutLayer, ev)) return err;
    std::lock_guard<std::mutex> lock(ctx->mutex);
    auto refuse = [&](const std::string& why) {
        ctx->report.violations.push_back("checkout_layer: " + why);
        ctx->report.events.back().result = PF_Err_BAD_CALLBACK_PARAM;
        return PF_Err_BAD_CALLBACK_PARAM;
    };
    if (ctx->cmd != PF_Cmd_SMART_PRE_RENDER || ctx->env == nullptr) return refuse("outside smart pre-render");
    if (req == nullptr || checkout_result == nullptr) return refuse("no request or result");
    if (index != 0) return refuse("layer index " + std::to_string(index) + " is not a layer parameter");
    const RenderRequest& r = *ctx->env->request;
    const PF_LRect full = {0, 0, r.width, r.height};
    // Clips the request to the layer. For a 1920x1080 layer, {-10, 0, 500, 2000} becomes {0, 0,
    // 500, 1080}. A request starting at x = 2000 ends up with left 2000 and right 1920, which the
    // test below turns into the zero rectangle.
    PF_LRect got = req->rect;
    got.left = std::max(got.left, full.left);
    got.top = std::max(got.top, full.top);
    got.right = std::min(got.right, full.right);
    got.bottom = std::min(got.bottom, full.bottom);
    if (got.right <= got.left || got.bottom <= got.top) got = PF_LRect{0, 0, 0, 0};
    checkout_result->result_rect = got;
    checkout_result->max_result_rect = full;
    return PF_Err_NONE;
}

PF_Err HostCheckoutOutput(PF_ProgPtr effect_ref, PF_EffectWorld** output) {
    CommandContext* ctx = Lookup(effect_ref, "checkout_output");
    if (ctx == nullptr) return PF_Err_BAD_CALLBACK_PARAM;
    Event ev;
    if (PF_Err err = ctx->Count(Callback::kCheckoutOutput, ev)) return err;
    // The output stays owned by the render's environment and no checkout is recorded, so the
    // effect has nothing to check in.
    std::lock_guard<std::mutex> lock(ctx->mutex);
    if (ctx->cmd != PF_Cmd_SMART_RENDER || ctx->env == nullptr || output == nullptr) {
        ctx->report.violations.push_back(
            "checkout_output outside smart render or without a place for the world");
        ctx->report.events.back().result = PF_Err_BAD_CALLBACK_PARAM;
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *output = ctx->faults.noOutputWorld ? nullptr : ctx->env->output->Def();
    return PF_Err_NONE;
}

PF_Err CommandContext::Count(Callback callback, Event& event) {
    std::lock_guard<std::mutex> lock(mutex);
    const int n = ++report.calls[size_t(callback)];
    event.kind = EventKind::kCallback;
    event.callback = callback;
    // For Fail(kCheckoutParam, 3, err) the third checkout fails and the fourth goes through, as
    // failed calls are numbered too. If two entries name the same call, the later one wins.
    for (const FaultPlan::CallFault& f : faults.failCalls) {
        if (f.callback == callback && f.callNumber == n) {
            event.result = f.error;
            event.injected = true;
        }
    }
    report.events.push_back(event);
    return event.injected ? event.result : PF_Err_NONE;
}

// Locks ctx.mutex itself; code that already holds it has to add to the report directly.
void CommandContext::Violation(std::string text) {
    std::lock_guard<std::mutex> lock(mutex);
    report.violations.push_back(std::move(text));
}

void CommandContext::Record(Event event) {
    std::lock_guard<std::mutex> lock(mutex);
    report.events.push_back(std::move(event));
}

PF_InData MakeInData(CommandContext& ctx, A_long currentTime, const TimeModel& time) {
    // Fields not set below stay zero. effect_ref is among them: callbacks cannot find the command
    // until RunCommand fills it in.
    PF_InData in{};
    in.inter.checkout_param = CheckoutParam;
    in.inter.checkin_param = CheckinParam;
    in.inter.add_param = AddParam;
    in.utils = &g_utils;
    in.appl_id = ctx.host->options.applId;
    in.current_time = currentTime;
    in.time_step = time.timeStep;
    in.time_scale = time.timeScale;
    in.pica_basicP = &g_basic_suite;
    (void)ctx;
    return in;
}

// Runs one command from registration to accounting. The context should be new for each command,
// because suite balances and open groups are not reset here.
PF_Err RunCommand(CommandContext& ctx, PF_OutData& out, PF_ParamDef** params, PF_LayerDef* output,
                  void* extra) {
    uintptr_t ref = 0;
    {
        std::lock_guard<std::mutex> lock(g_registry_mutex);
        ref = g_next_ref;
        g_next_ref += 2;
        g_registry[ref] = &ctx;
    }
    ctx.in.effect_ref = reinterpret_cast<PF_ProgPtr>(ref);
    ctx.report.cmd = ctx.cmd;
    // Saved so that a command sent from within another on the same thread gives the outer one its
    // context back.
    CommandContext* outer = t_current;
    t_current = &ctx;
    PF_Err result = PF_Err_NONE;
    // Nothing may escape from here: an exception passing through would skip the clean-up below and
    // leave t_current and the registry pointing at a context that is gone.
    try {
        result = ctx.host->effectMain(ctx.cmd, &ctx.in, &out, params, output, extra);
    } catch (A_Err e) {
        ctx.Violation("the integer error " + std::to_string(e) + " was thrown out of the entry point");
        result = e;
    } catch (...) {
        ctx.Violation("an exception was thrown out of the entry point");
        result = PF_Err_BAD_CALLBACK_PARAM;
    }
    t_current = outer;
    {
        std::lock_guard<std::mutex> lock(g_registry_mutex);
        g_registry.erase(ref);
    }

    std::lock_guard<std::mutex> lock(ctx.mutex);
    for (const Checkout& c : ctx.checkouts) {
        ctx.report.violations.push_back("parameter " + std::to_string(c.index) + " checked out at time " +
                                        std::to_string(c.time) + " was not checked in");
    }
    ctx.checkouts.clear();
    for (const auto& [key, balance] : ctx.suiteBalance) {
        if (balance > 0) {
            ctx.report.violations.push_back("suite \"" + key.first + "\" v" + std::to_string(key.second) +
                                            " was not released (" + std::to_string(balance) + " held)");
        }
    }
    // Checked only when setup succeeded, since one that failed partway may well have stopped
    // inside a group.
    if (ctx.adding != nullptr && ctx.openGroups != 0 && result == PF_Err_NONE) {
        ctx.report.violations.push_back(std::to_string(ctx.openGroups) + " parameter group(s) left open");
    }
    CheckOrphans(ctx.report.violations);
    ctx.report.result = result;
    ctx.report.outData = out;
    ctx.report.pixelCalls = ctx.pixelCalls.load();
    return result;
}

}  // namespace refhost
