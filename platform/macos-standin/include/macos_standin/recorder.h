// What the stand-in offers tests beyond the system calls it replaces: a record of the
// calls made, failures planned per function, and a census of the objects it created.
// Not part of any system interface; code that also builds on a Mac never includes it.
#pragma once

#include <string>
#include <vector>

namespace macos_standin {

struct Call {
    std::string function;   // "CGBitmapContextCreate"
    std::string arguments;  // the arguments that matter, as text: "width=3 height=2 ..."
    bool failed = false;    // answered with NULL because a failure was planned
};

// Clears the record and any planned failures and records every call from now on.
void StartRecording();
// Stops recording and returns what was recorded.
std::vector<Call> StopRecording();

// The next call of function (one of the Create functions) returns NULL.
void FailNextCall(const std::string& function);

enum class Kind { kImageSource, kImage, kColorSpace, kContext };
constexpr int kKindCount = 4;

struct Census {
    long created = 0;
    long destroyed = 0;  // last reference released
};

// Since the process started.
Census CensusOf(Kind kind);
// Objects of any kind created and not yet destroyed.
long LiveObjects();

}  // namespace macos_standin
