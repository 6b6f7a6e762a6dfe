/*
 * Writes frames to a video file or to standard output by piping raw RGBA into an ffmpeg child
 * process. OpenVideoSink picks a table row by extension and starts the encoder, frames are
 * converted to bytes and written in rising order, and Finish ends the stream and puts the
 * temporary file in place. Conversion changes no sink state, while writing tracks the last index
 * and the failed and finished flags. A failed write is final: the encoder is killed and the
 * temporary file abandoned.
 */
#include <cstdio>
#include <memory>
#include <vector>

#include "io/atomic_file.h"
#include "io/subprocess.h"
#include "io/video.h"

namespace pwio {
namespace {

// How one extension is written: codecArgs go after the input arguments and before the output,
// where ffmpeg reads them as output options.
struct Container {
    const char* extension;
    const char* format;  // ffmpeg muxer, given explicitly because the temporary name has no extension
    bool keepsAlpha;
    std::vector<std::string> codecArgs;
};

// The result points into a static table and stays valid for the life of the program, which lets
// VideoSink hold a reference to it. The match is exact: the extension needs its dot and lower
// case.
const Container* FindContainer(const std::string& ext) {
    // H.264 in 4:2:0 needs even sizes; the pad adds at most one black row or column.
    static const std::vector<Container> kContainers = {
        {".mp4",
         "mp4",
         false,
         {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt", "yuv420p", "-movflags", "+faststart"}},
        {".mkv", "matroska", false, {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt", "yuv420p"}},
        {".mov", "mov", true, {"-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt", "yuva444p10le"}},
        {".webm", "webm", true, {"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-b:v", "0", "-crf", "30"}},
        // Lossless, keeps alpha, and ffmpeg reads it without options: what a pipe carries.
        {".nut", "nut", true, {"-c:v", "rawvideo"}},
        {".gif",
         "gif",
         true,
         {"-vf", "split[a][b];[a]palettegen=reserve_transparent=1[p];[b][p]paletteuse=alpha_threshold=128"}},
    };
    for (const Container& c : kContainers)
        if (ext == c.extension) return &c;
    return nullptr;
}

// Six decimals keep fractional rates close: 30000/1001 becomes "29.970030".
std::string FpsText(double fps) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", fps);
    return text;
}

// Rounds to the nearest byte, so 0.5 gives 128. The negated test sends NaN to 0 along with
// negatives, and values of 1 or more give 255 without an out-of-range cast.
unsigned char Byte(float v) {
    if (!(v > 0.0f)) return 0;
    return v < 1.0f ? static_cast<unsigned char>(v * 255.0f + 0.5f) : 255;
}

// Straight RGBA bytes of a world, over black when the file keeps no alpha.
bool Convert(const WorldView& world, bool keepsAlpha, unsigned char* bytes) {
    const Image img = WorldToImage(world);
    const size_t size = static_cast<size_t>(world.width) * static_cast<size_t>(world.height) * 4u;
    // Checked before anything is written, since the loop relies on four floats for each pixel.
    if (img.rgba.size() != size) return false;
    for (size_t i = 0; i < size; i += 4) {
        const float a = img.rgba[i + 3];
        // Without an alpha channel in the file, the frame is shown over black.
        const float k = keepsAlpha ? 1.0f : a;
        // Over black, a channel is simply scaled by alpha: colour 1.0 at alpha 0.5 gives 128, and
        // the pixel is then marked opaque.
        bytes[i + 0] = Byte(img.rgba[i + 0] * k);
        bytes[i + 1] = Byte(img.rgba[i + 1] * k);
        bytes[i + 2] = Byte(img.rgba[i + 2] * k);
        bytes[i + 3] = keepsAlpha ? Byte(a) : 255;
    }
    return true;
}

// Convert's bytes for every 8-bit world alpha and colour pair.
struct ByteTable {
    // Output alpha for each input alpha; all 255 when the file keeps no alpha.
    unsigned char alpha[256];
    unsigned char colour[256][256];  // [alpha][colour]
};

// Runs Convert over a 256 x 256 picture whose row is the alpha and whose column is the colour.
// Filling the table through Convert keeps the fast path's bytes equal to the general one's, so a
// change there carries over.
std::unique_ptr<ByteTable> MakeByteTable(bool keepsAlpha) {
    std::vector<unsigned char> world(256u * 256u * 4u);
    for (size_t a = 0; a < 256; ++a) {
        for (size_t c = 0; c < 256; ++c) {
            unsigned char* p = &world[(a * 256u + c) * 4u];
            // World pixels store alpha first, then the three colours.
            p[0] = static_cast<unsigned char>(a);
            // The three colours share one value because they are converted alike; reading back the
            // first is then enough.
            p[1] = p[2] = p[3] = static_cast<unsigned char>(c);
        }
    }
    std::vector<unsigned char> bytes(world.size());
    Convert(WorldView{world.data(), 256 * 4, 256, 256, 8}, keepsAlpha, bytes.data());
    auto table = std::make_unique<ByteTable>();
    for (size_t a = 0; a < 256; ++a) {
        // Column 0 serves for the whole row, as output alpha is taken to depend on input alpha
        // alone.
        table->alpha[a] = bytes[a * 256u * 4u + 3u];
        for (size_t c = 0; c < 256; ++c) table->colour[a][c] = bytes[(a * 256u + c) * 4u];
    }
    return table;
}

// Reorders alpha-first pixels to RGBA through the table. The output is packed with no gaps between
// rows, as ffmpeg's raw video input expects.
void Convert8(const WorldView& world, const ByteTable& t, unsigned char* bytes) {
    const auto* base = static_cast<const unsigned char*>(world.data);
    for (int y = 0; y < world.height; ++y) {
        // Rows are found through rowbytes, so padding at a row's end is skipped. The product is
        // computed in ptrdiff_t so that a large frame does not overflow int.
        const unsigned char* p = base + static_cast<ptrdiff_t>(y) * static_cast<ptrdiff_t>(world.rowbytes);
        for (int x = 0; x < world.width; ++x, p += 4, bytes += 4) {
            const auto& byAlpha = t.colour[p[0]];
            bytes[0] = byAlpha[p[1]];
            bytes[1] = byAlpha[p[2]];
            bytes[2] = byAlpha[p[3]];
            bytes[3] = t.alpha[p[0]];
        }
    }
}

// Call Start once and use the sink only if it succeeds. Then pass frames with Write, or with
// Encode followed by WriteEncoded, and end with Finish; a sink destroyed before that abandons its
// file.
class VideoSink final : public FrameSink {
public:
    VideoSink(std::string path, const Container& container, int width, int height, int depth)
        : path_(std::move(path)), container_(container), width_(width), height_(height), depth_(depth) {}

    ~VideoSink() override {
        // The encoder goes first so that it no longer writes to the file being abandoned. After
        // Finish there is no child left, and Kill has nothing to signal.
        encoder_.Kill();
        file_.Abandon();
    }

    bool Start(double fps, std::string& error) {
        // The file is created to reserve its name, and our stream on it is closed because ffmpeg
        // opens it by path. That is also why -y is passed: the file already exists.
        if (!toStdout_ && (!file_.Create(path_, error) || !file_.CloseStream(error))) return false;
        // Raw video has no header, so pixel format, size and rate must all be stated before -i.
        // The -nostdin option stops ffmpeg from taking commands from stdin, which carries the
        // frames here.
        std::vector<std::string> args = {"ffmpeg",
                                         "-nostdin",
                                         "-v",
                                         "error",
                                         "-y",
                                         "-f",
                                         "rawvideo",
                                         "-pix_fmt",
                                         "rgba",
                                         "-s",
                                         std::to_string(width_) + "x" + std::to_string(height_),
                                         "-framerate",
                                         FpsText(fps),
                                         "-i",
                                         "pipe:0"};
        args.insert(args.end(), container_.codecArgs.begin(), container_.codecArgs.end());
        // The "file:" prefix keeps a path containing a colon from being read as a protocol name.
        args.insert(args.end(), {"-f", container_.format, toStdout_ ? "pipe:1" : "file:" + file_.TempPath()});
        if (!encoder_.Start(
                args, toStdout_ ? ChildProcess::Pipe::StdinToOwnStdout : ChildProcess::Pipe::Stdin, error)) {
            error = "cannot write \"" + path_ + "\": " + error;
            file_.Abandon();
            return false;
        }
        return true;
    }

    // Both steps in one call, for a caller that does not encode separately.
    bool Write(int frameIndex, const WorldView& world, std::string& error) override {
        EncodedFrame encoded;
        return Encode(frameIndex, world, encoded, error) && WriteEncoded(frameIndex, world, encoded, error);
    }

    // The RGBA bytes ffmpeg reads for the frame.
    bool Encode(int frameIndex, const WorldView& world, EncodedFrame& out,
                std::string& error) const override {
        // A mismatch here fails this frame alone: Encode is const and does not mark the sink as
        // failed.
        if (world.width != width_ || world.height != height_ || world.depth != depth_) {
            error = "cannot write \"" + path_ + "\": frame " + std::to_string(frameIndex) +
                    " does not have the size and depth the output was opened for";
            return false;
        }
        const size_t size = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4u;
        // Four bytes per pixel: 1920 x 1080 takes 8,294,400 bytes.
        out.bytes.resize(size);
        if (world.depth == 8) {
            // Through a table of every alpha and colour pair, made by the conversion below.
            static const std::unique_ptr<ByteTable> opaque = MakeByteTable(false);
            // Both tables are made at the first 8-bit frame and shared by all sinks. C++
            // initialises function statics once even if several threads arrive together.
            static const std::unique_ptr<ByteTable> keep = MakeByteTable(true);
            Convert8(world, container_.keepsAlpha ? *keep : *opaque, out.bytes.data());
        } else if (!Convert(world, container_.keepsAlpha, out.bytes.data())) {
            error = "cannot write \"" + path_ + "\": unreadable frame";
            return false;
        }
        // Set last, once the bytes are complete, because WriteEncoded relies on it.
        out.ready = true;
        return true;
    }

    bool WriteEncoded(int frameIndex, const WorldView& world, const EncodedFrame& encoded,
                      std::string& error) override {
        if (failed_ || finished_) {
            error =
                "cannot write \"" + path_ + "\": the output is already " + (failed_ ? "failed" : "finished");
            return false;
        }
        // Falls back to Write, which encodes and calls this method again with ready set, so the
        // recursion goes one level deep.
        if (!encoded.ready) return Write(frameIndex, world, error);
        // The stream has no frame markers, so a wrong byte count would shift every later frame.
        if (encoded.bytes.size() != static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4u) {
            error = "cannot write \"" + path_ + "\": frame " + std::to_string(frameIndex) +
                    " does not have the size and depth the output was opened for";
            return Fail();
        }
        // Indices must rise but may skip: after 5, 7 is accepted while 5 and 4 fail. A gap is not
        // filled; the next frame simply follows in the stream. The first frame may have any index.
        if (written_ > 0 && frameIndex <= lastIndex_) {
            error = "cannot write \"" + path_ + "\": video frames must come in order (frame " +
                    std::to_string(frameIndex) + " after " + std::to_string(lastIndex_) + ")";
            return Fail();
        }
        if (!encoder_.WriteAll(encoded.bytes.data(), encoded.bytes.size())) {
            // Waiting lets ffmpeg finish its stderr before the last line is read.
            encoder_.Wait();
            const std::string why = encoder_.LastErrorLine();
            error = "cannot write \"" + path_ + "\": ffmpeg stopped" +
                    (why.empty() ? std::string() : ": " + why) +
                    (toStdout_ ? " (the reader of the output stream has gone)" : "");
            return Fail();
        }
        ++written_;
        lastIndex_ = frameIndex;
        return true;
    }

    bool Finish(std::string& error) override {
        // A repeated call after success does nothing and succeeds again.
        if (finished_) return true;
        if (failed_) {
            error = "cannot write \"" + path_ + "\": the output failed earlier";
            return false;
        }
        if (written_ == 0) {
            error = "cannot write \"" + path_ + "\": no frames were rendered";
            return Fail();
        }
        // End of input tells ffmpeg to encode what it still holds and complete the file.
        encoder_.CloseInput();
        if (!encoder_.Wait()) {
            const std::string why = encoder_.LastErrorLine();
            error =
                "cannot write \"" + path_ + "\": ffmpeg failed" + (why.empty() ? std::string() : ": " + why);
            return Fail();
        }
        // Commit comes after a clean exit, so a half-written file does not take the final name.
        if (!toStdout_ && !file_.Commit(error)) return Fail();
        finished_ = true;
        return true;
    }

private:
    // The caller sets error first; the constant false lets it write "return Fail()". From then on,
    // writes and Finish are refused.
    bool Fail() {
        failed_ = true;
        encoder_.Kill();
        file_.Abandon();
        return false;
    }

    std::string path_;
    const Container& container_;
    int width_;
    int height_;
    int depth_;
    // Initialised from path_, so it must stay declared after it: members are initialised in
    // declaration order.
    const bool toStdout_ = path_ == "-";  // "-": the stream goes to standard output
    AtomicFile file_;
    ChildProcess encoder_;
    int written_ = 0;
    // Meaningful only once written_ is above 0.
    int lastIndex_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace

// The caller lowers the case: ".MP4" gives false.
bool IsVideoExtension(const std::string& lowerExtension) {
    return FindContainer(lowerExtension) != nullptr;
}

std::unique_ptr<FrameSink> OpenVideoSink(const std::string& path, const std::string& lowerExtension,
                                         int width, int height, int depth, double fps, std::string& error) {
    const Container* container = FindContainer(lowerExtension);
    if (!container) {
        error = "cannot write \"" + path + "\": not a video type";
        return nullptr;
    }
    // Written as a negation so that NaN is refused too; exactly 1000 is accepted.
    if (!(fps > 0.0) || fps > 1000.0) {
        error = "cannot write \"" + path + "\": a video needs a frame rate between 0 and 1000";
        return nullptr;
    }
    auto sink = std::make_unique<VideoSink>(path, *container, width, height, depth);
    // On failure the sink is destroyed here, and error already holds the reason.
    if (!sink->Start(fps, error)) return nullptr;
    return sink;
}

}  // namespace pwio
