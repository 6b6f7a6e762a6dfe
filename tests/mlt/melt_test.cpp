// The MLT filter in melt: an 8-frame clip rendered serially, in parallel (real_time=-4, as
// the editors built on MLT render), starting in the middle, and as a project the way
// Kdenlive writes one, with animated controls; every frame against pleatwise render of
// the same clip and controls, byte for byte. Posterize is on throughout (its default), so
// most frames show the input of an earlier frame, which the filter has to fetch.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tool_runs.h"

namespace {

namespace fs = std::filesystem;
using frei0r_test::RunResult;
using frei0r_test::TempDir;

// WriteProject repeats these figures as text: the 160x90 profile, the length of 8, and the out
// time 00:00:00.280, which is frame 7 at 25 frames a second. They have to change together.
constexpr int kW = 160;
constexpr int kH = 90;
constexpr int kFrames = 8;

// Both are needed: the program itself, and the module folder that Repository links from. Without
// the folder, its directory iterator would throw.
bool HaveMelt() {
    return frei0r_test::OnPath("melt") && fs::is_directory(MLT_SYSTEM_MODULES);
}

// MLT reads its modules from one folder: MLT's own, and this build's filter beside them.
class Repository {
public:
    // Links stand in for copies, and files without the .so extension are left out. The filter's
    // own link gets a fixed name, whatever the built file is called.
    Repository() {
        for (const auto& e : fs::directory_iterator(MLT_SYSTEM_MODULES)) {
            if (e.path().extension() == ".so") fs::create_symlink(e.path(), dir_.File(e.path().filename()));
        }
        fs::create_symlink(MLT_FILTER_PATH, dir_.File("libmltpleatwise.so"));
    }
    std::vector<std::string> Environment() const {
        return frei0r_test::FilterEnvironment({"MLT_REPOSITORY=" + dir_.Path(), "PLEATWISE_MODULE"});
    }

private:
    // Owns the folder with the links, so a Repository has to stay alive until melt has finished.
    TempDir dir_;
};

struct MeltCase {
    const char* name;
    pwio::DemoKind kind;
    // The renderer's --set values, and the same controls as the filter's properties.
    std::vector<std::string> sets;
    // Each entry has the form name=value. In melt runs it is passed as an argument unchanged, and
    // WriteProject splits it at the first '='.
    std::vector<std::string> properties;
    const char* realTime;
    int firstFrame;  // the consumer starts here
    bool project;    // the clip and filter as a Kdenlive project instead of melt arguments
};

// Kdenlive writes keyframe times as clock times: 0.28 s is frame 7 at 25 frames a second.
// Black BG makes the frame opaque, so compositing it over the black track keeps it.
const std::vector<std::string> kProjectSets = {"Source Mode=Alpha Channel", "Size=70@0,120@7", "Black BG=on",
                                               "Global Posterize=3"};
// The same four controls as kProjectSets, in MLT's notation: "on" becomes 1, and 120@7 becomes
// 00:00:00.280=120, since 7 frames of 0.04 s are 0.28 s. The two lists must be kept in step,
// because one drives the reference and the other the filter.
const std::vector<std::string> kProjectProperties = {
    "Source Mode=Alpha Channel", "Size=00:00:00.000=70;00:00:00.280=120", "Black BG=1", "Global Posterize=3"};

// The test parameter is an index into this table. The name field becomes part of the gtest name,
// so it has to be unique and made of letters, digits and underscores.
const MeltCase kCases[] = {
    {"defaults_serial", pwio::DemoKind::Standard, {}, {}, "0", 0, false},
    {"defaults_parallel", pwio::DemoKind::Standard, {}, {}, "-4", 0, false},
    {"defaults_parallel_from_frame_3", pwio::DemoKind::Standard, {}, {}, "-4", 3, false},
    {"animated_parallel",
     pwio::DemoKind::GreenScreen,
     {"Source Mode=Green Screen", "Size=70@0,120@7", "Angle=-30@0,40@7", "Key Color=#17B229",
      "Global Posterize=3"},
     {"Source Mode=Green Screen", "Size=0=70;7=120", "Angle=0=-30;7=40", "Key Color=#17B229",
      "Global Posterize=3"},
     "-4",
     0,
     false},
    {"kdenlive_project", pwio::DemoKind::AlphaChannel, kProjectSets, kProjectProperties, "-4", 0, true},
    // Starting at frame 4 the first frame the filter fetches is frame 3, from a producer
    // it has just opened.
    {"kdenlive_project_from_frame_4", pwio::DemoKind::AlphaChannel, kProjectSets, kProjectProperties, "-4", 4,
     true},
};

// Works character by character, so the ampersands it writes are not escaped again: A&"B" becomes
// A&amp;&quot;B&quot;. Quotes are included because the result is also placed inside double-quoted
// attributes. A '>' may stand as it is in both places.
std::string XmlEscaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '"') {
            out += "&quot;";
        } else {
            out += c;
        }
    }
    return out;
}

