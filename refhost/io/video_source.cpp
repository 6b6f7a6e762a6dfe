#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "io/subprocess.h"
#include "io/video.h"

namespace pwio {
namespace {

// "file:" keeps ffmpeg from reading a name as a protocol ("pipe:", "http:", "concat:").
std::string FileUrl(const std::string& path) {
    return "file:" + path;
}

std::string FpsText(double fps) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", fps);
    return text;
}

std::vector<std::string> DecoderArgs(const std::string& path, double fps, bool countOnly) {
    std::vector<std::string> args = {"ffmpeg", "-nostdin",    "-v",   "error", "-noautorotate",
                                     "-i",     FileUrl(path), "-map", "0:v:0"};
    std::string filter = fps > 0.0 ? "fps=" + FpsText(fps) : std::string();
    // Counting frames needs only one byte per frame.
    if (countOnly) filter += filter.empty() ? "scale=1:1" : ",scale=1:1";
    if (!filter.empty()) {
        args.push_back("-vf");
        args.push_back(filter);
    }
    const char* tail[] = {"-fps_mode", "passthrough", "-pix_fmt", countOnly ? "gray" : "rgba",
                          "-f",        "rawvideo",    "pipe:1"};
    args.insert(args.end(), std::begin(tail), std::end(tail));
    return args;
}

bool ParseSize(const std::string& text, int& width, int& height) {
    const char* p = text.data();
    const char* end = text.data() + text.size();
    auto r = std::from_chars(p, end, width);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != 'x') return false;
    r = std::from_chars(r.ptr + 1, end, height);
    return r.ec == std::errc() && width > 0 && height > 0 && width <= 16384 && height <= 16384;
}

constexpr int kMaxFrames = 100000000;

// The container's duration ("2.000000") in frames at fps, for a progress display; 0 when
// it declares none ("N/A").
int EstimatedFrames(const std::string& durationText, double fps) {
    double seconds = 0.0;
    const char* p = durationText.data();
    auto r = std::from_chars(p, p + durationText.size(), seconds);
    if (r.ec != std::errc() || !(seconds > 0.0) || !(fps > 0.0)) return 0;
    const double frames = std::ceil(seconds * fps - 1e-6);
    return frames >= 1.0 && frames <= double(kMaxFrames) ? int(frames) : 0;
}

class VideoSource final : public FrameSource {
public:
    // decoder is a decoder of this video already started, frame its first picture.
    VideoSource(std::string name, std::string path, double fps, int width, int height, int estimate,
                std::unique_ptr<ChildProcess> decoder, std::vector<unsigned char> frame)
        : name_(std::move(name)),
          path_(std::move(path)),
          fps_(fps),
          width_(width),
          height_(height),
          estimate_(estimate),
          decoder_(std::move(decoder)),
          current_(0),
          frame_(std::move(frame)) {}

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    int FrameCount() const override {
        if (count_ == kCountUnknown) count_ = CountFrames();
        return count_;
    }
    int KnownFrameCount() const override { return count_; }
    int EstimatedFrameCount() const override { return count_ > 0 ? count_ : estimate_; }
    bool ReadsInOrder() const override { return true; }

    bool Frame(int index, Image& out, std::string& error) override {
        if (!Seek(index, error)) return false;
        out.width = width_;
        out.height = height_;
        out.rgba.resize(frame_.size());
        for (size_t i = 0; i < frame_.size(); ++i) out.rgba[i] = static_cast<float>(frame_[i]) / 255.0f;
        return true;
    }

    // The decoder's bytes as they are: converting them is left to whoever renders the frame.
    bool Read(int index, SourceFrame& out, std::string& error) override {
        if (!Seek(index, error)) return false;
        out.width = width_;
        out.height = height_;
        out.decoded.reset();
        out.rgba8 = frame_;
        out.image = Image();
        return true;
    }

private:
    size_t FrameBytes() const { return static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4u; }

    // Makes frame_ hold picture index, clamped into the clip; past the end of the stream the
    // last picture stands for the rest, and the count is known from then on.
    bool Seek(int index, std::string& error) {
        if (index < 0) index = 0;
        if (count_ > 0 && index >= count_) index = count_ - 1;
        if (index == current_ && !frame_.empty()) return true;
        if (index >= failedAt_) {
            // Decoding it again would only fail again, after decoding all that comes before.
            error = failure_;
            return false;
        }
        if (index < current_ || !decoder_) {
            if (!Restart(error)) return false;
        }
        while (current_ < index) {
            // Into a spare buffer, so that a read cut short leaves the last picture whole.
            next_.resize(FrameBytes());
            if (!decoder_->ReadExactly(next_.data(), next_.size())) {
                const bool clean = decoder_->Wait();
                std::string why = decoder_->LastErrorLine();
                decoder_.reset();
                if (clean && current_ >= 0) {
                    count_ = current_ + 1;
                    break;
                }
                failedAt_ = current_ + 1;
                failure_ = "cannot decode \"" + name_ + "\"" + (why.empty() ? std::string() : ": " + why);
                current_ = -1;
                frame_.clear();
                error = failure_;
                return false;
            }
            frame_.swap(next_);
            if (++current_ >= kMaxFrames) {
                decoder_.reset();
                current_ = -1;
                frame_.clear();
                error = "cannot read \"" + name_ + "\": too many frames";
                return false;
            }
        }
        return true;
    }

