#include "io/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <atomic>
#include <cerrno>
#include <cstring>

namespace pwio {
namespace {

std::atomic<unsigned> g_temp_counter{0};

std::string TempNameFor(const std::string& finalPath) {
#if defined(_WIN32)
    const size_t slash = finalPath.find_last_of("/\\");
#else
    const size_t slash = finalPath.rfind('/');
#endif
    const std::string folder = slash == std::string::npos ? std::string() : finalPath.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? finalPath : finalPath.substr(slash + 1);
    return folder + "." + base + "." + std::to_string(static_cast<long>(getpid())) + "-" +
           std::to_string(g_temp_counter.fetch_add(1)) + ".part";
}

}  // namespace

std::string FileError(const std::string& what, const std::string& path, int err) {
    return what + " \"" + path + "\": " + std::strerror(err);
}

bool AtomicFile::Create(const std::string& finalPath, std::string& error) {
    Abandon();
    if (finalPath.empty() || finalPath.back() == '/') {
        error = "cannot write \"" + finalPath + "\": not a file name";
        return false;
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = TempNameFor(finalPath);
#if defined(_WIN32)
        // Binary, or every newline byte gains a carriage return; Windows has no O_CLOEXEC and
        // this program starts no children.
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0666);
#else
        const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
#endif
        if (fd < 0) {
            if (errno == EEXIST) continue;
            error = FileError("cannot write", finalPath, errno);
            return false;
        }
        stream_ = fdopen(fd, "wb");
        if (!stream_) {
            const int err = errno;
            close(fd);
            unlink(temp.c_str());
            error = FileError("cannot write", finalPath, err);
            return false;
        }
        finalPath_ = finalPath;
        tempPath_ = std::move(temp);
        return true;
    }
    error = "cannot write \"" + finalPath + "\": no free temporary name";
    return false;
}

bool AtomicFile::CloseStream(std::string& error) {
    if (!stream_) return true;
    const bool flushed = std::fflush(stream_) == 0 && !std::ferror(stream_);
    const int flushErr = errno;
    const bool closed = std::fclose(stream_) == 0;
    const int closeErr = errno;
    stream_ = nullptr;
    if (!flushed || !closed) {
        error = FileError("cannot write", finalPath_, !flushed ? flushErr : closeErr);
        return false;
    }
    return true;
}

bool AtomicFile::Commit(std::string& error) {
    if (tempPath_.empty()) {
        error = "cannot write \"" + finalPath_ + "\": nothing was written";
        return false;
    }
    if (!CloseStream(error)) {
        Abandon();
        return false;
    }
#if defined(_WIN32)
    // rename refuses an existing target on Windows; replacing one is what a render does.
    if (!MoveFileExA(tempPath_.c_str(), finalPath_.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        error = "cannot write \"" + finalPath_ + "\": error " + std::to_string(GetLastError());
#else
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
        error = FileError("cannot write", finalPath_, errno);
#endif
        Abandon();
        return false;
    }
    tempPath_.clear();
    return true;
}

void AtomicFile::Abandon() {
    if (stream_) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!tempPath_.empty()) {
        unlink(tempPath_.c_str());
        tempPath_.clear();
    }
}

bool CheckCanCreate(const std::string& path, std::string& error) {
    AtomicFile probe;
    if (!probe.Create(path, error)) return false;
    probe.Abandon();
    return true;
}

}  // namespace pwio
