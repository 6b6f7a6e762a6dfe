// The pleatwise program as a user runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "test_support.h"

namespace {

struct ProgramRun {
    // Stays -1 until a run has filled it in.
    int exit = -1;
    std::string out;
    std::string err;
};

// Reads in binary, so bytes come back unchanged. A file that cannot be opened gives an empty
// string rather than an error, so two missing files compare equal; callers guard against that with
// a size or existence check.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The arguments go to the shell as they are, so a value with spaces needs its own quotes inside
// the string. Both streams go to files, which are read only after the program has ended.
ProgramRun Pleatwise(const std::string& args) {
    const std::string out = refhost_test::WriteTempFile("stdout.txt", {});
    const std::string err = refhost_test::WriteTempFile("stderr.txt", {});
    const std::string command = std::string(PLEATWISE_PROGRAM_PATH) + " " + args + " >" + out + " 2>" + err;
    const int status = std::system(command.c_str());
    ProgramRun r;
    // An end by signal becomes 128 plus the signal number, as shells report it, so a crash is
    // never taken for exit 0.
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
    // Counts the objects by their opening text, restarting one character after each hit. The count
    // covers groups as well as controls.
    for (size_t at = r.out.find("{\"index\""); at != std::string::npos;
         at = r.out.find("{\"index\"", at + 1)) {
        ++objects;
    }
    EXPECT_EQ(objects, 59u);
    // The searched text stops inside the explanation, so the start of the wording is fixed here
    // but not the rest of it.
    EXPECT_NE(r.out.find(
                  "{\"index\": 1, \"diskId\": 2, \"name\": \"Source Mode\", \"type\": \"popup\", \"min\": 1, "
                  "\"max\": 4, \"default\": 1, \"flags\": 0, \"choices\": [\"Standard\", \"Green Screen\", "
                  "\"Alpha Channel\", \"Text\"], \"value\": 1, \"explanation\": \"what the layer holds"),
              std::string::npos)
        << r.out;
    EXPECT_NE(
        r.out.find("\"name\": \"Key Color\", \"type\": \"color\", \"min\": null, \"max\": null, \"default\": "
                   "[255,0,255,0]"),
        std::string::npos);
    // A group has no range and no default, and the listing says so with null instead of leaving
    // the fields out.
    EXPECT_NE(r.out.find("\"name\": \"Media\", \"type\": \"group_start\", \"min\": null, \"max\": null, "
                         "\"default\": null, \"flags\": 32"),
              std::string::npos);
    EXPECT_EQ(r.out.front(), '[');

    r = Pleatwise("params");
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(r.out.find("Green Screen  (group, collapsed)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  Threshold"), std::string::npos) << "group members are indented";
    EXPECT_NE(r.out.find("\n           how far from the key colour"), std::string::npos) << "explained";
}

TEST(Program, RefusesBadCommandLinesWithOneLine) {
    // A complete command on its own, ending in a space so that each case below can be appended.
    // Whatever error comes back is therefore due to the appended part.
    const std::string demo = "render demo:standard@16x16 -o " +
                             std::filesystem::temp_directory_path().string() + "/refhost_never_%04d.png ";
    // These fail before there is a render to describe, so only a non-zero exit and a telling
    // fragment are required, not the one-line form checked further down.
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
    // Keys are numbered from 1 in the messages. A time may be a frame or seconds: 1s at the
    // default rate is frame 25, which is why 70@1s followed by 120@25 counts as a repeated time. A
    // misspelt name gets suggestions when something is close and the hint about 'pleatwise params'
    // when nothing is.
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
        {"--set \"Sise=80\"", "unknown parameter \"Sise\"; did you mean \"Size\"?"},
        {"--set \"Hue=10\"", "unknown parameter \"Hue\"; did you mean \"Paper Hue\"?"},
        {"--set \"zoom=10\"", "did you mean \"Zoom Animation\", \"Zoom Pivot X\" or \"Zoom Pivot Y\"?"},
        {"--set \"Xyzzy=10\"", "unknown parameter \"Xyzzy\" ('pleatwise params' lists the controls)"},
        {"--set \"Source Mode=Green Scren\"", "; did you mean \"Green Screen\"?"},
        {"--set \"Size=70@0,400@24\"", "\"Size\" key 2 (400@24): takes a whole number from 25 to 300"},
        {"--set \"Size=70@24,120@0\"", "\"Size\" key 2 (120@0): its time comes before the key before it"},
        {"--set \"Size=70@1s,120@25\"", "\"Size\" key 2 (120@25): its time repeats the key before it"},
        {"--set \"Angle=0@0,10@later\"", "\"Angle\" key 2 (10@later): its time is not a frame number"},
        {"--set \"Angle=0@0,10@-2\"", "\"Angle\" key 2 (10@-2): its time is not a frame number"},
        {"--set \"Angle=0@0,10\"", "key 2 (10) has no time"},
        {"--set \"Size=70@0~120@9\"", "\"Size\" key 1 (70@0): only a colour blends between keys"},
        {"--set \"Posterize=on@0,maybe@9\"", "\"Posterize\" key 2 (maybe@9): takes on, off"},
    };
    for (const auto& c : renderCases) {
        const ProgramRun r = Pleatwise(demo + c[0]);
        EXPECT_NE(r.exit, 0) << c[0];
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(r.err.rfind("pleatwise: ", 0), 0u) << c[0] << ": " << r.err;
        // Exactly one line break: neither a usage text nor a second message may follow the first.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c[0] << ": " << r.err;
        EXPECT_NE(r.err.find(c[1]), std::string::npos) << c[0] << ": " << r.err;
        // Frame 0 would be the first file of a default render. No other test may write this name
        // to the temporary folder, or the check would fail for the wrong reason.
        EXPECT_FALSE(
            std::filesystem::exists(std::filesystem::temp_directory_path() / "refhost_never_0000.png"))
            << c[0] << ": no frame is written";
    }
}