    bool Restart(std::string& error) {
        decoder_ = std::make_unique<ChildProcess>();
        current_ = -1;
        if (!decoder_->Start(DecoderArgs(path_, fps_, false), ChildProcess::Pipe::Stdout, error)) {
            decoder_.reset();
            error = "cannot read video \"" + name_ + "\": " + error;
            return false;
        }
        return true;
    }

    // A decoder that gives one byte a frame: the count alone, for callers that need it
    // before reading to the end.
    int CountFrames() const {
        ChildProcess counter;
        std::string error;
        if (!counter.Start(DecoderArgs(path_, fps_, true), ChildProcess::Pipe::Stdout, error)) return 1;
        const size_t frames = counter.ReadAll().size();
        counter.Wait();
        return static_cast<int>(std::clamp<size_t>(frames, 1, kMaxFrames));
    }

    std::string name_;  // as the user gave it, for messages
    std::string path_;  // for the decoders
    double fps_;
    int width_;
    int height_;
    int estimate_;
    mutable int count_ = kCountUnknown;
    std::unique_ptr<ChildProcess> decoder_;
    int current_;  // index of the picture in frame_, -1 before the first
    std::vector<unsigned char> frame_;
    std::vector<unsigned char> next_;
    int failedAt_ = kMaxFrames;  // the first picture the decoder failed to give
    std::string failure_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenVideoSource(const std::string& path, double fps, std::string& error) {
#if PLEATWISE_HAVE_LIBAV
    if (LibavVideoAvailable()) return OpenLibavVideoSource(path, fps, error);
#endif
    return OpenProgramVideoSource(path, fps, error);
}

std::unique_ptr<FrameSource> OpenProgramVideoSource(const std::string& path, double fps, std::string& error) {
    if (!(fps <= 1000.0)) {
        error = "cannot read video \"" + path + "\": frame rate out of range";
        return nullptr;
    }
    // The size and the first picture are asked for at once, since each helper spends much
    // of its time starting. The frame count is learnt at the end of the stream, so that
    // rendering need not wait for the clip to be decoded once just to count it.
    ChildProcess probe;
    if (!probe.Start({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=width,height:format=duration", "-of", "csv=p=0:s=x", FileUrl(path)},
                     ChildProcess::Pipe::Stdout, error)) {
        error = "cannot read video \"" + path + "\": " + error;
        return nullptr;
    }
    auto decoder = std::make_unique<ChildProcess>();
    if (!decoder->Start(DecoderArgs(path, fps, false), ChildProcess::Pipe::Stdout, error)) {
        error = "cannot read video \"" + path + "\": " + error;
        return nullptr;
    }
    const std::string probed = probe.ReadAll();
    const bool probedOk = probe.Wait();
    const size_t newline = probed.find('\n');
    int width = 0, height = 0;
    if (!probedOk || !ParseSize(probed.substr(0, newline), width, height)) {
        const std::string why = probe.LastErrorLine();
        error = "cannot read \"" + path + "\": " + (why.empty() ? "no video stream found" : why);
        return nullptr;
    }
    std::vector<unsigned char> first(static_cast<size_t>(width) * static_cast<size_t>(height) * 4u);
    if (!decoder->ReadExactly(first.data(), first.size())) {
        decoder->Wait();
        const std::string why = decoder->LastErrorLine();
        error = "cannot decode \"" + path + "\": " + (why.empty() ? "no frames" : why);
        return nullptr;
    }
    // Decoders started later (to count, or to go back) find the file whatever the working
    // folder is by then.
    std::error_code absoluteError;
    const std::filesystem::path absolute = std::filesystem::absolute(path, absoluteError);
    return std::make_unique<VideoSource>(
        path, absoluteError ? path : absolute.string(), fps, width, height,
        EstimatedFrames(newline == std::string::npos ? std::string() : probed.substr(newline + 1), fps),
        std::move(decoder), std::move(first));
}

}  // namespace pwio
