/*
 * Builds a repeatable set of render jobs and runs it either all at once or one by one, so that the
 * two sets of frames can be compared byte for byte. StressJobs() gives each job an index into
 * StressInstances(), and OpenInstances() fills the hosts in that same order, so the index also
 * picks the host. RaceJobs() and RenderAlone() both go through RenderOne() and store each frame at
 * its job's index, which is what lets FirstDifference() name the job that differs.
 */
#include "stress_scenario.h"

#include <latch>
#include <mutex>
#include <thread>

namespace reliability {

namespace {

constexpr struct {
    refhost::RenderPath path;
    int depth;
} kWays[] = {
    {refhost::RenderPath::kClassic, 8}, {refhost::RenderPath::kClassic, 16}, {refhost::RenderPath::kSmart, 8},
    {refhost::RenderPath::kSmart, 16},  {refhost::RenderPath::kSmart, 32},
};

// Premultiplied at the world's depth, 16-bit full scale 32768.
void Put(refhost::HostWorld& w, int x, int y, float r, float g, float b, float a) {
    // Colours come in straight and are multiplied by alpha here. The integer casts cut off the
    // fraction: an opaque 0.5 is stored as 127 at 8 bits and 16384 at 16 bits.
    switch (w.Depth()) {
        case 8:
            *w.PixelAt<PF_Pixel>(x, y) = PF_Pixel{A_u_char(a * 255), A_u_char(r * a * 255),
                                                  A_u_char(g * a * 255), A_u_char(b * a * 255)};
            break;
        case 16:
            *w.PixelAt<PF_Pixel16>(x, y) = PF_Pixel16{A_u_short(a * 32768), A_u_short(r * a * 32768),
                                                      A_u_short(g * a * 32768), A_u_short(b * a * 32768)};
            break;
        default:
            *w.PixelAt<PF_PixelFloat>(x, y) = PF_PixelFloat{a, r * a, g * a, b * a};
    }
}

refhost::LayerProvider Layer(bool uniform) {
    return [uniform](A_long time, refhost::HostWorld& w, std::string&) {
        for (int y = 0; y < w.Height(); ++y) {
            for (int x = 0; x < w.Width(); ++x) {
                if (uniform) {
                    Put(w, x, y, kUniformRGBA[0], kUniformRGBA[1], kUniformRGBA[2], kUniformRGBA[3]);
                    continue;
                }
                const float u = float(x) / float(w.Width()), v = float(y) / float(w.Height());
                // A disc of radius 0.3 in normalised coordinates, so an ellipse on a layer that is
                // not square. It ends before u = 0.8 and cannot meet the transparent strip beyond
                // 0.85; the rest is opaque green.
                const bool subject = (u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f) < 0.09f;
                // Only the subject's green follows time: at 1001, t is a third and green is about
                // 0.63.
                const float t = float(time % 3003) / 3003.0f;
                if (subject) {
                    Put(w, x, y, 0.9f * u, 0.5f + 0.4f * t, 0.3f * v, 0.6f + 0.4f * v);
                } else if (u > 0.85f) {
                    Put(w, x, y, 0.0f, 0.0f, 0.0f, 0.0f);
                } else {
                    Put(w, x, y, 0.05f, 0.9f, 0.1f, 1.0f);
                }
            }
        }
        return true;
    };
}

std::vector<uint8_t> PixelBytes(const refhost::HostWorld& w) {
    std::vector<uint8_t> out;
    const size_t row = size_t(w.Width()) * size_t(refhost::PixelBytes(w.Depth()));
    // Copies just the visible width of each row, so that bytes between rows cannot make equal
    // frames differ.
    for (int y = 0; y < w.Height(); ++y) out.insert(out.end(), w.Row(y), w.Row(y) + row);
    return out;
}

bool RenderOne(refhost::Host& host, const StressJob& job, std::vector<uint8_t>& out, std::string& error) {
    const refhost::RenderResult r = host.Render(job.request);
    if (!r.ok()) {
        error = r.error;
        return false;
    }
    out = PixelBytes(*r.output);
    return true;
}

}  // namespace

const std::vector<StressInstance>& StressInstances() {
    static const std::vector<StressInstance> instances = {
        {"Paper Unfold, Standard", {{"Assemble Style", "Paper Unfold"}}},
        {"Paper Unfold 2, Standard", {{"Assemble Style", "Paper Unfold 2"}}},
        {"Paper Unfold 2, Green Screen",
         {{"Assemble Style", "Paper Unfold 2"}, {"Source Mode", "Green Screen"}}},
        {"Paper Unfold, Text", {{"Assemble Style", "Paper Unfold"}, {"Source Mode", "Text"}}},
        {"Paper Unfold 2, Alpha Channel, IN&OUT",
         {{"Assemble Style", "Paper Unfold 2"},
          {"Source Mode", "Alpha Channel"},
          {"Animation Mode", "IN&OUT"}}},
        {"Explode Blocks, Green Screen",
         {{"Assemble Style", "Explode Blocks"}, {"Source Mode", "Green Screen"}}},
    };
    return instances;
}

std::vector<StressJob> StressJobs(int count, int width, int height, bool uniformLayer) {
    std::vector<StressJob> jobs;
    const size_t instances = StressInstances().size();
    for (int i = 0; i < count; ++i) {
        StressJob j;
        // Job 7 gets instance 1, way 2 (smart, 8 bits) and frame 49 % 40 = 9. As 5 and 6 share no
        // factor, it takes 30 jobs to cover all the pairs of instance and way.
        j.instance = size_t(i) % instances;
        // Five ways against six instances: every instance meets every way.
        const auto& way = kWays[size_t(i) % (sizeof kWays / sizeof kWays[0])];
        j.request.path = way.path;
        j.request.depth = way.depth;
        j.request.frame = (i * 7) % 40;
        j.request.width = width;
        j.request.height = height;
        j.request.layer = Layer(uniformLayer);
        jobs.push_back(std::move(j));
    }
    return jobs;
}

bool OpenInstances(const std::string& modulePath, int threads,
                   std::vector<std::unique_ptr<refhost::Host>>& hosts, std::string& error) {
    hosts.clear();
    for (const StressInstance& instance : StressInstances()) {
        auto host = std::make_unique<refhost::Host>();
        refhost::HostOptions options;
        options.modulePath = modulePath;
        options.threads = threads;
        if (!host->Load(options, error)) return false;
        for (const auto& [name, value] : instance.settings) {
            if (!host->SetParam(name, value, error)) return false;
        }
        // Appended only once loaded and fully set, so after a failure hosts holds just the
        // instances before the failing one.
        hosts.push_back(std::move(host));
    }
    return true;
}

bool RaceJobs(std::vector<std::unique_ptr<refhost::Host>>& hosts, const std::vector<StressJob>& jobs,
              Frames& out, std::string& error) {
    // Sized before any thread starts: each thread then writes only its own element, which needs no
    // lock, and the vector never reallocates under them.
    out.assign(jobs.size(), {});
    std::latch start(std::ptrdiff_t(jobs.size()));
    std::mutex errorMutex;
    std::vector<std::thread> threads;
    for (size_t i = 0; i < jobs.size(); ++i) {
        // i is captured by value because the loop goes on changing it; what is captured by
        // reference outlives the threads, which are joined below.
        threads.emplace_back([&, i] {
            // Holds each thread until all have been started; otherwise early jobs could finish
            // before later ones began.
            start.arrive_and_wait();
            std::string why;
            if (!RenderOne(*hosts[jobs[i].instance], jobs[i], out[i], why)) {
                std::lock_guard<std::mutex> lock(errorMutex);
                // Keeps the first failure to get the lock, which need not be the lowest job
                // number.
                if (error.empty()) error = "job " + std::to_string(i) + ": " + why;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    // The result is read from error itself, so the caller must pass it in empty.
    return error.empty();
}

bool RenderAlone(std::vector<std::unique_ptr<refhost::Host>>& hosts, const std::vector<StressJob>& jobs,
                 Frames& out, std::string& error) {
    out.assign(jobs.size(), {});
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (!RenderOne(*hosts[jobs[i].instance], jobs[i], out[i], error)) {
            // Stops at the first failure; the frames of later jobs stay empty.
            error = "job " + std::to_string(i) + ": " + error;
            return false;
        }
    }
    return true;
}

long FirstDifference(const Frames& a, const Frames& b) {
    // Sets of different length count as differing at job 0, so compare the result with -1 and not
    // with 0.
    if (a.size() != b.size()) return 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return long(i);
    }
    return -1;
}

}  // namespace reliability
