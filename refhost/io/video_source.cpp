#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "io/in_order_video.h"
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

// The container's duration ("2.000000") in frames at fps, for a progress display; 0 when
// it declares none ("N/A").
int EstimatedFrames(const std::string& durationText, double fps) {
    double seconds = 0.0;
    const char* p = durationText.data();
    auto r = std::from_chars(p, p + durationText.size(), seconds);
    if (r.ec != std::errc() || !(seconds > 0.0) || !(fps > 0.0)) return 0;
    const double frames = std::ceil(seconds * fps - 1e-6);
    return frames >= 1.0 && frames <= double(kMaxVideoFrames) ? int(frames) : 0;
}

class VideoSource final : public InOrderVideoSource {
public:
    // decoder is a decoder of this video already started, frame its first picture.
    VideoSource(std::string name, std::string path, double fps, int width, int height, int estimate,
                std::unique_ptr<ChildProcess> decoder, std::vector<unsigned char> frame)
        : InOrderVideoSource(std::move(name), std::move(path), fps, width, height, estimate),
          decoder_(std::move(decoder)),
          frame_(std::move(frame)) {}

    bool Frame(int index, Image& out, std::string& error) override {
        if (!Seek(index, error)) return false;
        ToImage(frame_, out);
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

    bool StartDecoder(std::string& error) override {
        decoder_ = std::make_unique<ChildProcess>();
        if (decoder_->Start(DecoderArgs(path_, fps_, false), ChildProcess::Pipe::Stdout, error)) return true;
        decoder_.reset();
        return false;
    }
    void StopDecoder() override { decoder_.reset(); }
    bool HasDecoder() const override { return decoder_ != nullptr; }

    Step DecodeNext(std::string& why) override {
        // Into a spare buffer, so that a read cut short leaves the last picture whole.
        next_.resize(FrameBytes());
        if (decoder_->ReadExactly(next_.data(), next_.size())) {
            frame_.swap(next_);
            return Step::kPicture;
        }
        const bool clean = decoder_->Wait();
        why = decoder_->LastErrorLine();
        return clean ? Step::kEnd : Step::kFailed;
    }
    bool HoldsPicture() const override { return !frame_.empty(); }
    void DropPicture() override { frame_.clear(); }

    // A decoder that gives one byte a frame: the count alone.
    int CountFrames() const override {
        ChildProcess counter;
        std::string error;
        if (!counter.Start(DecoderArgs(path_, fps_, true), ChildProcess::Pipe::Stdout, error)) return 1;
        const size_t frames = counter.ReadAll().size();
        counter.Wait();
        return static_cast<int>(std::clamp<size_t>(frames, 1, kMaxVideoFrames));
    }

    std::unique_ptr<ChildProcess> decoder_;
    std::vector<unsigned char> frame_;
    std::vector<unsigned char> next_;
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
