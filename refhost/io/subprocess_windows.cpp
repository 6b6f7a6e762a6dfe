// Helper programs on Windows: the Windows build of the renderer runs none (no video input
// or output through ffmpeg), so every start fails with a plain reason.
#include "io/frame_io.h"
#include "io/subprocess.h"

namespace pwio {

ChildProcess::~ChildProcess() = default;

bool ChildProcess::Start(const std::vector<std::string>& argv, Pipe, std::string& error) {
    error = "cannot run " + (argv.empty() ? std::string("a helper program") : argv[0]) +
            ": the Windows build of pleatwise reads and writes no video (use a demo: input and a "
            ".raw output)";
    return false;
}

bool ChildProcess::WriteAll(const void*, size_t) {
    return false;
}
bool ChildProcess::ReadExactly(void*, size_t) {
    return false;
}
std::string ChildProcess::ReadAll() {
    return {};
}
void ChildProcess::CloseInput() {}
bool ChildProcess::Wait() {
    return false;
}
void ChildProcess::Kill() {}
std::string ChildProcess::LastErrorLine() const {
    return {};
}

bool ProgramRuns(const std::string&) {
    return false;
}

bool FfmpegAvailable() {
    return false;
}

}  // namespace pwio
