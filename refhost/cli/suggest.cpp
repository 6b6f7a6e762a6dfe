/*
 * Finds names close to a mistyped one and words them as the tail of an error message. Nearest
 * ranks candidates by Distance, and Listed turns its result into text. DidYouMeanControl tries
 * spelling first, then whole words in the names, then whole words in the explanations, and stops
 * at the first stage that finds something. Nothing found gives an empty string, which can be
 * appended to a message as it is.
 */
#include "suggest.h"

#include <algorithm>
#include <cctype>

namespace pleatwise_cli {

namespace {

// Edit distance with adjacent swaps counted as one edit, case ignored.
size_t Distance(const std::string& a, const std::string& b) {
    auto same = [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    };
    const size_t n = a.size(), m = b.size();
    // d[i][j] is the distance between the first i letters of a and the first j of b; row and
    // column 0 are pure deletions and insertions.
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            d[i][j] = std::min(
                {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            // Without this case "Szie" would be two edits from "Size"; the swap makes it one. A
            // swapped pair is not edited again, so "ca" to "abc" costs 3.
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

// The words of a text, lower case: runs of letters and digits.
std::vector<std::string> Words(const std::string& text) {
    // The last element is the word being built. "Pleat  Size-2" gives "pleat", "size", "2", and an
    // empty one left at the end is popped.
    std::vector<std::string> out(1);
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out.back() += char(std::tolower(c));
        } else if (!out.back().empty()) {
            out.emplace_back();
        }
    }
    if (out.back().empty()) out.pop_back();
    return out;
}

// True when every word of the first list of three or more letters is in the second, and
// there is at least one such word.
bool HoldsAll(const std::vector<std::string>& words, const std::vector<std::string>& in) {
    bool any = false;
    for (const std::string& w : words) {
        if (w.size() < 3) continue;
        if (std::find(in.begin(), in.end(), w) == in.end()) return false;
        any = true;
    }
    return any;
}

std::string Listed(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    std::string out = "; did you mean ";
    for (size_t i = 0; i < names.size(); ++i) {
        // Three names read as "A", "B" or "C".
        if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
        out += "\"" + names[i] + "\"";
    }
    return out + "?";
}

}  // namespace

std::vector<std::string> Nearest(const std::string& word, const std::vector<std::string>& candidates) {
    // A third of the word may be wrong, and two letters of a short one.
    const size_t limit = std::max<size_t>(2, word.size() / 3);
    // Starting one past the limit lets the first candidate within it count as an improvement. A
    // candidate at exactly limit + 1 equals best, which is why the d <= limit test is needed
    // below.
    size_t best = limit + 1;
    std::vector<std::string> out;
    for (const std::string& c : candidates) {
        if (c.empty()) continue;
        const size_t d = Distance(word, c);
        // A closer candidate discards those farther off, so the result holds only ties at the
        // smallest distance, in candidate order.
        if (d < best) {
            best = d;
            out.clear();
        }
        if (d == best && d <= limit && out.size() < 3 && std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    }
    return out;
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
    return Listed(Nearest(word, candidates));
}

std::string DidYouMeanControl(const std::string& word, const std::vector<std::string>& names,
                              const std::vector<std::string>& explanations) {
    const std::vector<std::string> near = Nearest(word, names);
    if (!near.empty()) return Listed(near);
    const std::vector<std::string> words = Words(word);
    for (const bool byExplanation : {false, true}) {
        std::vector<std::string> found;
        for (size_t i = 0; i < names.size() && found.size() < 3; ++i) {
            // explanations may be shorter than names; a name without one is matched against an
            // empty text, which never holds a word.
            const std::string& text =
                byExplanation ? (i < explanations.size() ? explanations[i] : "") : names[i];
            if (HoldsAll(words, Words(text))) found.push_back(names[i]);
        }
        if (!found.empty()) return Listed(found);
    }
    return {};
}

}  // namespace pleatwise_cli
