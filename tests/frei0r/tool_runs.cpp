/*
 * Runs command-line tools as child processes, makes the demo frames for them, reads files back and
 * measures how far two frames are apart. Run does the spawning and collects the output, and
 * RunMelt puts a time limit and repeated attempts on top of it. Frames are 8-bit with four bytes a
 * pixel, in two layouts: straight RGBA, and the renderer's premultiplied world with alpha first.
 * Each of the two compare functions expects its own pairing of these.
 */
#include "tool_runs.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "io/image_files.h"

extern char** environ;

namespace frei0r_test {

bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    // The <= lets the last directory be looked at and still ends the loop. For "/a:/b", start goes
    // 0, 3, 6, and 6 is past the size of 5.
    while (start <= dirs.size()) {
        const size_t colon = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, colon - start);
        if (!dir.empty() && access((dir + "/" + program).c_str(), X_OK) == 0) return true;
        start = colon + 1;
    }
    return false;
}

// An entry "NAME=value" in env replaces the inherited variable, and a bare "NAME" removes it. With
// {"A=1", "B"}, the inherited A and B are both dropped and only A=1 is added back.
RunResult Run(const std::vector<std::string>& argv, const std::vector<std::string>& env, int timeoutSeconds) {
    RunResult result;
    std::vector<std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var = *e;
        const std::string name = var.substr(0, var.find('='));
        const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& v) {
            return v == name || v.compare(0, name.size() + 1, name + "=") == 0;
        });
        if (!replaced) vars.push_back(var);
    }
    for (const std::string& v : env) {
        if (v.find('=') != std::string::npos) vars.push_back(v);
    }
    std::vector<char*> envp, args;
    // The pointers lead into the strings of vars and argCopy, so neither vector may change from
    // here until the spawn. argv is copied because the spawn call takes non-const char pointers.
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (std::string& a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);

    char logName[] = "/tmp/pw-frei0r-log-XXXXXX";
    const int log = mkstemp(logName);
    if (log < 0) return result;
    // The open descriptor keeps the file alive without its name, so it vanishes on close whichever
    // way the run ends. Being a file and not a pipe, it cannot fill up and block the child while
    // nobody reads.
    unlink(logName);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, log, 1);
    posix_spawn_file_actions_adddup2(&actions, log, 2);
    pid_t pid = 0;
    // Returns the error number itself instead of setting errno, which is why the message below is
    // made from spawned.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
        int status = 0;
        bool timedOut = false;
        if (timeoutSeconds > 0) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
            // WNOHANG gives 0 while the child still runs. Once it has ended, this call reaps it
            // and fills status, so the blocking wait below must be skipped.
            while (waitpid(pid, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() >= deadline) {
                    kill(pid, SIGKILL);
                    timedOut = true;
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        // Reached when there is no time limit, or after the kill, where the child still has to be
        // reaped.
        if (timeoutSeconds <= 0 || timedOut) {
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        // A child ended by a signal and one stopped for time both give -1; timedOut tells them
        // apart.
        result.status = !timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.timedOut = timedOut;
        if (timedOut)
            result.output = argv[0] + " was stopped after " + std::to_string(timeoutSeconds) + " s\n";
    } else {
        result.output = std::string("cannot run ") + argv[0] + ": " + std::strerror(spawned) + "\n";
    }
    // The child wrote through duplicates of this descriptor, which share its file offset, so
    // reading would otherwise begin at the end of the output.
    lseek(log, 0, SEEK_SET);
    char buf[4096];
    ssize_t n = 0;
    while ((n = read(log, buf, sizeof buf)) > 0) result.output.append(buf, size_t(n));
    close(log);
    return result;
}

RunResult RunMelt(const std::vector<std::string>& argv, const std::string& out,
                  const std::vector<std::string>& env) {
    // A good run of these short clips takes seconds even on a loaded machine.
    constexpr int kStuckAfterSeconds = 90;
    RunResult result;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::error_code ec;
        // A file left from an earlier attempt would otherwise pass for the output of this one.
        std::filesystem::remove(out, ec);
        result = Run(argv, env, kStuckAfterSeconds);
        const auto size = std::filesystem::file_size(out, ec);
        const bool empty = result.status == 0 && (ec || size == 0);
        // Another attempt follows only a timeout or an exit status of 0 with no output or an empty
        // file. A failing status is returned at once, and the third result is returned whatever it
        // is.
        if (!result.timedOut && !empty) break;
    }
    return result;
}