TEST(Program, HelpNamesEveryOption) {
    const ProgramRun r = Pleatwise("--help");
    EXPECT_EQ(r.exit, 0);
    for (const char* option : {"about", "params", "render", "--json", "-o", "--frames", "--fps", "--depth",
                               "--path", "--set", "--params", "--threads", "--module", "--help"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    // Every control with its explanation, from the effect's table.
    EXPECT_NE(r.out.find("  Paper Tint Amount   strength of that tint"), std::string::npos) << r.out;
    // Names are padded so that the explanations line up: 2 + 17 + 3 characters before the one for
    // Paper Tint Amount and 2 + 8 + 12 before this one, 22 in both.
    EXPECT_NE(r.out.find("  Black BG            black instead of transparency"), std::string::npos) << r.out;
}

#if PLEATWISE_HAVE_IO
TEST(Program, RendersDemoFramesInOrder) {
    // The marker file has no content to read; it is written to learn the folder that temporary
    // files go to.
    const std::string dir =
        std::filesystem::path(refhost_test::WriteTempFile("marker", {})).parent_path().string();
    const ProgramRun r = Pleatwise("render demo:text@40x30 -o " + dir +
                                   "/out_%04d.png --frames 3-8 --threads 4 --depth 16 "
                                   "--set \"Black BG=on\" --fps 29.97");
    ASSERT_EQ(r.exit, 0) << r.err;
    // Both ends of the range are included, so 3-8 means six files.
    for (int f = 3; f <= 8; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "/out_%04d.png", f);
        EXPECT_TRUE(std::filesystem::exists(dir + name)) << name;
    }
    // A missing input must fail with a single line too, although here the command line itself is
    // well formed.
    const ProgramRun bad = Pleatwise("render /nonexistent/in.png -o " + dir + "/x_%04d.png");
    EXPECT_NE(bad.exit, 0);
    EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 1) << bad.err;
}

// Frames rendered several at once, their input read ahead, give the bytes of frames
// rendered one at a time: from a generated layer and from a video, with the input held
// back by Posterize (on by default) and without.
TEST(Program, FramesInFlightGiveTheBytesOfFramesOneAtATime) {
    const std::string dir =
        std::filesystem::path(refhost_test::WriteTempFile("marker", {})).parent_path().string() + "/inflight";
    // Clears what an earlier run left behind. A failed ASSERT returns before the removal at the
    // end of the test, and old frames could then satisfy the comparison.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    std::vector<std::string> inputs = {"demo:greenscreen@61x35"};
    // The clip is rendered by the program itself. If that fails the test goes on with the
    // generated layer alone instead of being skipped.
    const ProgramRun clip = Pleatwise("render demo:standard@61x35 -o " + dir + "/clip.mkv --frames 0-13");
    if (clip.exit == 0) inputs.push_back(dir + "/clip.mkv");  // needs ffmpeg
    for (const std::string& input : inputs) {
        for (const char* posterize : {"on", "off"}) {
            const std::string common =
                "render " + input + " --frames 0-13 --set \"Posterize=" + posterize + "\"";
            // The two runs differ only in thread count and file name, so any difference in bytes
            // comes from rendering frames together.
            const ProgramRun one = Pleatwise(common + " --threads 1 -o " + dir + "/one_%02d.raw");
            const ProgramRun many = Pleatwise(common + " --threads 7 -o " + dir + "/many_%02d.raw");
            ASSERT_EQ(one.exit, 0) << one.err;
            ASSERT_EQ(many.exit, 0) << many.err;
            for (int f = 0; f <= 13; ++f) {
                char a[64], b[64];
                std::snprintf(a, sizeof a, "/one_%02d.raw", f);
                std::snprintf(b, sizeof b, "/many_%02d.raw", f);
                const std::string bytes = ReadFile(dir + a);
                // The pixels alone take 61 x 35 x 4 = 8540 bytes, and the file must hold more than
                // that. This also stops two missing files, which both read as empty, from passing
                // the comparison below.
                EXPECT_GT(bytes.size(), 61u * 35u * 4u);
                // Compared as a bool so that a mismatch prints the message and not thousands of
                // raw bytes.
                EXPECT_TRUE(bytes == ReadFile(dir + b))
                    << input << " Posterize " << posterize << " frame " << f;
            }
        }
    }
    std::filesystem::remove_all(dir);
}

