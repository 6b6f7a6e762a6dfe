// The reference host and bundles: reading Info.plist, finding the executable and the PiPL
// resource file, and opening and running the built bundle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "bundle.h"
#include "host.h"
#include "shared/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The body goes in unescaped, so a case can pass entities, nested values or deliberately unclosed
// tags and have them reach the parser as written.
std::string Plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + body +
           "</dict>\n</plist>\n";
}

TEST(InfoPlistReader, TakesTheTopLevelStringsOnly) {
    struct Case {
        const char* name;
        // In the entities case &#65; and &#x42; are the decimal and hexadecimal codes of A and B,
        // so the value reads <AB> followed by a double and a single quote. Keys are decoded as
        // well: A&amp;B is looked up as A&B.
        std::string text;
        bool ok;
        std::map<std::string, std::string> want;
    } cases[] = {
        {"strings",
         Plist("<key>A</key><string>x</string>\n<key>B</key>\n  <string>y z</string>"),
         true,
         {{"A", "x"}, {"B", "y z"}}},
        {"entities",
         Plist("<key>A&amp;B</key><string>&lt;&#65;&#x42;&gt;&quot;&apos;</string>"),
         true,
         {{"A&B", "<AB>\"'"}}},
        {"other types are left out",
         Plist("<key>N</key><integer>3</integer><key>T</key><true/><key>S</key><string>s</string>"),
         true,
         {{"S", "s"}}},
        {"nested keys are not top-level",
         Plist("<key>D</key><dict><key>Inner</key><string>i</string></dict><key>S</key><string>s</string>"),
         true,
         {{"S", "s"}}},
        {"empty string", Plist("<key>E</key><string></string>"), true, {{"E", ""}}},
        {"binary", "bplist00\x01\x02", false, {}},
        {"no dict", "<plist version=\"1.0\"><array/></plist>", false, {}},
        {"unclosed key", Plist("<key>A"), false, {}},
        {"unclosed string", Plist("<key>A</key><string>x"), false, {}},
        {"unknown entity", Plist("<key>A</key><string>&nbsp;</string>"), false, {}},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> got;
        std::string error;
        EXPECT_EQ(refhost::ParseInfoPlist(c.text, got, error), c.ok) << c.name << ": " << error;
        if (c.ok) {
            // The map is compared only after success; what a refused text leaves in it is not
            // specified here.
            EXPECT_EQ(got, c.want) << c.name;
        } else {
            EXPECT_FALSE(error.empty()) << c.name;
        }
    }
}

// A bundle folder of a test's own, with the given Info.plist body and these files.
class TestBundle {
public:
    explicit TestBundle(const std::string& plistBody) : dir_("pleatwise-bundle") {
        path_ = dir_.path() / "Test.plugin";
        fs::create_directories(path_ / "Contents" / "MacOS");
        fs::create_directories(path_ / "Contents" / "Resources");
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before a test reads it.
        std::ofstream(path_ / "Contents" / "Info.plist") << Plist(plistBody);
    }
    // A copy would be a second object standing for the same folder on disk.
    TestBundle(const TestBundle&) = delete;
    TestBundle& operator=(const TestBundle&) = delete;
    const fs::path& path() const { return path_; }

private:
    test_support::TempDir dir_;
    fs::path path_;
};

TEST(BundleFiles, ExecutableAndResourceFileAreNamedByInfoPlist) {
    // The executable's name differs from the folder's, Test.plugin, so paths built from the folder
    // name instead of Info.plist would fail the checks below.
    TestBundle bundle(
        "<key>CFBundleExecutable</key><string>Fold</string>"
        "<key>CFBundleIdentifier</key><string>com.pleatwise.tests.Fold</string>");
    EXPECT_TRUE(refhost::IsBundle(bundle.path().string()));
    // Neither a file inside the bundle nor the folder around it may pass for a bundle.
    EXPECT_FALSE(refhost::IsBundle((bundle.path() / "Contents" / "Info.plist").string()));
    EXPECT_FALSE(refhost::IsBundle(bundle.path().parent_path().string()));
    refhost::BundleFiles files;
    std::string error;
    // The trailing slash is deliberate: bundlePath must come back without it.
    ASSERT_TRUE(refhost::ReadBundle(bundle.path().string() + "/", files, error)) << error;
    EXPECT_EQ(files.bundlePath, bundle.path().string());
    EXPECT_EQ(files.executablePath, (bundle.path() / "Contents" / "MacOS" / "Fold").string());
    // The resource file has no key of its own here; its name follows the executable's, so Fold
    // leads to Fold.rsrc.
    EXPECT_EQ(files.resourceFilePath, (bundle.path() / "Contents" / "Resources" / "Fold.rsrc").string());
    EXPECT_EQ(files.identifier, "com.pleatwise.tests.Fold");

    // Foundation takes absolute paths only, so a relative one is made absolute.
    const fs::path before = fs::current_path();
    fs::current_path(bundle.path().parent_path());
    // The result is kept in a variable so that the working directory, which is shared by the whole
    // process, is restored before any ASSERT can leave the test.
    const bool relativeOk = refhost::ReadBundle("./Test.plugin", files, error);
    fs::current_path(before);
    ASSERT_TRUE(relativeOk) << error;
    EXPECT_EQ(files.bundlePath, bundle.path().string());
    EXPECT_EQ(files.executablePath, (bundle.path() / "Contents" / "MacOS" / "Fold").string());
}

