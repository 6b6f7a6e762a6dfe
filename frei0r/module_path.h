// Where the filter finds the Pleatwise module it hosts.
#pragma once

#include <string>
#include <vector>

namespace pw_frei0r {

// The paths to try, in order: the override alone when one is given (PLEATWISE_MODULE);
// otherwise Pleatwise/Pleatwise.so in the folder of the filter as it was loaded, then in
// the folder of the file it resolves to, when the filter was reached through a link.
std::vector<std::string> ModuleCandidates(const char* overridePath, const std::string& filterPath);

// The path this filter was loaded from, as the loader knows it; empty if unknown.
std::string FilterPath();

// The first candidate that exists, or empty with error naming every path tried.
std::string FindModule(std::string& error);

}  // namespace pw_frei0r