// Without --frames a video renders to its end, which is met while rendering: the frames
// and their bytes are those of the same frames named by --frames, on one thread or many.
TEST(Program, AVideoRendersToItsEndAsItsFramesNamedWould) {
    const std::string dir =
        std::filesystem::path(refhost_test::WriteTempFile("marker", {})).parent_path().string() + "/toend";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    if (Pleatwise("render demo:standard@61x35 -o " + dir + "/clip.mkv --frames 0-13").exit != 0)
        GTEST_SKIP() << "needs ffmpeg";
    const std::string common = "render " + dir + "/clip.mkv --set \"Posterize=on\" ";
    // The reference: with the range named, the program knows beforehand where to stop.
    const ProgramRun named = Pleatwise(common + "--frames 0-13 -o " + dir + "/named_%02d.raw");
    ASSERT_EQ(named.exit, 0) << named.err;
    for (const char* threads : {"1", "7"}) {
        // Emptied for each thread count, so the file count below belongs to this run alone.
        std::filesystem::remove_all(dir + "/end");
        std::filesystem::create_directories(dir + "/end");
        const ProgramRun end = Pleatwise(common + "--threads " + threads + " -o " + dir + "/end/f_%02d.raw");
        ASSERT_EQ(end.exit, 0) << end.err;
        // Reaching the end of the video is a normal finish and must not leave a message.
        EXPECT_EQ(end.err, "");
        size_t files = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir + "/end"))
            files += entry.is_regular_file();
        // Frames 0 to 13 are 14 files. One more would mean a frame was written past the end, one
        // fewer that the last was dropped while others were in flight.
        EXPECT_EQ(files, 14u) << threads << " threads";
        for (int f = 0; f <= 13; ++f) {
            char a[64], b[64];
            std::snprintf(a, sizeof a, "/named_%02d.raw", f);
            std::snprintf(b, sizeof b, "/end/f_%02d.raw", f);
            EXPECT_TRUE(ReadFile(dir + a) == ReadFile(dir + b)) << threads << " threads, frame " << f;
        }
    }
    std::filesystem::remove_all(dir);
}

// A frame that cannot be written ends the run with one line naming it, after the frames
// before it, and the renders in flight do not keep the program waiting.
TEST(Program, AFrameThatCannotBeWrittenEndsTheRun) {
    const std::string dir =
        std::filesystem::path(refhost_test::WriteTempFile("marker", {})).parent_path().string() +
        "/unwritable";
    std::filesystem::remove_all(dir);
    // Opening a folder as an output file fails whatever the user's rights, which makes frame 5
    // unwritable. The call creates the parent folder as well.
    std::filesystem::create_directories(dir + "/out_0005.raw");  // a folder where frame 5 goes
    // There are far more frames than threads, so work beyond frame 5 remains when the write fails.
    const ProgramRun r =
        Pleatwise("render demo:text@40x30 --frames 0-40 --threads 4 -o " + dir + "/out_%04d.raw");
    EXPECT_EQ(r.exit, 1);
    // The failure is reported once, even though later frames may already be under way.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.err.find("frame 5"), std::string::npos) << r.err;
    // The frame numbers are single digits, so three zeros in front match the %04d pattern.
    for (int f = 0; f < 5; ++f)
        EXPECT_TRUE(std::filesystem::exists(dir + "/out_000" + std::to_string(f) + ".raw"));
    // Frame 6 may have been rendered by then, but files are written in frame order and nothing
    // follows the failed one.
    EXPECT_FALSE(std::filesystem::exists(dir + "/out_0006.raw"));
    std::filesystem::remove_all(dir);
}
#endif

}  // namespace

