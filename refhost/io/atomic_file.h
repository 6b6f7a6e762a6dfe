// Output files that appear complete or not at all: written under a hidden temporary name
// in the destination folder, renamed into place only when everything succeeded.
#pragma once

#include <cstdio>
#include <string>

namespace pwio {

class AtomicFile {
public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile() { Abandon(); }

    // Creates the temporary file (exclusively, mode 0666 less the umask) next to finalPath.
    bool Create(const std::string& finalPath, std::string& error);
    // The open stream, or null after CloseStream (when another program writes the file).
    FILE* Stream() const { return stream_; }
    bool CloseStream(std::string& error);
    const std::string& TempPath() const { return tempPath_; }
    // Closes the stream, checks that everything reached the file, renames it into place.
    bool Commit(std::string& error);
    // Removes the temporary file; nothing is left behind. Safe to call twice.
    void Abandon();

private:
    std::string finalPath_;
    std::string tempPath_;
    FILE* stream_ = nullptr;
};

// Error text naming the file and the system's reason for errno.
std::string FileError(const std::string& what, const std::string& path, int err);

// True when a file can be created in the folder of path; false with a clear error.
bool CheckCanCreate(const std::string& path, std::string& error);

}  // namespace pwio