// A project as Kdenlive 22.12 saves a clip with an effect on the first video track: the
// clip's bin producer in the main_bin playlist, a timeline producer of the same clip, the
// track's playlist whose entry holds the filter, the track's tractor, and the timeline's
// tractor that composites the track over the black background track with qtblend (the
// audio tracks, mixers and document properties left out).
void WriteProject(const std::string& path, const std::string& clip,
                  const std::vector<std::string>& properties) {
    const std::string resource = XmlEscaped(clip);
    // The stream is closed when the function returns, so the project is complete on disk before
    // melt is started on it.
    std::ofstream xml(path);
    xml << "<?xml version='1.0' encoding='utf-8'?>\n"
           "<mlt LC_NUMERIC=\"C\" producer=\"main_bin\" version=\"7.12.0\">\n"
           " <profile frame_rate_num=\"25\" sample_aspect_num=\"1\" display_aspect_den=\"9\" "
           "colorspace=\"601\" "
           "progressive=\"1\" description=\"160x90\" display_aspect_num=\"16\" frame_rate_den=\"1\" "
           "width=\"160\" "
           "height=\"90\" sample_aspect_den=\"1\"/>\n"
           " <producer id=\"producer0\" in=\"00:00:00.000\" out=\"00:00:00.280\">\n"
           "  <property name=\"length\">8</property>\n"
           "  <property name=\"eof\">pause</property>\n"
           "  <property name=\"resource\">"
        << resource
        << "</property>\n"
           "  <property name=\"seekable\">1</property>\n"
           "  <property name=\"video_index\">0</property>\n"
           "  <property name=\"mlt_service\">avformat</property>\n"
           "  <property name=\"kdenlive:clip_type\">2</property>\n"
           "  <property name=\"kdenlive:id\">2</property>\n"
           " </producer>\n"
           " <playlist id=\"main_bin\">\n"
           "  <property name=\"kdenlive:docproperties.version\">1.04</property>\n"
           "  <property name=\"xml_retain\">1</property>\n"
           "  <entry producer=\"producer0\" in=\"00:00:00.000\" out=\"00:00:00.280\"/>\n"
           " </playlist>\n"
           " <producer id=\"black_track\" in=\"00:00:00.000\" out=\"00:20:03.320\">\n"
           "  <property name=\"length\">2147483647</property>\n"
           "  <property name=\"eof\">continue</property>\n"
           "  <property name=\"resource\">black</property>\n"
           "  <property name=\"aspect_ratio\">1</property>\n"
           "  <property name=\"mlt_service\">color</property>\n"
           "  <property name=\"mlt_image_format\">rgba</property>\n"
           " </producer>\n"
           " <producer id=\"producer1\" in=\"00:00:00.000\" out=\"00:00:00.280\">\n"
           "  <property name=\"length\">8</property>\n"
           "  <property name=\"eof\">pause</property>\n"
           "  <property name=\"resource\">"
        << resource
        << "</property>\n"
           "  <property name=\"seekable\">1</property>\n"
           "  <property name=\"audio_index\">-1</property>\n"
           "  <property name=\"video_index\">0</property>\n"
           "  <property name=\"mlt_service\">avformat-novalidate</property>\n"
           "  <property name=\"kdenlive:clip_type\">2</property>\n"
           "  <property name=\"kdenlive:id\">2</property>\n"
           "  <property name=\"set.test_audio\">1</property>\n"
           "  <property name=\"set.test_image\">0</property>\n"
           " </producer>\n"
           " <playlist id=\"playlist4\">\n"
           "  <entry producer=\"producer1\" in=\"00:00:00.000\" out=\"00:00:00.280\">\n"
           "   <property name=\"kdenlive:id\">2</property>\n"
           "   <filter id=\"filter8\">\n"
           "    <property name=\"mlt_service\">pleatwise</property>\n"
           "    <property name=\"kdenlive_id\">pleatwise</property>\n";
    for (const std::string& p : properties) {
        // Splits at the first '=' only, because keyframed values contain more of them:
        // "Size=00:00:00.000=70;00:00:00.280=120" gives the name Size and keeps the whole keyframe
        // list as its value. Every entry must contain an '='.
        const size_t eq = p.find('=');
        xml << "    <property name=\"" << XmlEscaped(p.substr(0, eq)) << "\">" << XmlEscaped(p.substr(eq + 1))
            << "</property>\n";
    }
    xml << "    <property name=\"kdenlive:collapsed\">0</property>\n"
           "   </filter>\n"
           "  </entry>\n"
           " </playlist>\n"
           " <playlist id=\"playlist5\"/>\n"
           " <tractor id=\"tractor2\" in=\"00:00:00.000\" out=\"00:00:00.280\">\n"
           "  <property name=\"kdenlive:trackheight\">74</property>\n"
           "  <property name=\"kdenlive:timeline_active\">1</property>\n"
           "  <track hide=\"audio\" producer=\"playlist4\"/>\n"
           "  <track hide=\"audio\" producer=\"playlist5\"/>\n"
           " </tractor>\n"
           " <tractor id=\"tractor4\" in=\"00:00:00.000\" out=\"00:00:00.280\">\n"
           "  <track producer=\"black_track\"/>\n"
           "  <track producer=\"tractor2\"/>\n"
           "  <transition id=\"transition2\">\n"
           "   <property name=\"a_track\">0</property>\n"
           "   <property name=\"b_track\">1</property>\n"
           "   <property name=\"compositing\">0</property>\n"
           "   <property name=\"distort\">0</property>\n"
           "   <property name=\"rotate_center\">0</property>\n"
           "   <property name=\"mlt_service\">qtblend</property>\n"
           "   <property name=\"kdenlive_id\">qtblend</property>\n"
           "   <property name=\"internal_added\">237</property>\n"
           "   <property name=\"always_active\">1</property>\n"
           "  </transition>\n"
           " </tractor>\n"
           "</mlt>\n";
}

