// "-": the input layer as a stream on standard input (any container ffmpeg reads, such as
// NUT with raw RGBA). ffmpeg decodes it into PAM frames, which are kept in an unlinked
// temporary file: a held-back layer time reaches back to earlier frames, and the renderer
// knows how many frames there are, so the whole stream is read before the first frame
// renders.
#include "io/video.h"

#if defined(_WIN32)

namespace pwio {

std::unique_ptr<FrameSource> OpenStreamSource(double, long long, std::string& error) {
    error = "the Windows build of pleatwise reads no stream (use a demo: input)";
    return nullptr;
}

}  // namespace pwio

#else

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/subprocess.h"

namespace pwio {
namespace {

constexpr int kMaxSide = 16384;
constexpr long long kMaxFrames = 100000000;

// One PAM header ("P7", WIDTH, HEIGHT, DEPTH, MAXVAL, TUPLTYPE lines, "ENDHDR"). False at
// the end of the stream before any byte of a header (clean is then true) or on a header
// this reader does not take.
bool ReadPamHeader(ChildProcess& decoder, int& width, int& height, bool& clean, std::string& error) {
    std::string header;
    clean = false;
    char c = 0;
    while (header.size() < 512) {
        if (!decoder.ReadExactly(&c, 1)) {
            clean = header.empty();
            error = "the input stream ended inside a frame header";
            return false;
        }
        header += c;
        if (header.size() >= 7 && header.compare(header.size() - 7, 7, "ENDHDR\n") == 0) break;
    }
    width = height = 0;
    int depth = 0, maxval = 0;
    size_t at = 0;
    while (at < header.size()) {
        const size_t end = header.find('\n', at);
        const std::string line = header.substr(at, end - at);
        at = end == std::string::npos ? header.size() : end + 1;
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        int v = 0;
        std::from_chars(line.data() + space + 1, line.data() + line.size(), v);
        const std::string key = line.substr(0, space);
        if (key == "WIDTH") width = v;
        if (key == "HEIGHT") height = v;
        if (key == "DEPTH") depth = v;
        if (key == "MAXVAL") maxval = v;
    }
    if (header.compare(0, 3, "P7\n") != 0 || depth != 4 || maxval != 255 || width < 1 || height < 1 ||
        width > kMaxSide || height > kMaxSide) {
        error = "the decoded input stream is not 8-bit RGBA frames of at most 16384x16384";
        return false;
    }
    return true;
}

class StreamSource final : public FrameSource {
public:
    StreamSource(int fd, int width, int height, int count)
        : fd_(fd), width_(width), height_(height), count_(count) {}
    ~StreamSource() override { close(fd_); }

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    int FrameCount() const override { return count_; }

    bool Frame(int index, Image& out, std::string& error) override {
        SourceFrame frame;
        if (!Read(index, frame, error)) return false;
        out.width = width_;
        out.height = height_;
        out.rgba.resize(frame.rgba8.size());
        for (size_t i = 0; i < frame.rgba8.size(); ++i) out.rgba[i] = float(frame.rgba8[i]) / 255.0f;
        return true;
    }

