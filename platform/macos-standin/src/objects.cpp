// Object registry, census, call record and planned failures. One lock guards them all:
// decodes may run on several threads at once.
#include "objects.h"

#include <CoreFoundation/CoreFoundation.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace macos_standin {
namespace {

// The functions below reach these fields only through Shared() and hold mutex while they do. The
// mutex is not recursive, so none of them may call another that locks while its own guard is
// alive. census is indexed by the integer value of a Kind, and plannedFailures may hold one name
// several times, one entry per failure still to come.
struct State {
    std::mutex mutex;
    std::unordered_map<const void*, Object*> live;
    Census census[kKindCount];
    bool recording = false;
    std::vector<Call> calls;
    std::vector<std::string> plannedFailures;
};

State& Shared() {
    static State* state = new State;  // never destroyed: objects may outlive static teardown
    return *state;
}

// The key is the address of the Object base. A handle made from a derived pointer such as CGImage*
// matches it only while that base sits at the start of the object.
const void* HandleOf(Object* object) {
    return static_cast<const void*>(object);
}

}  // namespace

[[noreturn]] void Misuse(const char* function, const std::string& what) {
    std::fprintf(stderr, "macos-standin: %s: %s\n", function, what.c_str());
    std::abort();
}

void RegisterObject(Object* object) {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.live[HandleOf(object)] = object;
    ++s.census[static_cast<int>(object->kind)].created;
}

// The handle is looked up as a plain address and read only once found, so a stale pointer is never
// dereferenced. No reference is added: the result stays valid only as long as the caller's own
// reference does.
Object* Expect(const void* handle, Kind kind, const char* function) {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.live.find(handle);
    if (it == s.live.end()) Misuse(function, "not a live object (never created, or already released)");
    if (it->second->kind != kind) Misuse(function, "an object of another kind");
    return it->second;
}

void Retain(Object* object) {
    // Relaxed order is enough because the caller already holds a reference, so the count cannot
    // reach zero meanwhile.
    object->references.fetch_add(1, std::memory_order_relaxed);
}

void Release(Object* object) {
    // fetch_sub returns the count before the subtraction. With two references the first Release
    // sees 2 and returns, and the second sees 1 and destroys the object.
    if (object->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    {
        State& s = Shared();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.live.erase(HandleOf(object));
        ++s.census[static_cast<int>(object->kind)].destroyed;
    }
    // Deleted after the guard's scope ends, so a destructor that releases another object can lock
    // the mutex again.
    delete object;
}

Object* ExpectAny(const void* handle, const char* function) {
    if (handle == nullptr) Misuse(function, "NULL");
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.live.find(handle);
    if (it == s.live.end()) Misuse(function, "not a live object (never created, or already released)");
    return it->second;
}

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::kImageSource:
            return "CGImageSource";
        case Kind::kImage:
            return "CGImage";
        case Kind::kColorSpace:
            return "CGColorSpace";
        case Kind::kContext:
            return "CGContext";
    }
    return "?";
}

bool RecordCall(const char* function, const std::string& arguments, bool canFail) {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    bool fail = false;
    if (canFail) {
        // One matching plan is used up per call, so two plans for a name fail its next two calls
        // that can fail. The erase invalidates the iterator, hence the break.
        for (auto it = s.plannedFailures.begin(); it != s.plannedFailures.end(); ++it) {
            if (*it == function) {
                s.plannedFailures.erase(it);
                fail = true;
                break;
            }
        }
    }
    if (s.recording) s.calls.push_back(Call{function, arguments, fail});
    return fail;
}

void StartRecording() {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.calls.clear();
    // Plans made earlier are dropped here, so FailNextCall has to come after StartRecording.
    s.plannedFailures.clear();
    s.recording = true;
}

std::vector<Call> StopRecording() {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.recording = false;
    s.plannedFailures.clear();
    std::vector<Call> calls;
    calls.swap(s.calls);
    return calls;
}

void FailNextCall(const std::string& function) {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.plannedFailures.push_back(function);
}

Census CensusOf(Kind kind) {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.census[static_cast<int>(kind)];
}

long LiveObjects() {
    State& s = Shared();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<long>(s.live.size());
}

}  // namespace macos_standin

extern "C" void CFRelease(CFTypeRef object) {
    using namespace macos_standin;
    Object* o = ExpectAny(object, "CFRelease");
    // Recorded before Release, which may delete o and with it the kind read here.
    RecordCall("CFRelease", KindName(o->kind), false);
    Release(o);
}
