/*
 * Copies a module's folder into a temporary one and lets single files under the copy's Resources
 * be removed, cut, overwritten or put back. The constructor sets module_ only after the whole
 * folder is copied, and Ok() reads that as success. The editing methods find their target through
 * Picture(), which builds on module_, so they need an Ok() copy. sourceDir_ is only ever read
 * from, and Restore() takes its files there.
 */
#include "module_copy.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace reliability {

ModuleCopy::ModuleCopy(const std::string& modulePath) {
    const fs::path module(modulePath);
    sourceDir_ = module.parent_path().string();
    try {
        root_ = std::make_unique<test_support::TempDir>("pleatwise-reliability");
    } catch (const std::exception&) {
        return;  // not Ok()
    }
    // The copy keeps the folder's own name, as an installed module does.
    const fs::path dir = root_->path() / module.parent_path().filename();
    std::error_code ec;
    fs::copy(sourceDir_, dir, fs::copy_options::recursive, ec);
    // A partial copy also leaves module_ empty, so Ok() stays false.
    if (ec) return;
    module_ = (dir / module.filename()).string();
}

// The module stays mapped (a host never unloads it); its file can go all the same.
ModuleCopy::~ModuleCopy() = default;

std::string ModuleCopy::Picture(const std::string& relative) const {
    return (fs::path(module_).parent_path() / "Resources" / relative).string();
}

bool ModuleCopy::Remove(const std::string& relative) const {
    std::error_code ec;
    // False also when the file was already absent.
    return fs::remove(Picture(relative), ec);
}

bool ModuleCopy::Truncate(const std::string& relative, size_t keep) const {
    std::error_code ec;
    // A keep beyond the current size would extend the file with zeros.
    fs::resize_file(Picture(relative), keep, ec);
    return !ec;
}

bool ModuleCopy::Overwrite(const std::string& relative, const std::string& bytes) const {
    std::ofstream out(Picture(relative), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

bool ModuleCopy::Restore(const std::string& relative) const {
    std::error_code ec;
    // Works after Remove() too; overwrite_existing covers a file that is still there.
    fs::copy_file(fs::path(sourceDir_) / "Resources" / relative, Picture(relative),
                  fs::copy_options::overwrite_existing, ec);
    return !ec;
}

}  // namespace reliability
