// Many frames rendered at once through the reference host, the way a host with multi-frame
// rendering sends them: several effect instances (one host each, all on the same loaded
// module, so they share its picture caches) with their own parameters, every path and
// depth, released together so that the first of them race the first use of the pictures.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host.h"

namespace reliability {

// One effect instance: its parameter settings, by UI name and value text.
struct StressInstance {
    const char* name;
    std::vector<std::pair<std::string, std::string>> settings;
};

// Paper Unfold and Paper Unfold 2 in every source mode, and Explode Blocks.
const std::vector<StressInstance>& StressInstances();

struct StressJob {
    size_t instance = 0;
    refhost::RenderRequest request;
};

// count renders cycling through instances, both paths, every depth and a range of frames.
// A uniform layer makes the untouched layer the same colour at every pixel.
std::vector<StressJob> StressJobs(int count, int width, int height, bool uniformLayer = false);

// The colour of the uniform layer, straight.
constexpr float kUniformRGBA[4] = {0.8f, 0.4f, 0.2f, 1.0f};

// One host per instance, loaded from modulePath, each iterating on `threads` threads.
bool OpenInstances(const std::string& modulePath, int threads,
                   std::vector<std::unique_ptr<refhost::Host>>& hosts, std::string& error);

// The output pixel bytes of every job (rows packed), in job order.
using Frames = std::vector<std::vector<uint8_t>>;

// Every job on a thread of its own, all released at once.
bool RaceJobs(std::vector<std::unique_ptr<refhost::Host>>& hosts, const std::vector<StressJob>& jobs,
              Frames& out, std::string& error);
// The jobs one after the other.
bool RenderAlone(std::vector<std::unique_ptr<refhost::Host>>& hosts, const std::vector<StressJob>& jobs,
                 Frames& out, std::string& error);

// Index of the first job whose frame differs, or -1.
long FirstDifference(const Frames& a, const Frames& b);

}  // namespace reliability