#if PLEATWISE_HAVE_IO
// A look saved by `params --json` comes back whole, and renders as the settings it holds.
TEST(Program, SavedLookComesBackAndRendersAsItsSettings) {
    const std::string dir =
        std::filesystem::path(refhost_test::WriteTempFile("marker", {})).parent_path().string();
    // Used both for saving the look and for the direct render, so the two start from the same
    // settings. The ~ makes the colour blend, and 1s is frame 25.
    const std::string sets =
        "--set \"Size=70@0,120@24\" --set \"Source Mode=Text\" --set \"Key Color=#102030@0~#FFFFFF@1s\" "
        "--set \"Black BG=on\"";
    const ProgramRun saved = Pleatwise("params --json " + sets);
    ASSERT_EQ(saved.exit, 0) << saved.err;
    // An animated control saves its key list as text, where a constant one saves a plain value.
    EXPECT_NE(saved.out.find(
                  "\"name\": \"Size\", \"type\": \"slider\", \"min\": 25, \"max\": 300, \"default\": 70, "
                  "\"flags\": 0, \"value\": \"70@0,120@24\""),
              std::string::npos)
        << saved.out;
    const std::string look =
        refhost_test::WriteTempFile("look.json", std::vector<uint8_t>(saved.out.begin(), saved.out.end()));
    // Loading the saved look and saving it again must give the same text to the byte, so nothing
    // is lost or reformatted on the way.
    EXPECT_EQ(Pleatwise("params --json --params " + look).out, saved.out);

    // The object form, with keys as a list and the second key in seconds (0.96 s = frame 24).
    const std::string object =
        "{\"Size\": [{\"at\": 0, \"value\": 70}, {\"at\": \"0.96s\", \"value\": 120}], \"Source Mode\": "
        "\"Text\", "
        "\"Key Color\": \"#102030@0~#FFFFFF@25\", \"Black BG\": true}";
    const std::string objectLook =
        refhost_test::WriteTempFile("look-object.json", std::vector<uint8_t>(object.begin(), object.end()));

    // Frame 10 lies between the Size keys: 70 + 50 x 10/24 is about 91, well away from the default
    // of 70 that the plain render uses.
    const std::string render = "render demo:standard@40x30 --frames 10 -o " + dir;
    ASSERT_EQ(Pleatwise(render + "/set_%04d.raw " + sets).exit, 0);
    ASSERT_EQ(Pleatwise(render + "/list_%04d.raw --params " + look).exit, 0);
    ASSERT_EQ(Pleatwise(render + "/object_%04d.raw --params " + objectLook).exit, 0);
    // The same modes without the animated values, as a contrast to the three renders above.
    ASSERT_EQ(Pleatwise(render + "/plain_%04d.raw --set \"Source Mode=Text\" --set \"Black BG=on\"").exit, 0);
    const std::string expected = ReadFile(dir + "/set_0010.raw");
    // Needed before the comparisons, since missing files would all read as empty and match.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(ReadFile(dir + "/list_0010.raw"), expected);
    EXPECT_EQ(ReadFile(dir + "/object_0010.raw"), expected);
    // If this matched, the equalities above would hold even for looks whose keys were ignored.
    EXPECT_NE(ReadFile(dir + "/plain_0010.raw"), expected) << "the animated Size shows";

    const std::string typo = "{\"Sise\": 80}";
    const std::string bad =
        refhost_test::WriteTempFile("typo.json", std::vector<uint8_t>(typo.begin(), typo.end()));
    const ProgramRun r = Pleatwise("params --params " + bad);
    // A bad setting exits with 2, unlike the 1 of a frame that fails while rendering.
    EXPECT_EQ(r.exit, 2);
    // The whole text is compared: the message names the look file, then gives the same suggestion
    // as a misspelt --set.
    EXPECT_EQ(r.err, "pleatwise: " + bad + ": unknown parameter \"Sise\"; did you mean \"Size\"?\n");
    // The five characters come off the path, not off the JSON, so the program is given a name this
    // test has not written.
    const ProgramRun broken = Pleatwise("params --params " + objectLook.substr(0, objectLook.size() - 5));
    EXPECT_EQ(broken.exit, 2);
}
#endif

