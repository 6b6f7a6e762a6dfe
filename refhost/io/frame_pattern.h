// Numbered file names such as "shot_%04d.png". A pattern holds at most one integer
// conversion (%d with an optional 0 flag and width); "%%" is a literal percent sign.
// Names are formatted here, never by printf, so no pattern can reach a format function.
#pragma once

#include <string>

namespace pwio {

struct FramePattern {
    std::string prefix;  // literal text before the number (with %% already collapsed)
    std::string suffix;  // literal text after it
    bool hasNumber = false;
    bool zeroPad = false;
    int width = 0;  // minimum digits (padding), 0 for none
};

// False with error for any other conversion, a second number, or a dangling '%'.
bool ParseFramePattern(const std::string& text, FramePattern& out, std::string& error);

// The file name for number n, as printf would write it with the same conversion.
// A pattern without a number gives the same name for every n.
std::string FormatFramePattern(const FramePattern& pattern, long long n);

}  // namespace pwio
