/*
 * Splits a frame name pattern into the literal text around one optional number, then builds names
 * by joining those pieces around a given number. Parsing fills its result only on success, and
 * formatting works from that parsed form and has no failure to report, so a caller parses once and
 * formats for as many frames as it likes. The two functions share no state beyond the pattern
 * passed between them.
 */
#include "io/frame_pattern.h"

#include <cctype>

namespace pwio {
namespace {

// Wider padding than this is surely a typo, and would make absurd names.
constexpr int kMaxWidth = 18;

std::string PatternError(const std::string& text, const std::string& why) {
    return "bad frame pattern \"" + text + "\": " + why +
           " (a pattern may hold one integer conversion such as %d or %04d; write %% for a literal %)";
}

}  // namespace

bool ParseFramePattern(const std::string& text, FramePattern& out, std::string& error) {
    FramePattern result;
    std::string* literal = &result.prefix;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '%') {
            literal->push_back(c);
            continue;
        }
        if (i + 1 < text.size() && text[i + 1] == '%') {
            literal->push_back('%');
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool zeroPad = false;
        if (j < text.size() && text[j] == '0') {
            zeroPad = true;
            ++j;
        }
        int width = 0;
        while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            width = width * 10 + (text[j] - '0');
            // Tested after each digit, so a long run of digits stops here before width can
            // overflow.
            if (width > kMaxWidth) {
                error = PatternError(text, "the number is padded too wide");
                return false;
            }
            ++j;
        }
        // At the end of the text the length asked of substr runs one past it, and substr clips it:
        // a trailing "%5" is quoted as "%5".
        if (j >= text.size() || text[j] != 'd') {
            error = PatternError(text, "unsupported conversion at \"" + text.substr(i, j + 1 - i) + "\"");
            return false;
        }
        if (result.hasNumber) {
            error = PatternError(text, "more than one number");
            return false;
        }
        result.hasNumber = true;
        result.zeroPad = zeroPad;
        result.width = width;
        // Literal text from here on belongs after the number.
        literal = &result.suffix;
        i = j;
    }
    out = std::move(result);
    return true;
}

std::string FormatFramePattern(const FramePattern& pattern, long long n) {
    if (!pattern.hasNumber) return pattern.prefix + pattern.suffix;
    const bool negative = n < 0;
    // Magnitude as unsigned so the most negative value does not overflow.
    unsigned long long magnitude =
        negative ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    std::string digits;
    // Runs at least once, so 0 gives the digit "0".
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude > 0);
    std::string number = digits;
    const int signWidth = negative ? 1 : 0;
    const int length = static_cast<int>(digits.size()) + signWidth;
    // Zeros go in before the sign is added: -7 under %04d has length 2, becomes "007", then
    // "-007". Under %4d the spaces go outside the sign instead, giving "  -7".
    if (pattern.zeroPad && length < pattern.width) number.insert(0, pattern.width - length, '0');
    if (negative) number.insert(number.begin(), '-');
    if (!pattern.zeroPad && static_cast<int>(number.size()) < pattern.width)
        number.insert(0, pattern.width - number.size(), ' ');
    return pattern.prefix + number + pattern.suffix;
}

}  // namespace pwio
