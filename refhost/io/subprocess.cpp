/*
 * Starts one child process at a time with posix_spawnp, moves bytes through at most one pipe and
 * collects its exit status. Start sets the pid and the pipe end this process keeps; Wait and Kill
 * both close the pipes, reap the child and clear the pid, which makes the object idle again. The
 * child's stderr goes to a temporary file that LastErrorLine reads back. A caller that wants the
 * message should call Wait first, so the child has finished writing it.
 */
#include "io/subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "io/frame_io.h"

extern char** environ;

namespace pwio {
namespace {

// Resetting to -1 makes a second call harmless; otherwise it could close an unrelated file that
// was since given the same number.
void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (pid_ > 0) Kill();
    CloseFd(inFd_);
    CloseFd(outFd_);
    if (errFile_) std::fclose(errFile_);
}

// Refused while a child is still held, since its pid would be overwritten and it could no longer
// be reaped.
bool ChildProcess::Start(const std::vector<std::string>& argv, Pipe pipe, std::string& error) {
    if (argv.empty() || pid_ > 0) {
        error = "internal error: bad helper program call";
        return false;
    }
    errFile_ = std::tmpfile();
    if (!errFile_) {
        error = std::string("cannot create a temporary file: ") + std::strerror(errno);
        return false;
    }
    // The child gets this file only as descriptor 2, through the dup2 below; the original
    // descriptor closes at exec.
    fcntl(fileno(errFile_), F_SETFD, FD_CLOEXEC);

    int fds[2] = {-1, -1};
    // Close-on-exec keeps the pipe's own descriptors out of the child. A child holding the write
    // end of its own stdin would never see end of file.
    if (pipe != Pipe::None && pipe2(fds, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const bool toChild = pipe == Pipe::Stdin || pipe == Pipe::StdinToOwnStdout;
    const bool fromChild = pipe == Pipe::Stdout || pipe == Pipe::StdoutFromOwnStdin;
    if (toChild) {
        // dup2 clears close-on-exec on the copy, so descriptor 0 survives the exec.
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        if (pipe == Pipe::Stdin) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    } else {
        if (pipe != Pipe::StdoutFromOwnStdin)
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (fromChild)
            posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        else
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    // A file, unlike a pipe nobody is reading, cannot fill up and stall a child that prints many
    // messages.
    posix_spawn_file_actions_adddup2(&actions, fileno(errFile_), 2);

    // The child starts with default SIGPIPE handling whatever this process does.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The signal set takes effect only with this flag. It matters because an ignored signal stays
    // ignored across exec.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    // The pointers borrow from argv, which outlives the spawn call; the array must end in a null
    // pointer.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    // The error is the return value, not errno, hence strerror(rc) below.
    const int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The child's end must be closed here: a kept write end would stop reads from reaching end of
    // file, and a kept read end would stop writes from failing with EPIPE. It runs before rc is
    // checked so that a failed start releases both ends.
    if (toChild) {
        close(fds[0]);
        inFd_ = fds[1];
    } else if (fromChild) {
        close(fds[1]);
        outFd_ = fds[0];
        // Decoded frames are megabytes: a larger pipe wakes the reader and the child fewer
        // times a frame. Without it (an older kernel, a lower limit) the default pipe serves.
#if defined(F_SETPIPE_SZ)
        fcntl(outFd_, F_SETPIPE_SZ, 1 << 20);
#endif
    }
    if (rc != 0) {
        CloseFd(inFd_);
        CloseFd(outFd_);
        error = rc == ENOENT ? argv[0] + " was not found (install it, e.g. the Debian package ffmpeg)"
                             : "cannot run " + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    return true;
}

bool ChildProcess::WriteAll(const void* data, size_t size) {
    if (inFd_ < 0) return false;
    // Block SIGPIPE for this thread while writing; a pending one caused by our write is
    // consumed before the mask is restored, so the process never sees it.
    sigset_t pipeSet, oldMask, pending;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    // Read before blocking, so that a SIGPIPE already pending from elsewhere is left for its
    // owner.
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeSet, &oldMask);

    const auto* p = static_cast<const unsigned char*>(data);
    bool ok = true;
    bool brokenPipe = false;
    while (size > 0) {
        const ssize_t n = write(inFd_, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            brokenPipe = errno == EPIPE;
            ok = false;
            break;
        }
        // A pipe may accept only part of the data, so the loop goes on from where the write
        // stopped.
        p += n;
        size -= static_cast<size_t>(n);
    }
    // The zero timeout takes the pending signal without waiting for one.
    if (brokenPipe && !wasPending) {
        const struct timespec zero = {0, 0};
        while (sigtimedwait(&pipeSet, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
    return ok;
}

// Short reads are joined: 100 bytes may arrive as 60 and 40. On false, the start of data may
// already be overwritten.
bool ChildProcess::ReadExactly(void* data, size_t size) {
    if (outFd_ < 0) return false;
    auto* p = static_cast<unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = read(outFd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string ChildProcess::ReadAll() {
    std::string text;
    if (outFd_ < 0) return text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(outFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // An error ends the text just as end of stream does, and the caller gets what was read
        // before it.
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

void ChildProcess::CloseInput() {
    CloseFd(inFd_);
}

// Closing the pipes first gives a child reading stdin its end of file; waiting with them open
// could block forever.
bool ChildProcess::Wait() {
    CloseFd(inFd_);
    CloseFd(outFd_);
    if (pid_ <= 0) return false;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, 0);
    } while (r < 0 && errno == EINTR);
    // Once reaped, the pid may be reused by the system, so it must not remain for Kill to signal.
    pid_ = -1;
    // Death by a signal counts as failure, as does a nonzero exit code.
    return r > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ChildProcess::Kill() {
    CloseFd(inFd_);
    CloseFd(outFd_);
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    // Reaping at once leaves no zombie; SIGKILL cannot be caught, so the wait is for a process
    // that is ending.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

// The child's stderr shares this file's offset, so seeking while it still runs would move where it
// writes.
std::string ChildProcess::LastErrorLine() const {
    if (!errFile_) return {};
    std::fflush(errFile_);
    std::string text;
    if (std::fseek(errFile_, 0, SEEK_END) != 0) return {};
    const long end = std::ftell(errFile_);
    // Only the last 4096 bytes are read: a file of 10000 starts at 5904. A longer final line loses
    // its beginning.
    const long start = end > 4096 ? end - 4096 : 0;
    std::fseek(errFile_, start, SEEK_SET);
    char buffer[4096];
    const size_t n = std::fread(buffer, 1, sizeof buffer, errFile_);
    text.assign(buffer, n);
    // Without trimming, a closing newline would make the last line empty. "a\nb\r\n" gives "b".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const size_t cut = text.find_last_of("\r\n");
    return cut == std::string::npos ? text : text.substr(cut + 1);
}

// With no pipe, stdin and stdout are /dev/null, so the version text is discarded and just the exit
// status counts.
bool ProgramRuns(const std::string& program) {
    ChildProcess child;
    std::string error;
    if (!child.Start({program, "-version"}, ChildProcess::Pipe::None, error)) return false;
    return child.Wait();
}

bool FfmpegAvailable() {
    return ProgramRuns("ffmpeg");
}

}  // namespace pwio
