#include <charconv>
#include <cstdio>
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

class VideoSource final : public FrameSource {
public:
    // decoder, when given, is a decoder of this video already started from its first picture.
    VideoSource(std::string path, double fps, int width, int height, int count,
                std::unique_ptr<ChildProcess> decoder)
        : path_(std::move(path)),
          fps_(fps),
          width_(width),
          height_(height),
          count_(count),
          decoder_(std::move(decoder)) {
        if (decoder_) frame_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4u, 0);
    }

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    int FrameCount() const override { return count_; }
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
        out.rgba8 = frame_;
        out.image = Image();
        return true;
    }

private:
    // Makes frame_ hold picture index (clamped into the clip).
    bool Seek(int index, std::string& error) {
        if (index < 0) index = 0;
        if (index >= count_) index = count_ - 1;
        if (index != current_ || frame_.empty()) {
            if (index < current_ || !decoder_) {
                if (!Restart(error)) return false;
            }
            while (current_ < index) {
                if (!decoder_->ReadExactly(frame_.data(), frame_.size())) {
                    // The stream ended early: the last picture read stands for the rest.
                    if (current_ >= 0) break;
                    std::string why = decoder_->LastErrorLine();
                    decoder_.reset();
                    error = "cannot decode \"" + path_ + "\"" + (why.empty() ? std::string() : ": " + why);
                    return false;
                }
                ++current_;
            }
        }
        return true;
    }

    bool Restart(std::string& error) {
        decoder_ = std::make_unique<ChildProcess>();
        current_ = -1;
        frame_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4u, 0);
        if (!decoder_->Start(DecoderArgs(path_, fps_, false), ChildProcess::Pipe::Stdout, error)) {
            decoder_.reset();
            error = "cannot read video \"" + path_ + "\": " + error;
            return false;
        }
        return true;
    }

    std::string path_;
    double fps_;
    int width_;
    int height_;
    int count_;
    std::unique_ptr<ChildProcess> decoder_;
    int current_ = -1;  // index of the picture in frame_, -1 before the first
    std::vector<unsigned char> frame_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenVideoSource(const std::string& path, double fps, std::string& error) {
    if (!(fps <= 1000.0)) {
        error = "cannot read video \"" + path + "\": frame rate out of range";
        return nullptr;
    }
    // The size, the frame count and the first pictures are asked for at once: each helper
    // spends much of its time starting, and the count alone decodes the whole video.
    ChildProcess probe;
    if (!probe.Start({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                      "stream=width,height", "-of", "csv=p=0:s=x", FileUrl(path)},
                     ChildProcess::Pipe::Stdout, error)) {
        error = "cannot read video \"" + path + "\": " + error;
        return nullptr;
    }
    ChildProcess counter;
    if (!counter.Start(DecoderArgs(path, fps, true), ChildProcess::Pipe::Stdout, error)) {
        error = "cannot read video \"" + path + "\": " + error;
        return nullptr;
    }
    auto decoder = std::make_unique<ChildProcess>();
    std::string decoderError;  // the source starts another decoder when it needs one
    if (!decoder->Start(DecoderArgs(path, fps, false), ChildProcess::Pipe::Stdout, decoderError))
        decoder.reset();
    const std::string sizeText = probe.ReadAll();
    const bool probed = probe.Wait();
    int width = 0, height = 0;
    if (!probed || !ParseSize(sizeText, width, height)) {
        const std::string why = probe.LastErrorLine();
        error = "cannot read \"" + path + "\": " + (why.empty() ? "no video stream found" : why);
        return nullptr;
    }

    const size_t frames = counter.ReadAll().size();
    if (!counter.Wait() || frames == 0) {
        const std::string why = counter.LastErrorLine();
        error = "cannot decode \"" + path + "\": " + (why.empty() ? "no frames" : why);
        return nullptr;
    }
    if (frames > 100000000u) {
        error = "cannot read \"" + path + "\": too many frames";
        return nullptr;
    }
    return std::make_unique<VideoSource>(path, fps, width, height, static_cast<int>(frames),
                                         std::move(decoder));
}

}  // namespace pwio
