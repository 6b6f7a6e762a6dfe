// The frames the filter should give, rendered in this process by the reference host with
// the real module, the way the renderer renders them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace frei0r_test {

using Sets = std::vector<std::pair<std::string, std::string>>;  // UI name, value as --set takes it
// The straight RGBA bytes of the input layer's frame n.
using Input = std::function<std::vector<uint8_t>(long long n)>;

// Frame `frame` at the frame rate (as --fps takes it); the world's bytes, premultiplied
// A, R, G, B, rows packed.
std::vector<uint8_t> ReferenceFrame(const Sets& sets, const std::string& fps, long long frame, int width,
                                    int height, const Input& input);

}  // namespace frei0r_test