    // The decoded bytes as kept: converting them is left to whoever renders the frame.
    bool Read(int index, SourceFrame& out, std::string& error) override {
        if (index < 0) index = 0;
        if (index >= count_) index = count_ - 1;
        const size_t bytes = size_t(width_) * size_t(height_) * 4u;
        out.decoded.reset();
        out.rgba8.resize(bytes);
        out.image = Image();
        size_t done = 0;
        while (done < bytes) {
            const ssize_t n =
                pread(fd_, out.rgba8.data() + done, bytes - done, off_t(index) * off_t(bytes) + off_t(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error = "cannot read frame " + std::to_string(index) + " of the input stream back: " +
                        (n < 0 ? std::strerror(errno) : "the temporary file is short");
                return false;
            }
            done += size_t(n);
        }
        out.width = width_;
        out.height = height_;
        return true;
    }

private:
    int fd_;
    int width_;
    int height_;
    int count_;
};

// An unlinked file in TMPDIR (or /tmp): nothing is left behind however the program ends.
int TemporaryFile(std::string& error) {
    const char* dir = std::getenv("TMPDIR");
    std::string path =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/pleatwise-stream-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0) {
        error = "cannot keep the input stream: cannot create a file in " + path.substr(0, path.rfind('/')) +
                ": " + std::strerror(errno);
        return -1;
    }
    unlink(path.c_str());
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
}

bool WriteAll(int fd, const unsigned char* p, size_t size) {
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

std::string FpsText(double fps) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", fps);
    return text;
}

}  // namespace

std::unique_ptr<FrameSource> OpenStreamSource(double fps, long long framesNeeded, std::string& error) {
    if (!(fps <= 1000.0)) {
        error = "cannot read the input stream: frame rate out of range";
        return nullptr;
    }
    // -xerror: a damaged or cut-off frame ends the decoding with an error instead of being
    // dropped.
    std::vector<std::string> args = {"ffmpeg", "-nostdin", "-v",   "error", "-xerror",
                                     "-i",     "pipe:0",   "-map", "0:v:0"};
    if (fps > 0.0) args.insert(args.end(), {"-vf", "fps=" + FpsText(fps)});
    args.insert(args.end(), {"-fps_mode", "passthrough", "-f", "image2pipe", "-c:v", "pam", "-pix_fmt",
                             "rgba", "pipe:1"});
    ChildProcess decoder;
    if (!decoder.Start(args, ChildProcess::Pipe::StdoutFromOwnStdin, error)) {
        error = "cannot read the input stream: " + error;
        return nullptr;
    }
    const int fd = TemporaryFile(error);
    if (fd < 0) return nullptr;
    auto fail = [&](const std::string& why) -> std::unique_ptr<FrameSource> {
        decoder.Kill();
        close(fd);
        error = why;
        return nullptr;
    };
    int width = 0, height = 0;
    long long count = 0;
    std::vector<unsigned char> frame;
    bool enough = false;
    while (!enough) {
        int w = 0, h = 0;
        bool clean = false;
        std::string why;
        if (!ReadPamHeader(decoder, w, h, clean, why)) {
            if (clean) break;
            return fail(why + " (frame " + std::to_string(count) + ")");
        }
        if (count == 0) {
            width = w;
            height = h;
            frame.resize(size_t(w) * size_t(h) * 4u);
        } else if (w != width || h != height) {
            return fail("input frame " + std::to_string(count) + " is " + std::to_string(w) + "x" +
                        std::to_string(h) + ", the stream began at " + std::to_string(width) + "x" +
                        std::to_string(height));
        }
        if (!decoder.ReadExactly(frame.data(), frame.size()))
            return fail("the input stream ended inside frame " + std::to_string(count));
        if (!WriteAll(fd, frame.data(), frame.size()))
            return fail("cannot keep the input stream in a temporary file: " +
                        std::string(std::strerror(errno)));
        if (++count > kMaxFrames) return fail("the input stream has too many frames");
        enough = framesNeeded > 0 && count >= framesNeeded;
    }
    // What comes after the frames needed is not read: the writer upstream sees the pipe
    // close, as with head.
    if (enough) decoder.Kill();
    const bool decoded = enough || decoder.Wait();
    if (!decoded || count == 0) {
        std::string why = decoder.LastErrorLine();
        // "[rawvideo @ 0x5581...] Invalid buffer size": the decoder's address says nothing.
        if (why.compare(0, 1, "[") == 0 && why.find("] ") != std::string::npos)
            why = why.substr(why.find("] ") + 2);
        if (why.empty()) why = count == 0 ? "it holds no video frames" : "ffmpeg failed";
        const std::string where = count == 0 ? std::string() : " after frame " + std::to_string(count - 1);
        return fail("cannot decode the input stream" + where + ": " + why);
    }
    return std::make_unique<StreamSource>(fd, width, height, int(count));
}

}  // namespace pwio

#endif
