// A fresh folder of a test's own under the system's temporary folder, removed with
// everything in it when the object goes. The one helper every POSIX test program uses.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace test_support {

class TempDir {
public:
    // The folder is named prefix-XXXXXX, so a left-over one says which tests made it.
    explicit TempDir(const std::string& prefix = "pleatwise-test") {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
        text_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::string& Path() const { return text_; }
    std::string File(const std::string& name) const { return text_ + "/" + name; }

    // Names in the folder (hidden ones included), sorted.
    std::vector<std::string> List() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(path_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
    std::string text_;
};

}  // namespace test_support
