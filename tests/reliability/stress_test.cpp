// Many render calls at once racing the first use of the pictures, one fresh process per
// scenario (CTest runs each test in its own). Every frame must equal the same frame
// rendered alone, which a child process renders one job at a time with pictures it loads
// without any race. A sequence whose load fails fails every render that waited for it the
// same way, for good, while the other sequence loads as usual.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "module_copy.h"
#include "process_memory.h"
#include "stress_scenario.h"

extern char** environ;

namespace reliability {
namespace {

constexpr int kJobs = 72;
constexpr int kWidth = 48;
constexpr int kHeight = 27;

bool WriteFrames(const std::string& path, const Frames& frames) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& f : frames) {
        const uint64_t n = f.size();
        out.write(reinterpret_cast<const char*>(&n), sizeof n);
        out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(n));
    }
    return bool(out);
}

bool ReadFrames(const std::string& path, Frames& frames) {
    std::ifstream in(path, std::ios::binary);
    frames.clear();
    uint64_t n = 0;
    while (in.read(reinterpret_cast<char*>(&n), sizeof n)) {
        std::vector<uint8_t> f(n);
        if (!in.read(reinterpret_cast<char*>(f.data()), std::streamsize(n))) return false;
        frames.push_back(std::move(f));
    }
    return true;
}

// The reference frames: this program started again, rendering the jobs one at a time.
bool ReferenceInChild(const std::string& modulePath, bool uniform, Frames& frames, std::string& error) {
    const std::string out = (std::filesystem::temp_directory_path() /
                             ("pleatwise-stress-" + std::to_string(getpid()) + ".frames"))
                                .string();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
    env.push_back("PW_STRESS_REFERENCE_OUT=" + out);
    env.push_back("PW_STRESS_MODULE=" + modulePath);
    env.push_back(std::string("PW_STRESS_UNIFORM=") + (uniform ? "1" : "0"));
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv, envp.data()) != 0) {
        error = "cannot start the reference process";
        return false;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && ReadFrames(out, frames);
    std::remove(out.c_str());
    if (!ok) error = "the reference process failed (status " + std::to_string(status) + ")";
    return ok;
}

int RenderReference(const char* out) {
    std::vector<std::unique_ptr<refhost::Host>> hosts;
    std::string error;
    Frames frames;
    const char* uniform = std::getenv("PW_STRESS_UNIFORM");
    if (!OpenInstances(std::getenv("PW_STRESS_MODULE"), 1, hosts, error) ||
        !RenderAlone(hosts, StressJobs(kJobs, kWidth, kHeight, uniform && uniform[0] == '1'), frames,
                     error) ||
        !WriteFrames(out, frames)) {
        std::fprintf(stderr, "reference: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

bool UsesSecondSequence(size_t instance) {
    for (const auto& [name, value] : StressInstances()[instance].settings) {
        if (name == "Assemble Style") return value == "Paper Unfold 2";
    }
    return false;
}

// True when every pixel of the frame is the uniform layer's colour, to within the last
// step of the depth: the untouched layer.
bool IsUntouchedLayer(const std::vector<uint8_t>& frame, int depth) {
    const float* c = kUniformRGBA;
    for (size_t p = 0; p < size_t(kWidth) * kHeight; ++p) {
        double got[4], want[4] = {c[3], c[0] * c[3], c[1] * c[3], c[2] * c[3]}, step = 0;
        if (depth == 8) {
            for (int k = 0; k < 4; ++k) got[k] = frame[p * 4 + size_t(k)] / 255.0;
            step = 1.0 / 255.0;
        } else if (depth == 16) {
            for (int k = 0; k < 4; ++k) {
                uint16_t v;
                std::memcpy(&v, &frame[p * 8 + size_t(k) * 2], 2);
                got[k] = v / 32768.0;
            }
            step = 1.0 / 32768.0;
        } else {
            for (int k = 0; k < 4; ++k) {
                float v;
                std::memcpy(&v, &frame[p * 16 + size_t(k) * 4], 4);
                got[k] = v;
            }
            step = 1e-6;
        }
        for (int k = 0; k < 4; ++k) {
            if (std::fabs(got[k] - want[k]) > 1.5 * step) return false;
        }
    }
    return true;
}

TEST(Stress, RacesTheFirstLoadOfBothSequences) {
    Frames reference;
    std::string error;
    ASSERT_TRUE(ReferenceInChild(PLEATWISE_MODULE_PATH, false, reference, error)) << error;

    std::vector<std::unique_ptr<refhost::Host>> hosts;
    ASSERT_TRUE(OpenInstances(PLEATWISE_MODULE_PATH, 2, hosts, error)) << error;
    const std::vector<StressJob> jobs = StressJobs(kJobs, kWidth, kHeight);
    Frames raced;
    const double before = ResidentBytes();
    ASSERT_TRUE(RaceJobs(hosts, jobs, raced, error)) << error;
    EXPECT_EQ(FirstDifference(raced, reference), -1) << "a frame rendered in the race differs from it alone";

    // Each sequence loaded once: a second loader racing the first would decode the same
    // bytes (so the frames cannot show it) but would hold a second copy of the pictures.
    if (!kSanitized) {
        const double decoded = double(DecodedBytesOfBothSequences(PLEATWISE_RESOURCES_DIR));
        EXPECT_LE(ResidentBytes() - before, 1.05 * decoded + 64 * kMiB)
            << "the pictures are resident more than once";
    }

    // Both sequences really drew: the same way, frame and mode look different in each.
    EXPECT_NE(raced[0], raced[30]) << "Paper Unfold and Paper Unfold 2 gave the same frame";
    for (const auto& h : hosts) EXPECT_TRUE(h->Violations().empty()) << h->Violations().front();
}

TEST(Stress, FailedLoadFailsEveryWaiterAlikeAndForGood) {
    const std::string missing = "RectSequence-2/KAVO-2_Rect_M_0007.png";
    ModuleCopy copy(PLEATWISE_MODULE_PATH);
    ASSERT_TRUE(copy.Ok());
    ASSERT_TRUE(copy.Remove(missing));
    Frames reference;
    std::string error;
    ASSERT_TRUE(ReferenceInChild(copy.Module(), true, reference, error)) << error;

    std::vector<std::unique_ptr<refhost::Host>> hosts;
    ASSERT_TRUE(OpenInstances(copy.Module(), 2, hosts, error)) << error;
    const std::vector<StressJob> jobs = StressJobs(kJobs, kWidth, kHeight, true);
    Frames raced;
    ASSERT_TRUE(RaceJobs(hosts, jobs, raced, error)) << error;
    EXPECT_EQ(FirstDifference(raced, reference), -1);
    for (size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE("job " + std::to_string(i) + ": " + StressInstances()[jobs[i].instance].name);
        EXPECT_EQ(IsUntouchedLayer(raced[i], jobs[i].request.depth), UsesSecondSequence(jobs[i].instance));
    }

    // The picture back in place changes nothing: a failed load is never tried again.
    ASSERT_TRUE(copy.Restore(missing));
    Frames again;
    ASSERT_TRUE(RaceJobs(hosts, jobs, again, error)) << error;
    EXPECT_EQ(FirstDifference(again, reference), -1);
}

}  // namespace
}  // namespace reliability

int main(int argc, char** argv) {
    if (const char* out = std::getenv("PW_STRESS_REFERENCE_OUT")) return reliability::RenderReference(out);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
