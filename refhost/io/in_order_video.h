// A video read in order, whichever decoder gives its pictures: which picture is held, where
// the stream ended or failed, and going back by starting the decoder again. The decoders
// (the ffmpeg program down a pipe, the libraries in this process) differ only in how they
// start, how they give the next picture and how they count.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "io/frame_io.h"

namespace pwio {

constexpr int kMaxVideoFrames = 100000000;

class InOrderVideoSource : public FrameSource {
public:
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    int FrameCount() const override {
        if (count_ == kCountUnknown) count_ = CountFrames();
        return count_;
    }
    int KnownFrameCount() const override { return count_; }
    int EstimatedFrameCount() const override { return count_ > 0 ? count_ : estimate_; }
    bool ReadsInOrder() const override { return true; }

protected:
    // The decoder is started and holds picture 0.
    InOrderVideoSource(std::string name, std::string path, double fps, int width, int height, int estimate)
        : name_(std::move(name)),
          path_(std::move(path)),
          fps_(fps),
          width_(width),
          height_(height),
          estimate_(estimate) {}

    enum class Step { kPicture, kEnd, kFailed };

    // Starts a decoder at the clip's start; on failure none is left and error says why.
    virtual bool StartDecoder(std::string& error) = 0;
    virtual void StopDecoder() = 0;
    virtual bool HasDecoder() const = 0;
    // Decodes the next picture into the held one. kEnd where the stream ended cleanly and
    // kFailed (why filled in) leave the held picture as it was.
    virtual Step DecodeNext(std::string& why) = 0;
    virtual bool HoldsPicture() const = 0;
    virtual void DropPicture() = 0;
    // A pass of its own through the file, for callers that need the count before reading
    // to the end.
    virtual int CountFrames() const = 0;

    // Makes the held picture picture index, clamped into the clip; past the end of the
    // stream the last picture stands for the rest, and the count is known from then on.
    bool Seek(int index, std::string& error) {
        if (index < 0) index = 0;
        if (count_ > 0 && index >= count_) index = count_ - 1;
        if (index == current_ && HoldsPicture()) return true;
        if (index >= failedAt_) {
            // Decoding it again would only fail again, after decoding all that comes before.
            error = failure_;
            return false;
        }
        if (index < current_ || !HasDecoder()) {
            if (!Restart(error)) return false;
        }
        while (current_ < index) {
            std::string why;
            const Step step = DecodeNext(why);
            if (step != Step::kPicture) {
                StopDecoder();
                if (step == Step::kEnd && current_ >= 0) {
                    count_ = current_ + 1;
                    break;
                }
                failedAt_ = current_ + 1;
                failure_ = "cannot decode \"" + name_ + "\"" + (why.empty() ? std::string() : ": " + why);
                current_ = -1;
                DropPicture();
                error = failure_;
                return false;
            }
            if (++current_ >= kMaxVideoFrames) {
                StopDecoder();
                current_ = -1;
                DropPicture();
                error = "cannot read \"" + name_ + "\": too many frames";
                return false;
            }
        }
        return true;
    }

    // Bytes of RGBA as the unit floats of an Image.
    void ToImage(const std::vector<unsigned char>& bytes, Image& out) const {
        out.width = width_;
        out.height = height_;
        out.rgba.resize(bytes.size());
        for (size_t i = 0; i < bytes.size(); ++i) out.rgba[i] = static_cast<float>(bytes[i]) / 255.0f;
    }

    const std::string name_;  // as the user gave it, for messages
    const std::string path_;  // for the decoders
    const double fps_;
    const int width_;
    const int height_;

private:
    bool Restart(std::string& error) {
        current_ = -1;
        DropPicture();
        if (!StartDecoder(error)) {
            error = "cannot read video \"" + name_ + "\": " + error;
            return false;
        }
        return true;
    }

    int estimate_;
    mutable int count_ = kCountUnknown;
    int current_ = 0;                 // index of the held picture, -1 before the first
    int failedAt_ = kMaxVideoFrames;  // the first picture the decoder failed to give
    std::string failure_;
};

}  // namespace pwio
