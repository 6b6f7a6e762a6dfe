// Nearest names for a mistyped one, for "did you mean" hints.
#pragma once

#include <string>
#include <vector>

namespace pleatwise_cli {

// The candidates nearest to word (edits of letters, case ignored), at most three, when
// they are near enough to be a slip of the fingers; empty otherwise.
std::vector<std::string> Nearest(const std::string& word, const std::vector<std::string>& candidates);

// "; did you mean "A"?" or "; did you mean "A" or "B"?", or "" when nothing is near.
std::string DidYouMean(const std::string& word, const std::vector<std::string>& candidates);

// The same for a control's name: the nearest by spelling; else, at most three, the names
// that hold every word of it, or else the controls whose explanation does
// (explanations[i] belongs to names[i]).
std::string DidYouMeanControl(const std::string& word, const std::vector<std::string>& names,
                              const std::vector<std::string>& explanations);

}  // namespace pleatwise_cli
