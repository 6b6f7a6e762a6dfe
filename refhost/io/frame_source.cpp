// OpenFrameSource: picks the kind of input from its name and content.
#include <sys/stat.h>

#include <algorithm>

#include "io/demo_layers.h"
#include "io/frame_io.h"
#include "io/frame_pattern.h"
#include "io/image_files.h"
#include "io/video.h"

namespace pwio {
namespace {

// Numbered sequences are looked for from 0 up to here (covers starts at 0, 1, 1000, 1001).
constexpr int kFirstNumberScanEnd = 1001;
// Bounds the search for the end of a sequence. Together with the highest possible first number the
// sum is 10001001, so frame numbers stay well within an int.
constexpr int kMaxSequenceLength = 10000000;

// stat follows symbolic links, so a link to a regular file counts, while a folder, a pipe or a
// name that cannot be reached does not.
bool IsRegularFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Decodes nothing after opening: the index is ignored and each call copies the picture held in
// memory.
class StillSource final : public FrameSource {
public:
    explicit StillSource(Image img) : img_(std::move(img)) {}
    int Width() const override { return img_.width; }
    int Height() const override { return img_.height; }
    int FrameCount() const override { return -1; }
    bool Frame(int, Image& out, std::string&) override {
        out = img_;
        return true;
    }

private:
    Image img_;
};

// Maps index i to file number first_ + i and keeps the last picture read, so repeated requests for
// one frame read the disk once.
class SequenceSource final : public FrameSource {
public:
    SequenceSource(FramePattern pattern, int first, int count, Image firstImage)
        : pattern_(std::move(pattern)), first_(first), count_(count), cached_(std::move(firstImage)) {}

    // The cached picture can stand for the whole sequence because Frame refuses a picture of
    // another size before it reaches the cache.
    int Width() const override { return cached_.width; }
    int Height() const override { return cached_.height; }
    int FrameCount() const override { return count_; }

    bool Frame(int index, Image& out, std::string& error) override {
        // count_ is at least 1, so the range is valid. With first_ 1 and count_ 10, index 20
        // becomes 9 and reads file number 10.
        index = std::clamp(index, 0, count_ - 1);
        if (index != cachedIndex_) {
            const std::string path = FormatFramePattern(pattern_, static_cast<long long>(first_) + index);
            // Read into a separate image, so a failed read or a wrong size leaves the cached
            // picture and its index still matching.
            Image img;
            if (!ReadImageFile(path, img, error)) return false;
            if (img.width != cached_.width || img.height != cached_.height) {
                error = "cannot use \"" + path + "\": it is " + std::to_string(img.width) + "x" +
                        std::to_string(img.height) + ", the sequence's first frame is " +
                        std::to_string(cached_.width) + "x" + std::to_string(cached_.height);
                return false;
            }
            cached_ = std::move(img);
            cachedIndex_ = index;
        }
        out = cached_;
        return true;
    }

private:
    FramePattern pattern_;
    int first_;
    int count_;
    Image cached_;
    // Starts at 0 to match the first picture, which the constructor receives already decoded.
    int cachedIndex_ = 0;
};

// Keeps only the settings and draws the picture again on each call; index is passed on without
// clamping, as there is no last frame.
class DemoSource final : public FrameSource {
public:
    DemoSource(DemoKind kind, int width, int height) : kind_(kind), width_(width), height_(height) {}
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    int FrameCount() const override { return -1; }
    bool Frame(int index, Image& out, std::string&) override {
        out = MakeDemoFrame(kind_, width_, height_, index);
        return true;
    }

private:
    DemoKind kind_;
    int width_;
    int height_;
};

// The content decides, not the extension: PNG and JPEG become stills, and other files go to the
// video opener, which reports what it cannot read.
std::unique_ptr<FrameSource> OpenFile(const std::string& path, double fps, std::string& error) {
    const FileKind kind = SniffFile(path);
    if (kind == FileKind::Png || kind == FileKind::Jpeg) {
        Image img;
        if (!ReadImageFile(path, img, error)) return nullptr;
        return std::make_unique<StillSource>(std::move(img));
    }
    if (kind == FileKind::NotAFile) {
        error = "cannot open \"" + path + "\": not a file";
        return nullptr;
    }
    return OpenVideoSource(path, fps, error);
}

std::unique_ptr<FrameSource> OpenSequence(const std::string& input, std::string& error) {
    FramePattern pattern;
    if (!ParseFramePattern(input, pattern, error)) return nullptr;
    int first = -1;
    // The lowest number found wins, with the end of the scan included, so a sequence starting at
    // 1002 or above is not found.
    for (int n = 0; n <= kFirstNumberScanEnd && first < 0; ++n)
        if (IsRegularFile(FormatFramePattern(pattern, n))) first = n;
    if (first < 0) {
        error = "no frames found for \"" + input + "\" (looked for \"" + FormatFramePattern(pattern, 0) +
                "\" to \"" + FormatFramePattern(pattern, kFirstNumberScanEnd) + "\")";
        return nullptr;
    }
    int count = 1;
    // The first gap ends the sequence: files 1, 2, 3 and 5 give a count of 3, and file 5 is not
    // used.
    while (count < kMaxSequenceLength &&
           IsRegularFile(FormatFramePattern(pattern, static_cast<long long>(first) + count)))
        ++count;
    Image img;
    // The first picture is decoded at once, because it fixes the size of the sequence, and a
    // damaged one then fails at opening.
    if (!ReadImageFile(FormatFramePattern(pattern, first), img, error)) return nullptr;
    return std::make_unique<SequenceSource>(std::move(pattern), first, count, std::move(img));
}

}  // namespace

std::unique_ptr<FrameSource> OpenFrameSource(const std::string& input, double fps, std::string& error,
                                             long long framesNeeded) {
    static const std::string kDemo = "demo:";
    // Tested before the disk, so a file whose name starts with this prefix is never looked up. An
    // input shorter than the prefix simply compares unequal.
    if (input.compare(0, kDemo.size(), kDemo) == 0) {
        DemoKind kind;
        int width = 0, height = 0;
        if (!ParseDemoLayerName(input.substr(kDemo.size()), kind, width, height, error)) return nullptr;
        return std::make_unique<DemoSource>(kind, width, height);
    }
    if (input.empty()) {
        error = "no input given";
        return nullptr;
    }
    if (input == "-") return OpenStreamSource(fps, framesNeeded, error);
    // A file that exists under its own name is taken as it is, even with a % in it.
    if (SniffFile(input) != FileKind::Missing) return OpenFile(input, fps, error);
    if (input.find('%') != std::string::npos) {
        FramePattern pattern;
        if (!ParseFramePattern(input, pattern, error)) return nullptr;
        // Otherwise the percent signs were all doubled ones, and the collapsed name is tried as a
        // plain file: "50%%.png" opens "50%.png".
        if (pattern.hasNumber) return OpenSequence(input, error);
        const std::string literal = FormatFramePattern(pattern, 0);
        if (SniffFile(literal) != FileKind::Missing) return OpenFile(literal, fps, error);
        error = "cannot open \"" + literal + "\": No such file or directory";
        return nullptr;
    }
    error = "cannot open \"" + input + "\": No such file or directory";
    return nullptr;
}

}  // namespace pwio
