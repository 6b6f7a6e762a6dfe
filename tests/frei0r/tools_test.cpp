// The filter in real tools: short clips through ffmpeg's frei0r filter and through melt,
// frame by frame against the renderer's frames of the same clip, parameters and frame
// rate; the installed layout found without FREI0R_PATH; and where the filter finds the
// module it hosts.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "io/image_files.h"
#include "oracle.h"
#include "plugin.h"
#include "tool_runs.h"

namespace {

namespace fs = std::filesystem;
using frei0r_test::RunResult;
using frei0r_test::TempDir;

// Renders a generated clip twice, once with the renderer and once through a real tool that loads
// the filter, and requires the frames to match byte for byte. A Clip writes the input and the
// reference frames into its own scratch folder. RunFfmpeg, RunMelt or RunGst then puts a ClipCase
// into that tool's parameter syntax and has it write bare RGBA frames, which Clip::Compare reads
// back. RenderReference must succeed before Compare, which reads the ref_ files it leaves. The
// probes for installed tools are asked first, so a missing tool leads to a skipped run and not to
// a failure.
constexpr int kW = 160;  // 90 is no multiple of 8: the tools hand such frames in all the same
constexpr int kH = 90;
constexpr int kFrames = 8;

bool FfmpegHasFrei0r() {
    // The lambda runs on the first call alone, so ffmpeg is started once per process however many
    // tests ask.
    static const bool has = [] {
        if (!frei0r_test::OnPath("ffmpeg")) return false;
        const RunResult r = frei0r_test::Run({"ffmpeg", "-hide_banner", "-filters"});
        // The spaces around the name matter: ffmpeg also has a frei0r_src source, which a plain
        // search for frei0r would accept.
        return r.status == 0 && r.output.find(" frei0r ") != std::string::npos;
    }();
    return has;
}

// melt, and MLT's frei0r module, which Debian ships inside libmlt.
bool MeltHasFrei0r() {
    static const bool has = [] {
        if (!frei0r_test::OnPath("melt")) return false;
        for (const char* base : {"/usr/lib", "/usr/lib64", "/usr/local/lib"}) {
            std::error_code ec;
            // With the error_code overloads a base folder that is missing or cannot be opened
            // gives the end iterator, so the loop is skipped and nothing is thrown.
            for (fs::recursive_directory_iterator it(base, fs::directory_options::skip_permission_denied, ec),
                 end;
                 it != end; it.increment(ec)) {
                // Entries directly in the base have depth 0, so names are compared down to depth
                // 2: in /usr/lib/x86_64-linux-gnu/mlt-7/libmltfrei0r.so the file itself is at
                // depth 2. Deeper entries are passed over and not entered, which keeps the walk
                // through a large library folder short.
                if (it.depth() > 2) {
                    it.disable_recursion_pending();
                    continue;
                }
                if (it->path().filename() == "libmltfrei0r.so") return true;
            }
        }
        return false;
    }();
    return has;
}

bool GstHasFrei0r() {
    static const bool has = [] {
        // Both programs are needed: gst-inspect-1.0 answers the question here, and gst-launch-1.0
        // runs the pipeline in RunGst.
        if (!frei0r_test::OnPath("gst-inspect-1.0") || !frei0r_test::OnPath("gst-launch-1.0")) return false;
        const RunResult r =
            frei0r_test::Run({"gst-inspect-1.0", "frei0r-filter-pleatwise"},
                             frei0r_test::FilterEnvironment({"FREI0R_PATH=" FREI0R_FILTER_DIR}));
        return r.status == 0;
    }();
    return has;
}

// One clip and the settings to render it with. The rate is held twice, as text in fps and as the
// fraction rateNum/rateDen for ffmpeg's -framerate, melt's profile and GStreamer's caps. Both must
// name the same rate, or the tool and the renderer would animate at different speeds.
struct ClipCase {
    const char* name;
    pwio::DemoKind kind;
    const char* fps;  // as the renderer, ffmpeg and the filter's "Frame Rate" take it
    int rateNum, rateDen;
    frei0r_test::Sets sets;
    // Goes straight in front of "frei0r=" in the -vf text, so a value that is not empty must end
    // with a comma, as "format=rgb24," does. The melt and GStreamer runs do not use it.
    const char* ffmpegBefore;  // filters ahead of frei0r in ffmpeg's chain
};

// The tests are parameterised by index into this array and named after the name field, so names
// must be unique and hold only letters, digits and underscores. The install tests use entry 0.
const ClipCase kClips[] = {
    // Defaults: Posterize on with Global Posterize 6, so frames 1-5 and 7 show held input.
    {"standard_held_25", pwio::DemoKind::Standard, "25", 25, 1, {{"Size", "120"}}, ""},
    {"alpha_explode_30",
     pwio::DemoKind::AlphaChannel,
     "30",
     30,
     1,
     {{"Source Mode", "Alpha Channel"},
      {"Assemble Style", "Explode Blocks"},
      {"Global Posterize", "3"},
      {"Frame Hold", "1"}},
     ""},
    // Through rgb24 first: ffmpeg 5.1 then copies the frame before handing it in and hands a
    // time made from an unset timestamp, so the filter counts frames.
    {"greenscreen_ntsc",
     pwio::DemoKind::GreenScreen,
     "30000/1001",
     30000,
     1001,
     {{"Source Mode", "Green Screen"},
      {"Key Color", "#17B229"},
      {"Posterize", "off"},
      {"Animation Mode", "IN&OUT"},
      {"Frame Hold", "1"},
      {"Black BG", "on"}},
     "format=rgb24,"},
};

// What pleatwise frei0r-params prints for the case: ffmpeg's filter_params, or with mlt
// MLT's properties as shell words.
std::string Frei0rParams(const ClipCase& c, bool mlt) {
    // The built program does the conversion, so parameter positions and scaling come from there
    // and are not worked out a second time in the test.
    std::vector<std::string> args = {PLEATWISE_PROGRAM_PATH, "frei0r-params", "--fps", c.fps};
    if (mlt) args.push_back("--mlt");
    for (const auto& [name, value] : c.sets) {
        args.push_back("--set");
        args.push_back(name + "=" + value);
    }
    const RunResult r = frei0r_test::Run(args);
    // ASSERT_ macros return without a value and so do not compile in a function that returns a
    // string. After a failure here the caller goes on with whatever text was printed.
    EXPECT_EQ(r.status, 0) << r.output;
    // Trailing newlines have to go: ShellWords splits at spaces alone and would keep one as part
    // of the last word, and the ffmpeg text is placed inside quotes.
    std::string out = r.output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// Splits shell words as a shell would: spaces outside single quotes, '\'' an escaped quote.
std::vector<std::string> ShellWords(const std::string& line) {
    std::vector<std::string> out;
    std::string word;
    // inWord is kept apart from whether word is empty, so that a pair of quotes with nothing
    // between them still counts as a word.
    bool quoted = false, inWord = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char ch = line[i];
        // Quotes only switch the state and are not copied. In 'it'\''s' the second quote ends
        // quoting, the backslash branch copies the third as it stands, and the fourth starts
        // quoting again, which gives it's.
        if (ch == '\'') {
            quoted = !quoted;
            inWord = true;
        } else if (ch == '\\' && !quoted && i + 1 < line.size()) {
            word += line[++i];
        } else if (ch == ' ' && !quoted) {
            if (inWord) out.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += ch;
            inWord = true;
        }
    }
    // The last word has no space after it to push it out. After trailing spaces inWord is false
    // and nothing is added.
    if (inWord) out.push_back(word);
    return out;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    // Starting with one empty field gives one field more than there are separators, and empty
    // fields are kept: "a||b" gives "a", "" and "b". GstProperties looks values up by position,
    // which would shift if empty fields were dropped.
    std::vector<std::string> out(1);
    for (char ch : s) {
        if (ch == sep) {
            out.emplace_back();
        } else {
            out.back() += ch;
        }
    }
    return out;
}

// GStreamer's property for a frei0r parameter: its name in lower case, every run of other
// characters a dash ("IN&OUT Shake X" is in-out-shake-x).
std::string GstName(const std::string& name) {
    std::string out;
    for (char ch : name) {
        // The casts are needed because isalnum and tolower are undefined for negative values,
        // which a plain char can hold.
        if (std::isalnum(static_cast<unsigned char>(ch))) {
            out += char(std::tolower(static_cast<unsigned char>(ch)));
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    return out;
}

// The properties the frei0r element takes for the case, from the ffmpeg positions: its
// numbers are the same 0..1, a checkbox a boolean, the colour three components.
std::vector<std::string> GstProperties(const ClipCase& c) {
    // Field i belongs to the filter's parameter i, with the frame rate at 0. The at() calls throw
    // when too few fields were printed, which gtest reports as a failure, where plain indexing
    // would read past the end.
    const std::vector<std::string> values = Split(Frei0rParams(c, false), '|');
    const auto& filter = frei0r_test::Filter();
    std::vector<std::string> out = {"frame-rate=" + values.at(0)};
    for (const auto& [name, value] : c.sets) {
        const int i = filter.Find(name);
        f0r_param_info_t info{};
        filter.getParamInfo(&info, i);
        const std::string v = values.at(size_t(i)), g = GstName(name);
        // The type the filter itself reports for the parameter picks the spelling, so the table of
        // cases need not say which settings are checkboxes or colours.
        switch (info.type) {
            case F0R_PARAM_BOOL:
                out.push_back(g + "=" + (v == "y" ? "true" : "false"));
                break;
            case F0R_PARAM_COLOR: {
                const std::vector<std::string> rgb = Split(v, '/');
                // Indexing the literal "rgb" picks the letter for each component, so "Key Color"
                // gives key-color-r, key-color-g and key-color-b.
                for (size_t k = 0; k < 3; ++k) out.push_back(g + "-" + "rgb"[k] + "=" + rgb.at(k));
                break;
            }
            case F0R_PARAM_STRING:
                out.push_back(g + "=\"" + v + "\"");
                break;
            default:
                out.push_back(g + "=" + v);
        }
    }
    return out;
}

std::vector<std::string> ToolEnvironment(std::vector<std::string> env) {
    // A bare name removes the variable, so a PLEATWISE_MODULE set in the shell that runs the tests
    // cannot send the filter to another module.
    env.push_back("PLEATWISE_MODULE");
    return frei0r_test::FilterEnvironment(env);
}

class Clip {
public:
    explicit Clip(const ClipCase& c) : case_(c) {
        frei0r_test::WriteDemoFrames(c.kind, kW, kH, kFrames, dir_.File("in_%04d.png"));
        // PNG frames in the container are lossless, which the comparison depends on: the renderer
        // reads clip.mkv while RunGst reads the in_ files directly, and both must see the same
        // pixels. The -framerate option has to stand before -i to apply to the image input.
        const RunResult r = frei0r_test::Run({"ffmpeg", "-nostdin", "-v", "error", "-framerate",
                                              std::to_string(c.rateNum) + "/" + std::to_string(c.rateDen),
                                              "-i", dir_.File("in_%04d.png"), "-c:v", "png", "-y", Path()});
        // A constructor cannot use ASSERT_ macros, so the failure is recorded and construction
        // goes on.
        if (r.status != 0) ADD_FAILURE() << "making the clip: " << r.output;
    }
    std::string Path() const { return dir_.File("clip.mkv"); }
    std::string File(const std::string& name) const { return dir_.File(name); }

    // The renderer's frames: premultiplied worlds (.raw) and straight 8-bit PNGs.
    bool RenderReference(std::string& error) {
        // The same frames are rendered once for each of the two forms Compare reads. With kFrames
        // at 8 the range is "0-7", both ends included.
        for (const char* output : {"ref_%04d.raw", "ref_%04d.png"}) {
            std::vector<std::string> args = {PLEATWISE_PROGRAM_PATH,
                                             "render",
                                             Path(),
                                             "-o",
                                             dir_.File(output),
                                             "--frames",
                                             "0-" + std::to_string(kFrames - 1),
                                             "--fps",
                                             case_.fps,
                                             "--threads",
                                             "2"};
            for (const auto& [name, value] : case_.sets) {
                args.push_back("--set");
                args.push_back(name + "=" + value);
            }
            const RunResult r = frei0r_test::Run(args);
            if (r.status != 0) {
                error = r.output;
                return false;
            }
        }
        return true;
    }

    // Compares the tool's stream of straight RGBA frames with the renderer's frames.
    void Compare(const std::string& what, const std::string& rgbaStream, int frames) {
        const std::vector<uint8_t> stream = frei0r_test::ReadFile(rgbaStream);
        const size_t frameBytes = size_t(kW) * kH * 4;
        // A frame is 160 * 90 * 4 = 57600 bytes, so eight frames need 460800. A shorter stream
        // must stop here, since the loop would read past its end; a longer one is accepted and the
        // rest ignored. The assertion leaves Compare only, and the calling test continues.
        ASSERT_GE(stream.size(), frameBytes * size_t(frames)) << what << " wrote too little";
        int worstPremultiplied = 0, worstStraight = 0;
        long differing = 0;
        for (int i = 0; i < frames; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "ref_%04d.raw", i);
            const std::vector<uint8_t> world = frei0r_test::ReadRawWorld(dir_.File(name), kW, kH);
            ASSERT_EQ(world.size(), frameBytes) << name;
            const uint8_t* got = stream.data() + frameBytes * size_t(i);
            // Colour under zero alpha vanishes once premultiplied, so this comparison cannot see
            // it. The one against the straight PNG below can.
            const auto p = frei0r_test::ComparePremultiplied(got, world.data(), size_t(kW) * kH);
            std::snprintf(name, sizeof name, "ref_%04d.png", i);
            pwio::Image png;
            std::string error;
            ASSERT_TRUE(pwio::ReadImageFile(dir_.File(name), png, error)) << error;
            std::vector<uint8_t> straight(png.rgba.size());
            // Adding 0.5 before the truncating cast rounds to the nearest byte. A product that
            // lands just under a whole number, such as 126.99999, gives 127, where plain
            // truncation would give 126.
            for (size_t k = 0; k < straight.size(); ++k) straight[k] = uint8_t(png.rgba[k] * 255.0f + 0.5f);
            const auto s = frei0r_test::CompareStraight(got, straight.data(), size_t(kW) * kH);
            // No tolerance is allowed, and EXPECT lets the loop go on so that one run reports
            // every frame that differs.
            EXPECT_EQ(p.maxDiff, 0) << what << " frame " << i << ": " << p.differing << " pixels apart";
            EXPECT_EQ(s.maxDiff, 0) << what << " frame " << i << " against the PNG: " << s.differing
                                    << " pixels";
            worstPremultiplied = std::max(worstPremultiplied, p.maxDiff);
            worstStraight = std::max(worstStraight, s.maxDiff);
            differing += p.differing + s.differing;
        }
        std::printf(
            "%s: %d frames of %dx%d, largest difference %d (premultiplied world), %d (straight PNG)\n",
            what.c_str(), frames, kW, kH, worstPremultiplied, worstStraight);
    }

private:
    // A reference, so the ClipCase must outlive the Clip; the entries of kClips do.
    const ClipCase& case_;
    TempDir dir_;
};

RunResult RunFfmpeg(const ClipCase& c, const std::string& clip, const std::string& out, int frames,
                    const std::vector<std::string>& env) {
    // The single quotes are for ffmpeg's filter graph parser. They keep a colon or comma inside
    // the parameters from ending the option or the filter.
    const std::string vf = std::string(c.ffmpegBefore) + "frei0r=filter_name=pleatwise:filter_params='" +
                           Frei0rParams(c, false) + "'";
    // The rawvideo format with rgba pixels writes frames end to end with no header, which is the
    // layout Compare steps through.
    return frei0r_test::Run({"ffmpeg", "-nostdin", "-v", "error", "-i", clip, "-vf", vf, "-frames:v",
                             std::to_string(frames), "-f", "rawvideo", "-pix_fmt", "rgba", "-y", out},
                            env);
}

RunResult RunMelt(const ClipCase& c, const Clip& clip, const std::string& out,
                  const std::vector<std::string>& env) {
    const std::string profile = clip.File("profile");
    // The stream is a temporary and closes at the end of this statement, so the profile is
    // complete on disk before melt starts. It pins melt to the clip's own size and rate; under
    // another profile melt would scale or retime the frames.
    std::ofstream(profile) << "description=" << kW << "x" << kH << "\nframe_rate_num=" << c.rateNum
                           << "\nframe_rate_den=" << c.rateDen << "\nwidth=" << kW << "\nheight=" << kH
                           << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                              "display_aspect_num=16\ndisplay_aspect_den=9\ncolorspace=601\n";
    // Order matters to melt: in= and out= apply to the clip before them, and out names the last
    // frame, 7 for eight frames. Properties after -attach apply to the filter, so they must come
    // before -consumer.
    std::vector<std::string> args = {"melt",
                                     "-quiet",
                                     "-profile",
                                     profile,
                                     clip.Path(),
                                     "in=0",
                                     "out=" + std::to_string(kFrames - 1),
                                     "-attach",
                                     "frei0r.pleatwise"};
    // The --mlt output is quoted for a shell, but the program is given an argument list, so the
    // quoting is undone here.
    for (const std::string& p : ShellWords(Frei0rParams(c, true))) args.push_back(p);
    args.push_back("-consumer");
    args.push_back("avformat:" + out);
    // real_time=0 keeps melt from dropping frames when it falls behind, which would shift later
    // frames against the reference; an=1 turns audio off.
    for (const char* a : {"f=rawvideo", "pix_fmt=rgba", "an=1", "real_time=0"}) args.push_back(a);
    return frei0r_test::RunMelt(args, out, env);
}

// GStreamer's frei0r element: the clip's PNG frames decoded, as RGBA, through the filter.
RunResult RunGst(const ClipCase& c, const Clip& clip, const std::string& out,
                 const std::vector<std::string>& env) {
    // The caps supply the frame rate, which PNG files do not carry, and the stop index of 7 ends
    // the stream after eight frames. The RGBA caps after videoconvert fix the byte order, as
    // Compare does not convert it.
    std::vector<std::string> args = {
        "gst-launch-1.0",
        "-q",
        "multifilesrc",
        "location=" + clip.File("in_%04d.png"),
        "index=0",
        "stop-index=" + std::to_string(kFrames - 1),
        "caps=image/png,framerate=" + std::to_string(c.rateNum) + "/" + std::to_string(c.rateDen),
        "!",
        "pngdec",
        "!",
        "videoconvert",
        "!",
        "video/x-raw,format=RGBA",
        "!",
        "frei0r-filter-pleatwise"};
    // Properties apply to the element named just before them, so they must go in ahead of the next
    // "!".
    for (const std::string& p : GstProperties(c)) args.push_back(p);
    for (const std::string& a : {std::string("!"), std::string("filesink"), "location=" + out})
        args.push_back(a);
    return frei0r_test::Run(args, env);
}

enum class Tool { kFfmpeg, kMelt, kGst };

// The result becomes part of a gtest name, so it must keep to letters, digits and underscores.
const char* ToolName(Tool t) {
    return t == Tool::kFfmpeg ? "ffmpeg" : t == Tool::kMelt ? "melt" : "gst";
}

class Frei0rInTools : public testing::TestWithParam<std::tuple<int, Tool>> {};

TEST_P(Frei0rInTools, FramesEqualTheRenderers) {
    const ClipCase& c = kClips[std::get<0>(GetParam())];
    const Tool tool = std::get<1>(GetParam());
    // Asked whichever tool is under test, because Clip makes its input with ffmpeg.
    if (!FfmpegHasFrei0r()) GTEST_SKIP() << "ffmpeg with its frei0r filter is not installed";
    if (tool == Tool::kMelt && !MeltHasFrei0r())
        GTEST_SKIP() << "melt with MLT's frei0r module is not installed";
    if (tool == Tool::kGst && !GstHasFrei0r())
        GTEST_SKIP() << "GStreamer with its frei0r elements (gstreamer1.0-plugins-bad) is not installed";
    Clip clip(c);
    std::string error;
    ASSERT_TRUE(clip.RenderReference(error)) << error;
    const std::string out = clip.File("out.rgba");
    // Points the tool at this build's filter, so the test does not depend on a copy installed on
    // the machine.
    const std::vector<std::string> env = ToolEnvironment({"FREI0R_PATH=" FREI0R_FILTER_DIR});
    const RunResult r = tool == Tool::kFfmpeg ? RunFfmpeg(c, clip.Path(), out, kFrames, env)
                        : tool == Tool::kMelt ? RunMelt(c, clip, out, env)
                                              : RunGst(c, clip, out, env);
    ASSERT_EQ(r.status, 0) << r.output;
    clip.Compare(std::string(ToolName(tool)) + " " + c.name, out, kFrames);
}

// Three cases by three tools give nine tests, with names such as standard_held_25_ffmpeg. Range
// leaves out its upper end, so the indices are 0, 1 and 2.
INSTANTIATE_TEST_SUITE_P(Clips, Frei0rInTools,
                         testing::Combine(testing::Range(0, int(std::size(kClips))),
                                          testing::Values(Tool::kFfmpeg, Tool::kMelt, Tool::kGst)),
                         [](const testing::TestParamInfo<std::tuple<int, Tool>>& info) {
                             return std::string(kClips[std::get<0>(info.param)].name) + "_" +
                                    ToolName(std::get<1>(info.param));
                         });

// The install script's layout in a home folder: both tools find the filter there with no
// FREI0R_PATH, and the filter finds the module folder copied beside it.
TEST(Frei0rInstall, ToolsFindTheInstalledFilterInTheHomeFolder) {
    if (!FfmpegHasFrei0r()) GTEST_SKIP() << "ffmpeg with its frei0r filter is not installed";
    TempDir home;
    const std::string dest = home.File(".frei0r-1/lib");
    for (int round = 0; round < 2; ++round) {  // the second installs over the first
        // cmake needs the -D definitions ahead of -P for the script to see them.
        const RunResult r = frei0r_test::Run({CMAKE_PROGRAM, "-DFILTER=" FREI0R_FILTER_PATH,
                                              "-DMODULE_DIR=" PLEATWISE_MODULE_DIR, "-DDEST=" + dest, "-P",
                                              FREI0R_INSTALL_SCRIPT});
        ASSERT_EQ(r.status, 0) << r.output;
    }
    for (const char* file : {"pleatwise.so", "Pleatwise/Pleatwise.so", "Pleatwise/Pleatwise.pipl",
                             "Pleatwise/Resources/paper.jpg"}) {
        const fs::path p = fs::path(dest) / file;
        // symlink_status looks at the entry itself, so a link fails here even when it leads to a
        // regular file. An installed link would stop working once the build folder was gone.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(p))) << p << " is not a file of its own";
    }
    EXPECT_FALSE(fs::exists(fs::path(dest) / ".Pleatwise.installing"));

    const ClipCase& c = kClips[0];
    Clip clip(c);
    std::string error;
    ASSERT_TRUE(clip.RenderReference(error)) << error;
    // The two bare names remove those variables, so HOME is the one hint left in the environment
    // of where the filter is. ToolEnvironment removes PLEATWISE_MODULE as well, so the filter has
    // to find the module by its own location.
    const std::vector<std::string> env =
        ToolEnvironment({"HOME=" + home.Path(), "FREI0R_PATH", "MLT_FREI0R_PLUGIN_PATH"});
    const RunResult r = RunFfmpeg(c, clip.Path(), clip.File("ffmpeg.rgba"), 3, env);
    ASSERT_EQ(r.status, 0) << r.output;
    clip.Compare("ffmpeg, installed", clip.File("ffmpeg.rgba"), 3);
    // Without melt the ffmpeg half still counts, so the test is not skipped.
    if (MeltHasFrei0r()) {
        const RunResult m = RunMelt(c, clip, clip.File("melt.rgba"), env);
        ASSERT_EQ(m.status, 0) << m.output;
        clip.Compare("melt, installed", clip.File("melt.rgba"), kFrames);
    }
}

// Where the filter finds Pleatwise/Pleatwise.so: beside itself as loaded, beside the file
// a link leads to, or where PLEATWISE_MODULE says; otherwise the tool is told and stops.
TEST(Frei0rInstall, TheFilterFindsTheModuleOrSaysWhereItLooked) {
    if (!FfmpegHasFrei0r()) GTEST_SKIP() << "ffmpeg with its frei0r filter is not installed";
    TempDir dirs;
    const std::string alone = dirs.File("alone"), linked = dirs.File("linked");
    fs::create_directories(alone);
    fs::create_directories(linked);
    // The copy has only its own folder to go by, while the link can be followed back to the
    // build's folder. That difference is what the first and last rows test.
    fs::copy_file(FREI0R_FILTER_PATH, alone + "/pleatwise.so");
    fs::create_symlink(FREI0R_FILTER_PATH, linked + "/pleatwise.so");
    const struct {
        const char* name;
        std::string dir;
        std::string module;  // PLEATWISE_MODULE, empty for unset
        bool renders;
        std::string said;  // what the tool's output must hold when it does not render
    } rows[] = {
        {"a copy with no module beside it", alone, "", false,
         "no Pleatwise module at " + alone + "/Pleatwise/Pleatwise.so"},
        {"a copy told where the module is", alone, PLEATWISE_MODULE_PATH, true, ""},
        {"a copy told a wrong place", alone, dirs.File("nowhere/Pleatwise.so"), false,
         dirs.File("nowhere/Pleatwise.so")},
        {"a link to the built filter", linked, "", true, ""},
    };
    const ClipCase& c = kClips[0];
    Clip clip(c);
    std::string error;
    ASSERT_TRUE(clip.RenderReference(error)) << error;
    for (const auto& row : rows) {
        std::vector<std::string> env = {"FREI0R_PATH=" + row.dir};
        // An empty module turns into the bare name, which removes the variable;
        // "PLEATWISE_MODULE=" would set it to an empty string instead.
        env.push_back(row.module.empty() ? std::string("PLEATWISE_MODULE")
                                         : "PLEATWISE_MODULE=" + row.module);
        const std::string out = clip.File("out.rgba");
        // The rows share one output name, so a run that wrote nothing could otherwise pass on the
        // frames of the row before.
        fs::remove(out);
        // ToolEnvironment is not used here because it would add the removal of PLEATWISE_MODULE
        // after the value this row sets.
        const RunResult r = RunFfmpeg(c, clip.Path(), out, 2, frei0r_test::FilterEnvironment(env));
        if (row.renders) {
            ASSERT_EQ(r.status, 0) << row.name << ": " << r.output;
            clip.Compare(std::string("ffmpeg, ") + row.name, out, 2);
        } else {
            // Run gives -1 for a program that was killed or could not start, so a status above 0
            // means the tool ended by itself with an error.
            EXPECT_GT(r.status, 0) << row.name << ": the tool should stop with an error, not crash";
            EXPECT_NE(r.output.find(row.said), std::string::npos) << row.name << ": " << r.output;
        }
    }
}

}  // namespace