class MeltRuns : public testing::TestWithParam<int> {};

TEST_P(MeltRuns, FramesEqualTheRenderers) {
    const MeltCase& c = kCases[GetParam()];
    // Comes before any file is written, so a machine without melt reports a skipped test and not a
    // failure.
    if (!HaveMelt()) GTEST_SKIP() << "melt is not installed";
    TempDir dir;
    frei0r_test::WriteDemoFrames(c.kind, kW, kH, kFrames, dir.File("in_%04d.png"));
    const std::string clip = dir.File("clip.mkv");
    // The PNG codec is lossless, so both renderers decode the same pixels from the clip. A lossy
    // codec could bring in differences that have nothing to do with the filter.
    RunResult r = frei0r_test::Run({"ffmpeg", "-nostdin", "-v", "error", "-framerate", "25", "-i",
                                    dir.File("in_%04d.png"), "-c:v", "png", "-y", clip});
    ASSERT_EQ(r.status, 0) << r.output;

    // The reference covers frames 0 to 7 even when melt starts later. Its files are therefore
    // numbered by clip frame, which the comparison below relies on.
    std::vector<std::string> render = {PLEATWISE_PROGRAM_PATH,
                                       "render",
                                       clip,
                                       "-o",
                                       dir.File("ref_%04d.raw"),
                                       "--frames",
                                       "0-" + std::to_string(kFrames - 1),
                                       "--fps",
                                       "25"};
    // Each control takes two arguments, the option and its value. They are passed as separate
    // strings, so the spaces in names such as "Source Mode" need no quoting.
    for (const std::string& s : c.sets) {
        render.push_back("--set");
        render.push_back(s);
    }
    r = frei0r_test::Run(render);
    ASSERT_EQ(r.status, 0) << r.output;

    const std::string profile = dir.File("profile");
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the profile before melt reads it.
    std::ofstream(profile) << "description=160x90\nframe_rate_num=25\nframe_rate_den=1\nwidth=" << kW
                           << "\nheight=" << kH
                           << "\nprogressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n"
                              "display_aspect_num=16\ndisplay_aspect_den=9\ncolorspace=601\n";
    std::vector<std::string> melt = {"melt", "-quiet"};
    if (c.project) {
        WriteProject(dir.File("project.kdenlive"), clip, c.properties);
        melt.push_back(dir.File("project.kdenlive"));
    } else {
        // The order matters to melt: a name=value argument applies to the service named before it.
        // So in and out belong to the clip, and the properties appended after "-attach pleatwise"
        // go to the filter.
        for (const std::string& a :
             {std::string("-profile"), profile, clip, std::string("in=0"),
              "out=" + std::to_string(kFrames - 1), std::string("-attach"), std::string("pleatwise")})
            melt.push_back(a);
        for (const std::string& p : c.properties) melt.push_back(p);
    }
    const std::string out = dir.File("out.rgba");
    // Asks for bare RGBA frames without audio, so the output file is nothing but pixels and can be
    // cut up by size. Both in and out are inclusive: from 3 to 7 gives five frames.
    melt.insert(melt.end(), {"-consumer", "avformat:" + out, "f=rawvideo", "pix_fmt=rgba", "an=1",
                             "real_time=" + std::string(c.realTime), "in=" + std::to_string(c.firstFrame),
                             "out=" + std::to_string(kFrames - 1)});
    // Declared outside the call so that the linked modules are still there while melt runs.
    Repository repository;
    r = frei0r_test::RunMelt(melt, out, repository.Environment());
    ASSERT_EQ(r.status, 0) << r.output;
    // melt may exit with 0 although the filter has complained, so its output is searched for the
    // filter's message prefix as well.
    EXPECT_EQ(r.output.find("pleatwise (MLT)"), std::string::npos) << r.output;

    const std::vector<uint8_t> stream = frei0r_test::ReadFile(out);
    const size_t frameBytes = size_t(kW) * kH * 4;
    const int frames = kFrames - c.firstFrame;
    // A frame takes 160 * 90 * 4 = 57600 bytes, so a run from frame 4 must give 4 * 57600 =
    // 230400. The check is fatal because the loop steps through the stream by these offsets and
    // would otherwise read past a short one.
    ASSERT_EQ(stream.size(), frameBytes * size_t(frames));
    int worst = 0;
    for (int i = 0; i < frames; ++i) {
        char name[32];
        // The stream starts at firstFrame while the reference files start at 0: with firstFrame 3,
        // the stream's frame 0 is compared with ref_0003.raw.
        std::snprintf(name, sizeof name, "ref_%04d.raw", c.firstFrame + i);
        const std::vector<uint8_t> world = frei0r_test::ReadRawWorld(dir.File(name), kW, kH);
        ASSERT_EQ(world.size(), frameBytes) << name;
        const auto d = frei0r_test::ComparePremultiplied(stream.data() + frameBytes * size_t(i), world.data(),
                                                         size_t(kW) * kH);
        // Not fatal, so the remaining frames are still compared and the summary line gives the
        // largest difference of the whole run.
        EXPECT_EQ(d.maxDiff, 0) << c.name << " frame " << c.firstFrame + i << ": " << d.differing
                                << " pixels apart";
        worst = std::max(worst, d.maxDiff);
    }
    std::printf("%s: %d frames of %dx%d from frame %d, largest difference %d\n", c.name, frames, kW, kH,
                c.firstFrame, worst);
}

// Range leaves out its end, so the indices run from 0 to the last entry of kCases, and a case
// added to the table is picked up without a change here.
INSTANTIATE_TEST_SUITE_P(Melt, MeltRuns, testing::Range(0, int(std::size(kCases))),
                         [](const testing::TestParamInfo<int>& info) { return kCases[info.param].name; });

}  // namespace
