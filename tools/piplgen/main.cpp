// piplgen: writes the effect's binary PiPL from its text description.
//   piplgen [--layout windows|macos] [--arch x86_64|arm64|universal] [--rsrc] --output FILE DESCRIPTION
// --rsrc wraps the macOS list in a classic resource file; --arch universal names the entry
// point for both processors of a universal bundle.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "pipl.h"

namespace {

// Returns the exit status for a bad command line, 2, so that main can return the call directly;
// failures in reading, parsing or writing exit with 1.
int Usage() {
    std::fprintf(
        stderr,
        "usage: piplgen [--layout windows|macos] [--arch x86_64|arm64|universal] [--rsrc] --output FILE "
        "DESCRIPTION\n");
    return 2;
}

}  // namespace

// Checks the whole command line before touching a file, then reads, parses, encodes and optionally
// wraps in memory. The output is opened only once the bytes are complete, so a faulty description
// leaves an earlier output file as it was.
int main(int argc, char** argv) {
    PiplLayout layout = PiplLayout::Windows;
    PiplMacArch arch = PiplMacArch::X86_64;
    bool rsrc = false;
    std::string output;
    std::string input;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that lacks its value matches no branch below and, as it starts with a dash,
        // ends in Usage.
        const bool hasValue = i + 1 < argc;
        if (arg == "--layout" && hasValue) {
            const std::string v = argv[++i];
            if (v == "windows") {
                layout = PiplLayout::Windows;
            } else if (v == "macos") {
                layout = PiplLayout::MacOS;
            } else {
                return Usage();
            }
        } else if (arg == "--arch" && hasValue) {
            const std::string v = argv[++i];
            if (v == "x86_64") {
                arch = PiplMacArch::X86_64;
            } else if (v == "arm64") {
                arch = PiplMacArch::Arm64;
            } else if (v == "universal") {
                arch = PiplMacArch::Universal;
            } else {
                return Usage();
            }
        } else if (arg == "--rsrc") {
            rsrc = true;
        } else if (arg == "--output" && hasValue) {
            output = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
            // Only one description is accepted: a second bare argument finds input filled and
            // falls through to Usage.
            input = arg;
        } else {
            return Usage();
        }
    }
    if (output.empty() || input.empty() || (rsrc && layout != PiplLayout::MacOS)) return Usage();

    std::ifstream in(input, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "piplgen: cannot read %s\n", input.c_str());
        return 1;
    }
    std::ostringstream text;
    // An empty file yields an empty string here, which ParsePiplDescription then reports as
    // listing no property.
    text << in.rdbuf();

    std::vector<PiplProperty> props;
    std::string error;
    std::vector<uint8_t> bytes;
    if (!ParsePiplDescription(text.str(), props, error) || !EncodePipl(props, layout, arch, bytes, error)) {
        std::fprintf(stderr, "piplgen: %s: %s\n", input.c_str(), error.c_str());
        return 1;
    }
    if (rsrc) bytes = WrapPiplResourceFile(bytes);

    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so the test below also sees an error that shows up only then,
    // such as a full disk.
    out.close();
    if (!out) {
        std::fprintf(stderr, "piplgen: cannot write %s\n", output.c_str());
        // A partly written file must not stay behind and pass for a finished one.
        std::remove(output.c_str());
        return 1;
    }
    return 0;
}
