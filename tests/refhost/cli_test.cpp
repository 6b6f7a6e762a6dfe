// The pleatwise program as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_support.h"

namespace {

struct ProgramRun {
    int exit = -1;
    std::string out;
    std::string err;
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ProgramRun Pleatwise(const std::string& args) {
    const std::string out = refhost_test::WriteTempFile("stdout.txt", {});
    const std::string err = refhost_test::WriteTempFile("stderr.txt", {});
    const std::string command = std::string(PLEATWISE_PROGRAM_PATH) + " " + args + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    ProgramRun r;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    return r;
}

TEST(Program, PrintsTheAboutTextWithALineBreak) {
    const ProgramRun r = Pleatwise("about");
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "Pleatwise v1.0.0\nAnimated paper-fold compositor for text, alpha, and keyed media.\n");
}

TEST(Program, ListsTheParameters) {
    ProgramRun r = Pleatwise("params --json");
    ASSERT_EQ(r.exit, 0) << r.err;
    size_t objects = 0;
    for (size_t at = r.out.find("{\"index\""); at != std::string::npos;
         at = r.out.find("{\"index\"", at + 1)) {
        ++objects;
    }
    EXPECT_EQ(objects, 59u);
    EXPECT_NE(r.out.find(
                  "{\"index\": 1, \"diskId\": 2, \"name\": \"Source Mode\", \"type\": \"popup\", \"min\": 1, "
                  "\"max\": 4, \"default\": 1, \"flags\": 0, \"choices\": [\"Standard\", \"Green Screen\", "
                  "\"Alpha Channel\", \"Text\"]}"),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("\"name\": \"Key Color\", \"type\": \"color\", \"min\": null, \"max\": null, \"default\": "
                   "[255,0,255,0]"),
        std::string::npos);
    EXPECT_NE(r.out.find("\"name\": \"Media\", \"type\": \"group_start\", \"min\": null, \"max\": null, "
                         "\"default\": null, \"flags\": 32"),
              std::string::npos);
    EXPECT_EQ(r.out.front(), '[');

    r = Pleatwise("params");
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("Green Screen  (group, collapsed)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Threshold"), std::string::npos) << "group members are indented";
}

TEST(Program, RefusesBadCommandLinesWithOneLine) {
    const std::string demo = "render demo:standard@16x16 -o " +
                             std::filesystem::temp_directory_path().string() + "/refhost_never_%04d.png ";
    const char* cases[][2] = {
        {"", "usage"},
        {"paint", "unknown command"},
        {"about --colour", "unknown option"},
        {"about --module /nonexistent/Pleatwise.so", "cannot load"},
        {"render demo:standard", "-o OUTPUT"},
        {"--set", "needs a value"},
    };
    for (const auto& c : cases) {
        const ProgramRun r = Pleatwise(c[0]);
        EXPECT_NE(r.exit, 0) << c[0];
        EXPECT_NE(r.err.find(c[1]), std::string::npos) << c[0] << ": " << r.err;
    }
    const char* renderCases[][2] = {
        {"--set \"Nothing=1\"", "unknown parameter \"Nothing\""},
        {"--set \"Size=1000\"", "from 25 to 300"},
        {"--set \"Source Mode=Video\"", "Standard|Green Screen"},
        {"--set \"Key Color=green\"", "#RRGGBB"},
        {"--set \"Posterize\"", "UI name=value"},
        {"--depth 12", "8, 16 or 32"},
        {"--path fast", "classic or smart"},
        {"--frames 5-2", "--frames"},
        {"--frames x", "--frames"},
        {"--threads 0", "--threads"},
        {"--fps abc", "not a number"},
        {"--depth 32 --path classic", "classic"},
    };
    for (const auto& c : renderCases) {
        const ProgramRun r = Pleatwise(demo + c[0]);
        EXPECT_NE(r.exit, 0) << c[0];
        EXPECT_EQ(r.err.rfind("pleatwise: ", 0), 0u) << c[0] << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c[1]), std::string::npos) << c[0] << ": " << r.err;
    }
}

TEST(Program, HelpNamesEveryOption) {
    const ProgramRun r = Pleatwise("--help");
    EXPECT_EQ(r.exit, 0);
    for (const char* option : {"about", "params", "render", "--json", "-o", "--frames", "--fps", "--depth",
                               "--path", "--set", "--threads", "--module", "--help"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

#if PLEATWISE_HAVE_IO
TEST(Program, RendersDemoFramesInOrder) {
    const std::string dir =
        std::filesystem::path(refhost_test::WriteTempFile("marker", {})).parent_path().string();
    const ProgramRun r = Pleatwise("render demo:text@40x30 -o " + dir +
                                   "/out_%04d.png --frames 3-8 --threads 4 --depth 16 "
                                   "--set \"Black BG=on\" --fps 29.97");
    ASSERT_EQ(r.exit, 0) << r.err;
    for (int f = 3; f <= 8; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/out_%04d.png", f);
        EXPECT_TRUE(std::filesystem::exists(dir + name)) << name;
    }
    const ProgramRun bad = Pleatwise("render /nonexistent/in.png -o " + dir + "/x_%04d.png");
    EXPECT_NE(bad.exit, 0);
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
}
#endif

}  // namespace