std::vector<std::string> FilterEnvironment(std::vector<std::string> env) {
#ifdef FREI0R_TEST_SANITIZER_RUNTIME
    // The tool is not built with the sanitizer; its leaks are not the filter's to report.
    env.push_back("LD_PRELOAD=" FREI0R_TEST_SANITIZER_RUNTIME);
    // With abort_on_error a sanitizer finding ends the process by a signal, which Run reports as
    // -1.
    env.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
#endif
    return env;
}

std::vector<uint8_t> DemoFrameBytes(pwio::DemoKind kind, int width, int height, int frame) {
    const pwio::Image img = pwio::MakeDemoFrame(kind, width, height, frame);
    std::vector<uint8_t> out(img.rgba.size());
    for (size_t i = 0; i < out.size(); ++i) {
        const float v = img.rgba[i];
        // Clamps, then rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. A NaN fails the first
        // comparison and becomes 0.
        out[i] = uint8_t((v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) * 255.0f + 0.5f);
    }
    return out;
}

void WriteDemoFrames(pwio::DemoKind kind, int width, int height, int count, const std::string& pattern) {
    for (int i = 0; i < count; ++i) {
        char name[4096];
        // The pattern must hold one int conversion: "f%03d.png" gives f007.png for frame 7.
        std::snprintf(name, sizeof name, pattern.c_str(), i);
        std::string error;
        if (!pwio::WritePngFile(name, pwio::MakeDemoFrame(kind, width, height, i), 8, error))
            throw std::runtime_error(error);
    }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    // A file that cannot be opened reads as empty, the same as one without content.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadRawWorld(const std::string& path, int width, int height) {
    std::vector<uint8_t> bytes = ReadFile(path);
    const std::string header =
        "PLEATWISE-RAW " + std::to_string(width) + " " + std::to_string(height) + " 8\n";
    // The size is checked first, so the header comparison cannot run past the end. A 96 x 54 world
    // needs 22 + 20736 = 20758 bytes; anything else gives an empty result.
    if (bytes.size() != header.size() + size_t(width) * size_t(height) * 4u ||
        !std::equal(header.begin(), header.end(), bytes.begin()))
        return {};
    bytes.erase(bytes.begin(), bytes.begin() + ptrdiff_t(header.size()));
    return bytes;
}

FrameDiff ComparePremultiplied(const uint8_t* straight, const uint8_t* world, size_t pixels) {
    FrameDiff d;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* s = straight + 4 * i;
        const uint8_t* w = world + 4 * i;
        const uint8_t a = s[3];
        // Worked out apart from the filter's own conversion.
        auto premultiplied = [a](uint8_t c) { return int(std::lround(double(c) * double(a) / 255.0)); };
        // Pairs RGBA with alpha-first order. A straight (200, 0, 0, 128) matches a world of (128,
        // 100, 0, 0), as 200 x 128 / 255 is 100.4. At alpha 0 the straight colour has no effect.
        const int diffs[4] = {a - w[0], premultiplied(s[0]) - w[1], premultiplied(s[1]) - w[2],
                              premultiplied(s[2]) - w[3]};
        int m = 0;
        for (int v : diffs) m = std::max(m, std::abs(v));
        // Counts pixels, not channels, while maxDiff keeps the largest single channel difference.
        if (m > 0) ++d.differing;
        d.maxDiff = std::max(d.maxDiff, m);
    }
    return d;
}

// Both sides share one channel order and are compared byte by byte, so colour under zero alpha
// counts here.
FrameDiff CompareStraight(const uint8_t* a, const uint8_t* b, size_t pixels) {
    FrameDiff d;
    for (size_t i = 0; i < pixels; ++i) {
        int m = 0;
        for (int c = 0; c < 4; ++c) m = std::max(m, std::abs(int(a[4 * i + c]) - int(b[4 * i + c])));
        if (m > 0) ++d.differing;
        d.maxDiff = std::max(d.maxDiff, m);
    }
    return d;
}

}  // namespace frei0r_test
