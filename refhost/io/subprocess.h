// Helper programs (ffmpeg, ffprobe) run directly from an argument vector, never through
// a shell, so no file name can change what runs. Their stderr goes to an unlinked
// temporary file, from which a failure's message is taken.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace pwio {

class ChildProcess {
public:
    // Stdin and Stdout pipe one stream; the other reads or writes /dev/null, except that
    // StdinToOwnStdout leaves the child this process's stdout and StdoutFromOwnStdin its
    // stdin (a stream passed through).
    enum class Pipe { None, Stdin, Stdout, StdinToOwnStdout, StdoutFromOwnStdin };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    // Kills a child still running and reaps it.
    ~ChildProcess();

    // Starts argv[0] (searched on PATH) with a pipe on stdin or stdout as asked. False with
    // error when it cannot start (saying so plainly when the program is not installed).
    bool Start(const std::vector<std::string>& argv, Pipe pipe, std::string& error);

    // Writes all bytes to the child's stdin. A child that has gone away gives false
    // (EPIPE), never a SIGPIPE to this process.
    bool WriteAll(const void* data, size_t size);
    // Reads exactly size bytes from the child's stdout; false at end of stream or error.
    bool ReadExactly(void* data, size_t size);
    // Reads until end of stream.
    std::string ReadAll();
    void CloseInput();

    // Closes the pipes and waits; true when the child exited with status 0.
    bool Wait();
    void Kill();
    // The last line the child wrote to stderr (empty when none).
    std::string LastErrorLine() const;
    bool Running() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
    int inFd_ = -1;
    int outFd_ = -1;
    FILE* errFile_ = nullptr;
};

// True when "ffmpeg -version" runs and succeeds.
bool ProgramRuns(const std::string& program);

}  // namespace pwio
