// A private copy of the built module folder (Pleatwise.so, its PiPL, Resources/) in a
// fresh temporary folder. Loading the copy gives a module instance of its own, with
// picture caches that start empty, so pictures can be removed or damaged for one test
// without touching the build or any other loaded instance.
#pragma once

#include <memory>
#include <string>

#include "shared/temp_dir.h"

namespace reliability {

class ModuleCopy {
public:
    // Copies the folder that holds modulePath. Check Ok() before use.
    explicit ModuleCopy(const std::string& modulePath);
    ~ModuleCopy();
    ModuleCopy(const ModuleCopy&) = delete;
    ModuleCopy& operator=(const ModuleCopy&) = delete;

    bool Ok() const { return !module_.empty(); }
    const std::string& Module() const { return module_; }
    // A picture's path, relative to Resources/ ("RectSequence-2/KAVO-2_Rect_M_0007.png").
    std::string Picture(const std::string& relative) const;

    bool Remove(const std::string& relative) const;
    // Replaces the picture with its first `keep` bytes, as a cut-off download would.
    bool Truncate(const std::string& relative, size_t keep) const;
    bool Overwrite(const std::string& relative, const std::string& bytes) const;
    // Puts the build's own picture back.
    bool Restore(const std::string& relative) const;

private:
    std::string sourceDir_;
    std::unique_ptr<test_support::TempDir> root_;
    std::string module_;
};

}  // namespace reliability
