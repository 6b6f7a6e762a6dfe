// Video files in and out: through the ffmpeg and ffprobe programs, or read with the ffmpeg
// libraries where the build has them.
#pragma once

#include <memory>
#include <string>

#include "io/frame_io.h"

namespace pwio {

// Frames of the first video stream, resampled to fps (when fps > 0) so that frame i is
// the picture at time i / fps. Sequential access streams; going back restarts the decoder.
// Decoded in this process where the build has the ffmpeg libraries and they load, else
// through the program.
std::unique_ptr<FrameSource> OpenVideoSource(const std::string& path, double fps, std::string& error);

// The same frames through the ffmpeg program (its size asked of ffprobe, RGBA down a pipe).
std::unique_ptr<FrameSource> OpenProgramVideoSource(const std::string& path, double fps, std::string& error);

#if PLEATWISE_HAVE_LIBAV
// Whether the ffmpeg libraries could be loaded (on first call); OpenVideoSource takes the
// program's path when they cannot.
bool LibavVideoAvailable();
// The same frames, bytes for bytes, decoded in this process; Read hands out the decoded
// picture (SourceFrame::decoded), converted once by the first thread that needs its bytes.
std::unique_ptr<FrameSource> OpenLibavVideoSource(const std::string& path, double fps, std::string& error);
#endif

// Frames of the video stream on standard input, resampled to fps like a video file. The
// stream is read to its end first, or to framesNeeded frames when that is positive; a
// frame of another size than the first, or a stream that ends inside a frame, fails with
// the frame named.
std::unique_ptr<FrameSource> OpenStreamSource(double fps, long long framesNeeded, std::string& error);

// True for the extensions OpenVideoSink writes: .mp4 .mov .mkv .webm .nut .gif (any case).
bool IsVideoExtension(const std::string& lowerExtension);

// A video or GIF of width x height at fps. .mov (ProRes 4444), .webm (VP9), .nut (raw
// RGBA, lossless) and .gif keep transparency; .mp4 and .mkv (H.264) show the frame over
// black. The path "-" (with ".nut") writes the stream to standard output.
std::unique_ptr<FrameSink> OpenVideoSink(const std::string& path, const std::string& lowerExtension,
                                         int width, int height, int depth, double fps, std::string& error);

}  // namespace pwio
