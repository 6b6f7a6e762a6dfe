// The stand-in's objects: reference counted, registered while alive so that releases of
// unknown or wrong-kind handles stop the program instead of corrupting memory, and
// counted for the census.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "macos_standin/recorder.h"

namespace macos_standin {

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    const Kind kind;
    std::atomic<int> references{1};
};

// Registers a new object (one reference, the caller's) and returns it.
template <typename T>
T* Adopt(T* object);
void RegisterObject(Object* object);

// The live object behind handle if it is of kind; otherwise the program stops with a
// message naming function, as a wrong handle would crash on the real system.
Object* Expect(const void* handle, Kind kind, const char* function);
void Retain(Object* object);
void Release(Object* object);
// The live object behind a handle of any kind (for CFRelease).
Object* ExpectAny(const void* handle, const char* function);
const char* KindName(Kind kind);

[[noreturn]] void Misuse(const char* function, const std::string& what);

// Appends a call to the record when recording. Returns true when a failure was planned for
// this function, which is then used up and the call is recorded as failed.
bool RecordCall(const char* function, const std::string& arguments, bool canFail);

// Straight (not premultiplied) 8-bit R, G, B, A, rows top first.
struct Picture {
    size_t width = 0;
    size_t height = 0;
    std::vector<uint8_t> rgba;
};

// Decodes PNG or JPEG bytes; false for anything else or a damaged picture.
bool DecodePicture(const uint8_t* data, size_t size, Picture* picture);

template <typename T>
T* Adopt(T* object) {
    RegisterObject(object);
    return object;
}

}  // namespace macos_standin

struct CGImage : macos_standin::Object {
    CGImage() : Object(macos_standin::Kind::kImage) {}
    macos_standin::Picture picture;
};
