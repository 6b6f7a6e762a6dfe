// OpenFrameSink: PNG frames, raw world dumps, or a video, chosen by the name's extension.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/atomic_file.h"
#include "io/frame_io.h"
#include "io/frame_pattern.h"
#include "io/image_files.h"
#include "io/video.h"

namespace pwio {
namespace {

// The limit for each side separately, tested before any name is parsed or file made.
constexpr int kMaxSide = 32768;

// A dot before the last slash belongs to a folder, so "out.d/frame" has no extension, while
// "a/B.PNG" gives ".png". The cast to unsigned char matters because tolower is undefined for
// negative char values.
std::string LowerExtension(const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string ext = name.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string DepthName(int depth) {
    return std::to_string(depth) + "-bit";
}

// Frames of one output share its size and depth; a mismatch is a caller's mistake that
// would otherwise write a file nobody can read back as a sequence.
bool MatchesOutput(const WorldView& world, int width, int height, int depth, const std::string& path,
                   std::string& error) {
    // A null data pointer is refused here as well, so the writers that run after this check can
    // read rows without testing it again.
    if (!world.data || world.width != width || world.height != height || world.depth != depth) {
        error = "cannot write \"" + path + "\": the frame is " + std::to_string(world.width) + "x" +
                std::to_string(world.height) + " " + DepthName(world.depth) + ", the output was opened for " +
                std::to_string(width) + "x" + std::to_string(height) + " " + DepthName(depth);
        return false;
    }
    return true;
}

// Write settles the name and checks the frame, then leaves the file format to WriteFile. The
// fields are set once by the constructor and only read afterwards, which is what lets the Encode
// overrides below run on several threads without a lock.
class FileSequenceSink : public FrameSink {
public:
    FileSequenceSink(FramePattern pattern, int width, int height, int depth)
        : pattern_(std::move(pattern)), width_(width), height_(height), depth_(depth) {}

    bool Write(int frameIndex, const WorldView& world, std::string& error) override {
        const std::string path = FormatFramePattern(pattern_, frameIndex);
        if (!MatchesOutput(world, width_, height_, depth_, path, error)) return false;
        return WriteFile(path, world, error);
    }
    // Each frame is its own file, complete once written, so nothing is left to close.
    bool Finish(std::string&) override { return true; }

protected:
    virtual bool WriteFile(const std::string& path, const WorldView& world, std::string& error) = 0;

    FramePattern pattern_;
    int width_;
    int height_;
    int depth_;
};

// Encode and WriteEncoded together do what Write does alone; both ways go through WorldToImage,
// because PNG holds straight colour while a world is premultiplied.
class PngSink final : public FileSequenceSink {
public:
    using FileSequenceSink::FileSequenceSink;

    // The whole PNG, compressed in memory; only writing the file is left.
    bool Encode(int frameIndex, const WorldView& world, EncodedFrame& out,
                std::string& error) const override {
        const std::string path = FormatFramePattern(pattern_, frameIndex);
        if (!MatchesOutput(world, width_, height_, depth_, path, error)) return false;
        // PNG has no float samples, so worlds of depth 16 and 32 both become 16-bit files, and
        // only depth 8 stays at 8.
        if (!EncodePng(path, WorldToImage(world), world.depth == 8 ? 8 : 16, out.bytes, error)) return false;
        out.ready = true;
        return true;
    }
    bool WriteEncoded(int frameIndex, const WorldView& world, const EncodedFrame& encoded,
                      std::string& error) override {
        if (!encoded.ready) return Write(frameIndex, world, error);
        // The world is not checked again, since ready is set only after Encode has matched it
        // against the output. The name is formatted anew from the same pattern and index, so it
        // comes out the same.
        return WriteFileBytes(FormatFramePattern(pattern_, frameIndex), encoded.bytes, error);
    }

private:
    bool WriteFile(const std::string& path, const WorldView& world, std::string& error) override {
        return WritePngFile(path, WorldToImage(world), world.depth == 8 ? 8 : 16, error);
    }
};

// Stores the world's own samples, still premultiplied and in ARGB order, after one line of text
// giving width, height and depth. Unlike PngSink, nothing is converted, so 32-bit floats keep
// their exact values.
class RawSink final : public FileSequenceSink {
public:
    using FileSequenceSink::FileSequenceSink;

    // The whole file, written under a temporary name: a frame is megabytes, so several
    // frames' files are written at once on the threads that rendered them, and only putting
    // each in place is left for the writer, in order.
    bool Encode(int frameIndex, const WorldView& world, EncodedFrame& out,
                std::string& error) const override {
        const std::string path = FormatFramePattern(pattern_, frameIndex);
        if (!MatchesOutput(world, width_, height_, depth_, path, error)) return false;
        auto file = std::make_shared<AtomicFile>();
        // The stream is closed before the file is handed over, so WriteEncoded has only Commit
        // left to call. On any failure out is left as it was.
        if (!WriteRaw(*file, path, world, error) || !file->CloseStream(error)) return false;
        out.file = std::move(file);
        out.ready = true;
        return true;
    }
    bool WriteEncoded(int frameIndex, const WorldView& world, const EncodedFrame& encoded,
                      std::string& error) override {
        if (!encoded.ready || !encoded.file) return Write(frameIndex, world, error);
        // The const on encoded covers the shared pointer, not the file it points to, so Commit may
        // still change the file.
        return encoded.file->Commit(error);
    }

private:
    // The one-thread path: create, write and put in place in a single call, with Commit reached
    // only if every row was written.
    bool WriteFile(const std::string& path, const WorldView& world, std::string& error) override {
        AtomicFile file;
        return WriteRaw(file, path, world, error) && file.Commit(error);
    }

    // Creates file for path and writes the header and every row into it, left open.
    static bool WriteRaw(AtomicFile& file, const std::string& path, const WorldView& world,
                         std::string& error) {
        // Rows are written packed, without the padding a world may carry: at depth 16 a row 1920
        // wide is 1920 * 4 * 2 = 15360 bytes, whatever rowbytes says.
        const size_t channelBytes = static_cast<size_t>(world.depth / 8);
        const size_t rowBytes = static_cast<size_t>(world.width) * 4u * channelBytes;
        if (!file.Create(path, error)) return false;
        // Rows are a few kilobytes: through a buffer of a megabyte, a frame is a few writes
        // rather than one for each row.
        std::setvbuf(file.Stream(), nullptr, _IOFBF, size_t(1) << 20);
        const std::string header = "PLEATWISE-RAW " + std::to_string(world.width) + " " +
                                   std::to_string(world.height) + " " + std::to_string(world.depth) + "\n";
        bool ok = std::fwrite(header.data(), 1, header.size(), file.Stream()) == header.size();
        // Scratch space for one row, needed only where samples must be swapped; it stays empty on
        // a little-endian host.
        std::vector<unsigned char> row(std::endian::native == std::endian::big ? rowBytes : 0);
        const auto* base = static_cast<const unsigned char*>(world.data);
        for (int y = 0; ok && y < world.height; ++y) {
            // The offset is worked out in ptrdiff_t, since an int product of row and stride could
            // overflow for a large world.
            const unsigned char* pixels =
                base + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(world.rowbytes);
            // Samples in the file are little-endian on every host. A big-endian host reverses the
            // bytes of each 2 or 4 byte channel in a copy, which leaves the caller's world
            // untouched; single bytes need no swap.
            if constexpr (std::endian::native == std::endian::big) {
                std::memcpy(row.data(), pixels, rowBytes);
                for (size_t i = 0; channelBytes > 1 && i < rowBytes; i += channelBytes)
                    std::reverse(row.begin() + static_cast<ptrdiff_t>(i),
                                 row.begin() + static_cast<ptrdiff_t>(i + channelBytes));
                pixels = row.data();
            }
            ok = std::fwrite(pixels, 1, rowBytes, file.Stream()) == rowBytes;
        }
        if (!ok) {
            error = FileError("cannot write", path, errno);
            return false;
        }
        return true;
    }
};

}  // namespace

// Rejects a bad size or depth first, then picks the sink from the name. The stream name "-" is
// handled before parsing because it has no extension to judge by.
std::unique_ptr<FrameSink> OpenFrameSink(const std::string& output, int width, int height, int depth,
                                         double fps, std::string& error) {
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        error = "cannot write \"" + output + "\": bad frame size " + std::to_string(width) + "x" +
                std::to_string(height);
        return nullptr;
    }
    if (depth != 8 && depth != 16 && depth != 32) {
        error = "cannot write \"" + output + "\": bad depth " + std::to_string(depth) + " (use 8, 16 or 32)";
        return nullptr;
    }
    if (output == "-") return OpenVideoSink(output, ".nut", width, height, depth, fps, error);
    FramePattern pattern;
    if (!ParseFramePattern(output, pattern, error)) return nullptr;
    // With a number in the pattern, only the text after it counts: "shot_%04d.png" is judged by
    // ".png", while "shot.png%d" has no extension and is refused further down.
    const std::string ext = LowerExtension(pattern.hasNumber ? pattern.suffix : pattern.prefix);
    if (IsVideoExtension(ext)) {
        if (pattern.hasNumber) {
            error = "cannot write \"" + output + "\": a video is one file, so its name takes no frame number";
            return nullptr;
        }
        // Formatting still matters without a number, because it yields the name with its doubled
        // percent signs collapsed: "50%%.mp4" is written as "50%.mp4".
        return OpenVideoSink(FormatFramePattern(pattern, 0), ext, width, height, depth, fps, error);
    }
    if (ext != ".png" && ext != ".raw") {
        error = "cannot write \"" + output +
                "\": unknown output type (use .png or .raw frames, a .mp4, .mov, .mkv, .webm, .nut or .gif "
                "video, or - for a stream)";
        return nullptr;
    }
    // Find an unwritable folder now rather than after the first frame has rendered.
    if (!CheckCanCreate(FormatFramePattern(pattern, 0), error)) return nullptr;
    // The pattern is moved only here, after its last use in the folder check above.
    if (ext == ".raw") return std::make_unique<RawSink>(std::move(pattern), width, height, depth);
    return std::make_unique<PngSink>(std::move(pattern), width, height, depth);
}

}  // namespace pwio
