// rcgen: the resource script of the Windows module.
//   rcgen --pipl FILE --resources DIR --output FILE.rc [--omit FOLDER/FILE]...
// Every picture of DIR (the top level and one folder deep) is embedded as RCDATA under the
// id the effect looks it up by; the PiPL becomes resource PiPL 16000. Everything is in
// language 1033. --omit leaves a picture out (for test modules that must fall back to files).
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "assets/picture_inventory.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
    int id;
    std::string name;  // FOLDER/FILE, or FILE at the top
    std::string path;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: rcgen --pipl FILE --resources DIR --output FILE.rc [--omit FOLDER/FILE]...\n");
    return 2;
}

// A path as the resource compiler reads a quoted file name: forward slashes, and no
// character that would end or escape the string.
bool QuotedPath(const fs::path& path, std::string* out) {
    std::string text = fs::absolute(path).generic_string();
    if (text.find_first_of("\"\\\n\r") != std::string::npos) return false;
    *out = "\"" + text + "\"";
    return true;
}

bool AddPicture(const fs::path& file, const std::string& folder, std::vector<Entry>* entries) {
    const std::string name = file.filename().string();
    const int id = PictureResourceId(folder.c_str(), name.c_str());
    if (id == 0) {
        std::fprintf(stderr, "rcgen: %s is not a built-in picture\n", file.string().c_str());
        return false;
    }
    entries->push_back({id, folder.empty() ? name : folder + "/" + name, file.string()});
    return true;
}

bool CollectPictures(const fs::path& root, std::vector<Entry>* entries) {
    std::error_code ec;
    for (const fs::directory_entry& top : fs::directory_iterator(root, ec)) {
        if (top.is_regular_file()) {
            if (!AddPicture(top.path(), "", entries)) return false;
        } else if (top.is_directory()) {
            const std::string folder = top.path().filename().string();
            for (const fs::directory_entry& inner : fs::directory_iterator(top.path(), ec)) {
                if (!inner.is_regular_file()) {
                    std::fprintf(stderr, "rcgen: unexpected %s\n", inner.path().string().c_str());
                    return false;
                }
                if (!AddPicture(inner.path(), folder, entries)) return false;
            }
            if (ec) break;
        }
    }
    if (ec) {
        std::fprintf(stderr, "rcgen: cannot read %s: %s\n", root.string().c_str(), ec.message().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string pipl, resources, output;
    std::set<std::string> omit;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) return Usage();
        const std::string value = argv[++i];
        if (arg == "--pipl") {
            pipl = value;
        } else if (arg == "--resources") {
            resources = value;
        } else if (arg == "--output") {
            output = value;
        } else if (arg == "--omit") {
            omit.insert(value);
        } else {
            return Usage();
        }
    }
    if (pipl.empty() || resources.empty() || output.empty()) return Usage();

    std::vector<Entry> entries;
    if (!CollectPictures(resources, &entries)) return 1;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.id < b.id; });
    for (size_t i = 1; i < entries.size(); ++i) {
        if (entries[i].id == entries[i - 1].id) {
            std::fprintf(stderr, "rcgen: %s and %s share id %d\n", entries[i - 1].name.c_str(),
                         entries[i].name.c_str(), entries[i].id);
            return 1;
        }
    }
    // A module short of a picture would only fail at its first render; fail the build now.
    if (entries.size() != size_t(kPictureCount)) {
        std::fprintf(stderr, "rcgen: %s holds %zu of the %d built-in pictures\n", resources.c_str(),
                     entries.size(), kPictureCount);
        return 1;
    }
    for (const std::string& name : omit) {
        const bool known =
            std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; });
        if (!known) {
            std::fprintf(stderr, "rcgen: --omit %s names no picture\n", name.c_str());
            return 1;
        }
    }

    std::string text = "// Written by rcgen from " + resources + "; rebuilt with the pictures.\n";
    text += "LANGUAGE 9, 1\n\n";
    std::string quoted;
    if (!QuotedPath(pipl, &quoted)) {
        std::fprintf(stderr, "rcgen: cannot quote %s\n", pipl.c_str());
        return 1;
    }
    text += "16000 PiPL " + quoted + "\n\n";
    for (const Entry& e : entries) {
        if (omit.count(e.name) != 0) continue;
        if (!QuotedPath(e.path, &quoted)) {
            std::fprintf(stderr, "rcgen: cannot quote %s\n", e.path.c_str());
            return 1;
        }
        text += std::to_string(e.id) + " RCDATA " + quoted + "\n";
    }

    // Written whole every time: a fresh script is what tells the build to embed new pictures.
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) {
        std::fprintf(stderr, "rcgen: cannot write %s\n", output.c_str());
        return 1;
    }
    return 0;
}