#if PLEATWISE_HAVE_IO
// A shell command's exit status (bash, so pipes can report the renderer's own status).
int Shell(const std::string& command) {
    // Single quotes hand the command to bash untouched, so the outer shell does not expand
    // ${PIPESTATUS[1]} or drop backslashes. The command itself must therefore contain no single
    // quote.
    const std::string quoted = "'" + command + "'";
    // After 120 seconds timeout ends the command and returns 124, so a hang becomes a failed
    // check. With pipefail the status is that of the last part that failed; a caller that expects
    // an earlier part to be cut off has to pick its own part from PIPESTATUS.
    const int status = std::system(("timeout 120 bash -o pipefail -c " + quoted).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// "-" in and out: a stream piped through renders as the same clip written to a file, alpha
// kept; a cut-off input or a reader that goes away ends the run with a message, not a hang.
TEST(Program, PipesAStreamThroughAsAFileWould) {
    if (Shell("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string dir =
        std::filesystem::path(refhost_test::WriteTempFile("marker", {})).parent_path().string();
    const std::string program = PLEATWISE_PROGRAM_PATH;
    const std::string in = dir + "/in.nut";
    // Makes six frames of 64 x 36 whose alpha is four times the column, from 0 to 252, so no input
    // pixel is fully opaque. The escaped commas keep the filter parser from splitting the
    // expression.
    ASSERT_EQ(Shell("ffmpeg -nostdin -v error -y -f lavfi -i testsrc=s=64x36:r=25 -frames:v 6 "
                    "-vf \"format=rgba,geq=r=r(X\\,Y):g=g(X\\,Y):b=b(X\\,Y):a=X*4\" -c:v rawvideo -f nut " +
                    in),
              0);
    // Size moves over the whole clip, frames 0 to 5, so a frame counted wrongly in the stream
    // would get another size.
    const std::string look = " --set \"Source Mode=Alpha Channel\" --set \"Size=70@0,120@5\"";
    // cat makes the input a real pipe, which cannot be rewound as a file can.
    ASSERT_EQ(Shell("cat " + in + " | " + program + " render - -o -" + look + " > " + dir + "/piped.nut"), 0);
    ASSERT_EQ(Shell(program + " render " + in + " -o " + dir + "/file.nut" + look), 0);
    // Decodes to bare RGBA, so the two outputs are compared by their pixels and not by their
    // container bytes.
    auto decode = [&](const std::string& name) {
        EXPECT_EQ(Shell("ffmpeg -nostdin -v error -y -i " + dir + "/" + name + " -f rawvideo -pix_fmt rgba " +
                        dir + "/" + name + ".rgba"),
                  0);
        return ReadFile(dir + "/" + name + ".rgba");
    };
    const std::string piped = decode("piped.nut");
    // 64 x 36 x 4 x 6 = 55296 bytes, which means all six frames arrived. It also rules out a match
    // between two empty results.
    EXPECT_EQ(piped.size(), size_t(64 * 36 * 4 * 6));
    EXPECT_EQ(piped, decode("file.nut"));
    size_t clear = 0;
    // The cast matters: where char is signed, an opaque byte reads as -1 and would differ from a
    // plain 255, so every pixel would count as clear.
    for (size_t i = 3; i < piped.size(); i += 4) clear += piped[i] != char(255);
    EXPECT_GT(clear, 0u) << "alpha is carried through";

    // An endless stream is read only as far as --frames needs.
    EXPECT_EQ(
        Shell("ffmpeg -nostdin -v error -f lavfi -i testsrc=s=64x36:r=25 -c:v rawvideo -pix_fmt rgba -f nut "
              "- | " +
              program + " render - --frames 2-4 -o " + dir + "/endless_%04d.png; exit ${PIPESTATUS[1]}"),
        0);
    // The last frame asked for must be on disk although the input never ends.
    EXPECT_TRUE(std::filesystem::exists(dir + "/endless_0004.png"));

    const std::string err = dir + "/pipe-stderr.txt";
    EXPECT_EQ(
        Shell("head -c 20000 " + in + " | " + program + " render - -o " + dir + "/cut_%04d.png 2>" + err), 1);
    // A frame takes 9216 bytes, so the 20000 bytes passed on hold fewer than three of the six. The
    // message has to say how far decoding got.
    EXPECT_NE(ReadFile(err).find("cannot decode the input stream after frame"), std::string::npos)
        << ReadFile(err);
    EXPECT_EQ(Shell(program + " render demo:standard@320x180 --frames 0-500 -o - 2>" + err +
                    " | head -c 1000 >/dev/null"),
              1);
    const std::string broken = ReadFile(err);
    // The program must see the failed write itself and report it. Killed silently by the signal,
    // it would leave no message and a status other than 1.
    EXPECT_NE(broken.find("Broken pipe"), std::string::npos) << broken;
    EXPECT_EQ(std::count(broken.begin(), broken.end(), '\n'), 1) << broken;
}
#endif
