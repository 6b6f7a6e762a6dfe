// Frames in and out of the command-line renderer: input layers from stills, numbered
// sequences, videos (through the ffmpeg program) and built-in demo layers; output as PNG
// frames, raw world dumps, or video/GIF through ffmpeg. Nothing here knows the effect.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace pwio {

// Straight (not premultiplied) RGBA, 0..1 floats, top row first, packed rows.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;  // width * height * 4
};

// A host world's pixels as rendered: premultiplied, channels alpha, red, green, blue;
// depth 8 (bytes), 16 (0..32768 in 16-bit words) or 32 (floats); rowbytes may exceed
// width * pixel size.
struct WorldView {
    const void* data = nullptr;
    long rowbytes = 0;
    int width = 0;
    int height = 0;
    int depth = 8;
};

// Writes img into a world buffer of the given depth: premultiplied, ARGB order,
// 16-bit full scale 32768. rowbytes is the destination row stride.
void ImageToWorld(const Image& img, int depth, void* data, long rowbytes);

// Reads a world back into straight colour (colour divided by alpha where alpha > 0).
Image WorldToImage(const WorldView& world);

// A picture as a video decoder gave it, not yet converted: the conversion is left to the
// first thread that needs its bytes, and done once. Any number of threads may ask at once.
class DecodedPicture {
public:
    virtual ~DecodedPicture() = default;
    // 8-bit straight RGBA, packed rows, top row first; null with error set when the picture
    // cannot be converted. Valid as long as the picture.
    virtual const std::vector<unsigned char>* Rgba8(std::string& error) const = 0;
};

// A frame as its source decoded it, to be turned into a world later on whichever thread
// needs it: a decoded picture, else 8-bit straight RGBA bytes (packed rows, top row first)
// when the source has them, else an Image.
struct SourceFrame {
    int width = 0;
    int height = 0;
    std::shared_ptr<const DecodedPicture> decoded;  // used first when set
    std::vector<unsigned char> rgba8;               // width * height * 4 when not empty
    Image image;                                    // used when neither is
};

// The bytes ImageToWorld writes for the same frame as an Image (each byte v read as
// v / 255), without making the Image. True when every pixel of a width x height world
// was written: false, with nothing written, for a frame whose bytes or Image are short or
// the wrong size, or an unknown depth.
bool SourceFrameToWorld(const SourceFrame& frame, int depth, void* data, long rowbytes);
// The same, with error set when it returns false because a decoded picture would not convert.
bool SourceFrameToWorld(const SourceFrame& frame, int depth, void* data, long rowbytes, std::string& error);

// An input layer: frame i of the source. Stills return the same picture for every i;
// a sequence or video clamps i into its range. One thread at a time may use a source.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Number of frames, or -1 for a still or a generated layer (any index is valid). A video
    // not yet read to its end finds its count by decoding the whole of it once more.
    virtual int FrameCount() const = 0;
    // FrameCount() when it is known without decoding ahead, else kCountUnknown: a video
    // learns its count when a Read reaches the end of its stream.
    static constexpr int kCountUnknown = -2;
    virtual int KnownFrameCount() const { return FrameCount(); }
    // A guess at the frame count from what the file declares, for a progress display only
    // (0 when there is none); the count itself when known.
    virtual int EstimatedFrameCount() const { return std::max(KnownFrameCount(), 0); }
    virtual bool Frame(int index, Image& out, std::string& error) = 0;
    // True when frames are cheapest read in increasing order (a video decoder), so that a
    // reader does well to read ahead; false when any frame is as cheap as the next.
    virtual bool ReadsInOrder() const { return false; }
    // Frame(index) in whichever form is cheapest for the source to give.
    virtual bool Read(int index, SourceFrame& out, std::string& error) {
        out.decoded.reset();
        out.rgba8.clear();
        if (!Frame(index, out.image, error)) return false;
        out.width = out.image.width;
        out.height = out.image.height;
        return true;
    }
};

// INPUT as the renderer takes it: an image file (PNG, JPEG), a printf-style numbered
// pattern ("in_%04d.png"), a video file (needs the ffmpeg program), or "demo:standard",
// "demo:greenscreen", "demo:alpha", "demo:text", optionally with "@WIDTHxHEIGHT", or "-"
// for a video stream on standard input (read to its end first).
// fps is used to pick video frames. A stream stops being read after framesNeeded frames
// when that is positive (an endless stream then ends). Null with error set when it
// cannot be opened.
std::unique_ptr<FrameSource> OpenFrameSource(const std::string& input, double fps, std::string& error,
                                             long long framesNeeded = -1);

class AtomicFile;

// What a sink's Encode makes of a frame, for its WriteEncoded.
struct EncodedFrame {
    bool ready = false;  // false: WriteEncoded does the whole of Write
    std::vector<unsigned char> bytes;
    // A file written whole but not yet in place, for WriteEncoded to put there; removed
    // when the frame is dropped unwritten.
    std::shared_ptr<AtomicFile> file;
};

// An output: a printf-style pattern of PNG frames (8 or 16-bit, straight alpha; 16-bit
// when the world depth is 16 or 32), a pattern ending in ".raw", a video or GIF file
// written through ffmpeg, or "-": a NUT stream of raw 8-bit RGBA on standard output.
// Files appear complete or not at all.
// One thread at a time may use a sink, except Encode, which any number may call at once;
// video frames must be written in increasing order.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual bool Write(int frameIndex, const WorldView& world, std::string& error) = 0;
    // The part of writing a frame that touches no shared state, so that several frames
    // may be encoded at once on any threads while another is written.
    virtual bool Encode(int frameIndex, const WorldView& world, EncodedFrame& out, std::string& error) const {
        (void)frameIndex, (void)world, (void)error;
        out.ready = false;
        return true;
    }
    // Write, given what Encode made of the same frame (and the world it came from).
    virtual bool WriteEncoded(int frameIndex, const WorldView& world, const EncodedFrame& encoded,
                              std::string& error) {
        (void)encoded;
        return Write(frameIndex, world, error);
    }
    // Completes the output (closes the video); false with error when that fails.
    virtual bool Finish(std::string& error) = 0;
};

std::unique_ptr<FrameSink> OpenFrameSink(const std::string& output, int width, int height, int depth,
                                         double fps, std::string& error);

// True when the ffmpeg program can be run.
bool FfmpegAvailable();

// A one-line terminal progress bar on stderr: frames done, frames per second, time left.
// Silent when stderr is not a terminal.
class ProgressBar {
public:
    explicit ProgressBar(int totalFrames);  // 0: not known
    ~ProgressBar();
    // A better figure for the total, such as the count once the end of the input is met.
    void SetTotal(int totalFrames);
    void Update(int framesDone);
    void Done();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace pwio
