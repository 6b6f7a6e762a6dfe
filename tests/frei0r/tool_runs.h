// Helpers for the tests that run real programs: a scratch folder, running a program with
// extra environment, input clips drawn from the demo layers, and reading frames back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/demo_layers.h"
#include "shared/temp_dir.h"

namespace frei0r_test {

using TempDir = test_support::TempDir;

struct RunResult {
    int status = -1;        // exit status, or -1 when the program could not run or was killed
    std::string output;     // what it wrote on stdout and stderr
    bool timedOut = false;  // it was killed after the timeout Run was given
};

// Runs argv[0] (searched on PATH) with stdin closed, stdout and stderr captured, and the
// environment changed by env: "NAME=value" sets a variable, a bare "NAME" removes it. With a
// timeout the program is killed after that many seconds and the result says so.
RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
              int timeoutSeconds = 0);

// Runs melt (argv[0]) whose consumer writes the file out. On a loaded machine melt 7.12 now
// and then loses its avformat consumer's thread before the first frame, with or without a
// filter attached: it then either exits 0 with out empty, or sleeps in its main loop for
// ever. Such a run says nothing about the filter, so it is stopped and run again (a few
// times at most) and the last result returned.
RunResult RunMelt(const std::vector<std::string>& argv, const std::string& out,
                  const std::vector<std::string>& env = {});

// True when the program is on PATH.
bool OnPath(const std::string& program);

// The environment a program that loads this build's filter needs: sanitizer builds load
// their runtime before the program's own libraries.
std::vector<std::string> FilterEnvironment(std::vector<std::string> env = {});

// Frames 0 .. count-1 of a demo layer as 8-bit PNG files pattern (printf-style) names.
void WriteDemoFrames(pwio::DemoKind kind, int width, int height, int count, const std::string& pattern);

// An 8-bit frame as straight RGBA bytes, quantised as the PNG writer quantises.
std::vector<uint8_t> DemoFrameBytes(pwio::DemoKind kind, int width, int height, int frame);

// The world bytes (premultiplied A, R, G, B) of a raw frame the renderer wrote.
std::vector<uint8_t> ReadRawWorld(const std::string& path, int width, int height);

std::vector<uint8_t> ReadFile(const std::string& path);

// How far a straight RGBA frame is from a premultiplied ARGB world, once premultiplied.
struct FrameDiff {
    int maxDiff = 0;
    long differing = 0;  // pixels with any channel apart
};
FrameDiff ComparePremultiplied(const uint8_t* straightRgba, const uint8_t* worldArgb, size_t pixels);
// Two straight RGBA frames, channel by channel.
FrameDiff CompareStraight(const uint8_t* a, const uint8_t* b, size_t pixels);

}  // namespace frei0r_test