TEST(BundleFiles, InfoPlistWithoutWhatTheHostNeedsIsRefused) {
    struct Case {
        const char* name;
        const char* body;
        // Text that the error has to contain. It is the key at fault, so that the message tells
        // the user what to correct in Info.plist. The value ../A is refused under the same key as
        // a missing executable, since it would lead out of the MacOS folder.
        const char* says;
    } cases[] = {
        {"no executable", "<key>CFBundleIdentifier</key><string>com.pleatwise.tests.A</string>",
         "CFBundleExecutable"},
        {"executable with a folder",
         "<key>CFBundleExecutable</key><string>../A</string><key>CFBundleIdentifier</key><string>x.y.A</"
         "string>",
         "CFBundleExecutable"},
        {"no identifier", "<key>CFBundleExecutable</key><string>A</string>", "CFBundleIdentifier"},
    };
    for (const Case& c : cases) {
        TestBundle bundle(c.body);
        refhost::BundleFiles files;
        std::string error;
        EXPECT_FALSE(refhost::ReadBundle(bundle.path().string(), files, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
}

TEST(HostWithBundles, ABundleMissingItsFilesIsNotOpened) {
    // Each with an identifier of its own: a bundle once announced stays known.
    struct Case {
        const char* name;
        const char* identifier;
        // Decides how far opening gets. Without the executable it stops at loading; with the real
        // one copied in, it goes on to the resource file, which is still absent because Resources
        // stays empty.
        bool withExecutable;
        const char* says;
    } cases[] = {
        {"no executable", "com.pleatwise.tests.NoExecutable", false, "cannot load"},
        {"no resource file", "com.pleatwise.tests.NoResourceFile", true, "Pleatwise.rsrc"},
    };
    for (const Case& c : cases) {
        // The first piece is made a std::string because a literal and the identifier, both plain
        // character pointers, cannot be joined with +.
        TestBundle bundle(std::string("<key>CFBundleExecutable</key><string>Pleatwise</string>"
                                      "<key>CFBundleIdentifier</key><string>") +
                          c.identifier + "</string>");
        if (c.withExecutable) {
            fs::copy_file(fs::path(PLEATWISE_BUNDLE_DIR) / "Contents" / "MacOS" / "Pleatwise",
                          bundle.path() / "Contents" / "MacOS" / "Pleatwise");
        }
        refhost::Host host;
        refhost::HostOptions options;
        options.modulePath = bundle.path().string();
        std::string error;
        EXPECT_FALSE(host.Open(options, error)) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
}

// Opaque orange everywhere.
refhost::LayerProvider Orange() {
    // The unnamed parameters are ignored, so every request gets the same picture. PF_Pixel lists
    // alpha first, then red, green and blue, and is the 8-bit pixel type, so this provider suits
    // only renders at depth 8.
    return [](A_long, refhost::HostWorld& world, std::string&) {
        for (int y = 0; y < world.Height(); ++y) {
            for (int x = 0; x < world.Width(); ++x)
                *world.PixelAt<PF_Pixel>(x, y) = PF_Pixel{255, 240, 150, 40};
        }
        return true;
    };
}

TEST(HostWithBundles, TheBuiltBundleOpensAndRendersWithItsPictures) {
    refhost::Host host;
    refhost::HostOptions options;
    options.modulePath = PLEATWISE_BUNDLE_DIR;
    options.threads = 4;
    std::string error;
    // Everything below needs a loaded host, so a failure here ends the test and prints the reason.
    ASSERT_TRUE(host.Load(options, error)) << error;
    EXPECT_EQ(host.Pipl().layout, refhost::PiplLayout::kMacOS);
    EXPECT_EQ(host.AboutText(),
              "Pleatwise v1.0.0\rAnimated paper-fold compositor for text, alpha, and keyed media.");
    EXPECT_EQ(host.NumParams(), 60);

    refhost::RenderRequest request;
    // Must stay 8, because both Orange and the counting loop below access pixels as PF_Pixel.
    request.depth = 8;
    request.frame = 20;
    request.width = 64;
    request.height = 36;
    request.layer = Orange();
    const refhost::RenderResult r = host.Render(request);
    ASSERT_TRUE(r.ok()) << r.error;
    // Without its pictures the macOS build draws nothing at all; with them the paper shows.
    int drawn = 0;
    for (int y = 0; y < r.output->Height(); ++y) {
        // The comparison adds 1 for each pixel that is not fully transparent and 0 for the others.
        for (int x = 0; x < r.output->Width(); ++x) drawn += r.output->PixelAt<PF_Pixel>(x, y)->alpha != 0;
    }
    // The frame has 64 * 36 = 2304 pixels and the division gives 230, so at least 231 must be
    // drawn. A loose bound proves that the paper is there without fixing its exact shape.
    EXPECT_GT(drawn, 64 * 36 / 10);
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(host.Violations().empty()) << host.Violations().front();
}

}  // namespace
