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
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            d[i][j] = std::min(
                {d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

}  // namespace

std::vector<std::string> Nearest(const std::string& word, const std::vector<std::string>& candidates) {
    // A third of the word may be wrong, and two letters of a short one.
    const size_t limit = std::max<size_t>(2, word.size() / 3);
    size_t best = limit + 1;
    std::vector<std::string> out;
    for (const std::string& c : candidates) {
        if (c.empty()) continue;
        const size_t d = Distance(word, c);
        if (d < best) {
            best = d;
            out.clear();
        }
        if (d == best && out.size() < 3 && std::find(out.begin(), out.end(), c) == out.end())
            out.push_back(c);
    }
    return out;
}

std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates) {
    const std::vector<std::string> near = Nearest(word, candidates);
    if (near.empty()) return {};
    std::string out = "; did you mean ";
    for (size_t i = 0; i < near.size(); ++i) {
        if (i > 0) out += i + 1 == near.size() ? " or " : ", ";
        out += "\"" + near[i] + "\"";
    }
    return out + "?";
}

}  // namespace pleatwise_cli
