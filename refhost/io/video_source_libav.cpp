// Video files decoded in this process with the libraries the ffmpeg program is made of. The
// frames are those the program gives for the same file (pts from the best-effort timestamps
// shifted by the file's start time, the same fps filter, the same end-of-stream time, the
// same automatic conversion to RGBA), so the bytes do not change; what goes is the
// program's start, the probe beside it, a pipe carrying 8 MB a 1080p frame, and the
// conversion of every picture that no render uses: a picture is converted once, on the
// first thread that fills a layer from it.
#include <dlfcn.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "io/in_order_video.h"
#include "io/video.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace pwio {
namespace {

// The libraries are opened when the first video is, not when the program starts: linked
// in, their 160-odd dependencies cost some 50 ms of symbol lookups before main, on the way
// to every render's first frame; opened here, they load while the effect loads its
// pictures. Without them the program's path is taken.
#define PW_AV_FUNCTIONS(X)                    \
    X(avformat, avformat_open_input)          \
    X(avformat, avformat_find_stream_info)    \
    X(avformat, avformat_close_input)         \
    X(avformat, av_read_frame)                \
    X(avcodec, avcodec_find_decoder)          \
    X(avcodec, avcodec_alloc_context3)        \
    X(avcodec, avcodec_parameters_to_context) \
    X(avcodec, avcodec_open2)                 \
    X(avcodec, avcodec_free_context)          \
    X(avcodec, avcodec_send_packet)           \
    X(avcodec, avcodec_receive_frame)         \
    X(avcodec, av_packet_alloc)               \
    X(avcodec, av_packet_free)                \
    X(avcodec, av_packet_unref)               \
    X(avutil, av_frame_alloc)                 \
    X(avutil, av_frame_free)                  \
    X(avutil, av_dict_set)                    \
    X(avutil, av_dict_free)                   \
    X(avutil, av_strerror)                    \
    X(avutil, av_strdup)                      \
    X(avutil, av_rescale_q)                   \
    X(avutil, av_rescale_q_rnd)               \
    X(avutil, av_log_set_level)               \
    X(avfilter, avfilter_graph_alloc)         \
    X(avfilter, avfilter_graph_free)          \
    X(avfilter, avfilter_graph_create_filter) \
    X(avfilter, avfilter_get_by_name)         \
    X(avfilter, avfilter_inout_alloc)         \
    X(avfilter, avfilter_inout_free)          \
    X(avfilter, avfilter_graph_parse_ptr)     \
    X(avfilter, avfilter_graph_config)        \
    X(avfilter, av_buffersrc_add_frame_flags) \
    X(avfilter, av_buffersrc_close)           \
    X(avfilter, av_buffersink_get_frame)

struct AvLibraries {
#define PW_AV_POINTER(lib, name) decltype(&::name) name = nullptr;
    PW_AV_FUNCTIONS(PW_AV_POINTER)
#undef PW_AV_POINTER
};

#define PW_AV_SONAME(lib, major) "lib" #lib ".so." PW_AV_STRING(major)
#define PW_AV_STRING(x) PW_AV_STRING2(x)
#define PW_AV_STRING2(x) #x

// The table, or null when a library or a function is missing. Loaded once.
const AvLibraries* Av() {
    static const AvLibraries* const libraries = []() -> const AvLibraries* {
        void* handles[] = {
            dlopen(PW_AV_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), RTLD_LAZY | RTLD_LOCAL),
            dlopen(PW_AV_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR), RTLD_LAZY | RTLD_LOCAL),
            dlopen(PW_AV_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR), RTLD_LAZY | RTLD_LOCAL),
            dlopen(PW_AV_SONAME(avfilter, LIBAVFILTER_VERSION_MAJOR), RTLD_LAZY | RTLD_LOCAL),
        };
        for (void* h : handles)
            if (!h) return nullptr;
        void* avutil = handles[0];
        void* avcodec = handles[1];
        void* avformat = handles[2];
        void* avfilter = handles[3];
        static AvLibraries table;
        bool complete = true;
#define PW_AV_LOOKUP(lib, name)                                             \
    table.name = reinterpret_cast<decltype(table.name)>(dlsym(lib, #name)); \
    complete = complete && table.name != nullptr;
        PW_AV_FUNCTIONS(PW_AV_LOOKUP)
#undef PW_AV_LOOKUP
        // Left open for the life of the process: decoders and pictures may outlive any owner.
        return complete ? &table : nullptr;
    }();
    return libraries;
}

const AvLibraries* g_av = nullptr;  // set once, by LibavVideoAvailable(), before any use

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    g_av->av_strerror(code, text, sizeof text);
    return text;
}

struct FrameFree {
    void operator()(AVFrame* f) const { g_av->av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

struct GraphFree {
    void operator()(AVFilterGraph* g) const { g_av->avfilter_graph_free(&g); }
};
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphFree>;

// The picture's size, pixel format and aspect: what a filter graph's input is made for.
struct PictureFormat {
    int width = 0, height = 0, format = -1;
    AVRational sar{0, 1};
    bool operator==(const PictureFormat& o) const {
        return width == o.width && height == o.height && format == o.format && av_cmp_q(sar, o.sar) == 0;
    }
};

PictureFormat FormatOf(const AVFrame& f) {
    PictureFormat p{f.width, f.height, f.format, f.sample_aspect_ratio};
    if (p.sar.den == 0) p.sar = AVRational{0, 1};
    return p;
}

// buffer -> `filters` -> buffersink, for pictures of `format`.
GraphPtr MakeGraph(const PictureFormat& format, AVRational timeBase, const char* filters,
                   const char* swsOptions, AVFilterContext*& source, AVFilterContext*& sink,
                   std::string& error) {
    GraphPtr graph(g_av->avfilter_graph_alloc());
    if (!graph) {
        error = "out of memory";
        return nullptr;
    }
    if (swsOptions) graph->scale_sws_opts = g_av->av_strdup(swsOptions);
    char args[256];
    std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                  format.width, format.height, format.format, timeBase.num, timeBase.den, format.sar.num,
                  format.sar.den);
    int r = g_av->avfilter_graph_create_filter(&source, g_av->avfilter_get_by_name("buffer"), "in", args,
                                               nullptr, graph.get());
    if (r >= 0)
        r = g_av->avfilter_graph_create_filter(&sink, g_av->avfilter_get_by_name("buffersink"), "out",
                                               nullptr, nullptr, graph.get());
    AVFilterInOut* outputs = g_av->avfilter_inout_alloc();
    AVFilterInOut* inputs = g_av->avfilter_inout_alloc();
    if (r >= 0 && (!outputs || !inputs)) r = AVERROR(ENOMEM);
    if (r >= 0) {
        outputs->name = g_av->av_strdup("in");
        outputs->filter_ctx = source;
        inputs->name = g_av->av_strdup("out");
        inputs->filter_ctx = sink;
        r = g_av->avfilter_graph_parse_ptr(graph.get(), filters, &inputs, &outputs, nullptr);
    }
    g_av->avfilter_inout_free(&inputs);
    g_av->avfilter_inout_free(&outputs);
    if (r >= 0) r = g_av->avfilter_graph_config(graph.get(), nullptr);
    if (r < 0) {
        error = AvError(r);
        return nullptr;
    }
    return graph;
}

// One thread's conversion to packed straight RGBA, as the program converts for its
// "-pix_fmt rgba" output: the scaler that the filter graph inserts on its own, with the
// program's scaler flags. Kept while pictures keep their format.
class RgbaConverter {
public:
    bool Convert(const AVFrame& picture, std::vector<unsigned char>& out, std::string& error) {
        const PictureFormat format = FormatOf(picture);
        if (!graph_ || !(format == format_)) {
            graph_.reset();
            graph_ = MakeGraph(format, AVRational{1, 1}, "format=pix_fmts=rgba", "flags=bicubic", source_,
                               sink_, error);
            if (!graph_) return false;
            format_ = format;
        }
        int r = g_av->av_buffersrc_add_frame_flags(source_, const_cast<AVFrame*>(&picture),
                                                   AV_BUFFERSRC_FLAG_KEEP_REF);
        FramePtr rgba(g_av->av_frame_alloc());
        if (r >= 0 && !rgba) r = AVERROR(ENOMEM);
        if (r >= 0) r = g_av->av_buffersink_get_frame(sink_, rgba.get());
        if (r < 0) {
            graph_.reset();  // its state after a failure is not worth keeping
            error = AvError(r);
            return false;
        }
        const size_t rowBytes = static_cast<size_t>(rgba->width) * 4u;
        out.resize(rowBytes * static_cast<size_t>(rgba->height));
        for (int y = 0; y < rgba->height; ++y)
            std::memcpy(out.data() + rowBytes * static_cast<size_t>(y),
                        rgba->data[0] + static_cast<ptrdiff_t>(y) * rgba->linesize[0], rowBytes);
        return true;
    }

private:
    GraphPtr graph_;
    PictureFormat format_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
};

// A decoded picture, converted when first asked for.
class Picture final : public DecodedPicture {
public:
    explicit Picture(FramePtr frame) : frame_(std::move(frame)) {}
    const std::vector<unsigned char>* Rgba8(std::string& error) const override {
        std::call_once(once_, [this] {
            thread_local RgbaConverter converter;
            converted_ = converter.Convert(*frame_, rgba_, error_);
        });
        if (!converted_) error = error_;
        return converted_ ? &rgba_ : nullptr;
    }

private:
    FramePtr frame_;
    mutable std::once_flag once_;
    mutable bool converted_ = false;
    mutable std::vector<unsigned char> rgba_;
    mutable std::string error_;
};

std::string FpsText(double fps) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6f", fps);
    return text;
}

// One pass through the file: demuxer, decoder and the fps filter.
class Decoder {
public:
    ~Decoder() {
        g_av->avcodec_free_context(&codec_);
        g_av->avformat_close_input(&format_);
    }

    bool Open(const std::string& path, double fps, std::string& error) {
        fps_ = fps;
        // "file:" keeps a name from being read as a protocol ("pipe:", "http:", "concat:").
        int r = g_av->avformat_open_input(&format_, ("file:" + path).c_str(), nullptr, nullptr);
        if (r >= 0) r = g_av->avformat_find_stream_info(format_, nullptr);
        if (r < 0) {
            error = AvError(r);
            return false;
        }
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            AVStream* s = format_->streams[i];
            if (!stream_ && s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
                stream_ = s;
            else
                s->discard = AVDISCARD_ALL;
        }
        if (!stream_) {
            error = "no video stream found";
            return false;
        }
        const AVCodec* codec = g_av->avcodec_find_decoder(stream_->codecpar->codec_id);
        codec_ = codec ? g_av->avcodec_alloc_context3(codec) : nullptr;
        if (!codec_) {
            error = "no decoder for its video";
            return false;
        }
        r = g_av->avcodec_parameters_to_context(codec_, stream_->codecpar);
        codec_->pkt_timebase = stream_->time_base;
        AVDictionary* options = nullptr;
        g_av->av_dict_set(&options, "threads", "auto", 0);
        if (r >= 0) r = g_av->avcodec_open2(codec_, codec, &options);
        g_av->av_dict_free(&options);
        if (r < 0) {
            error = AvError(r);
            return false;
        }
        // Timestamps count from the file's start, as the program counts them.
        if (format_->start_time != AV_NOPTS_VALUE)
            offset_ = g_av->av_rescale_q(-format_->start_time, AV_TIME_BASE_Q, stream_->time_base);
        return true;
    }

    // The container's duration in frames at fps, for a progress display; 0 if unknown.
    int EstimatedFrames(int limit) const {
        if (format_->duration == AV_NOPTS_VALUE || format_->duration <= 0 || !(fps_ > 0.0)) return 0;
        const double frames = std::ceil(double(format_->duration) / AV_TIME_BASE * fps_ - 1e-6);
        return frames >= 1.0 && frames <= double(limit) ? int(frames) : 0;
    }

    // The next picture out of the fps filter: 1, 0 at the end, -1 on failure with error set.
    int Next(FramePtr& out, std::string& error) {
        FramePtr frame(g_av->av_frame_alloc());
        if (!frame) {
            error = "out of memory";
            return -1;
        }
        for (;;) {
            if (sink_) {
                const int r = g_av->av_buffersink_get_frame(sink_, frame.get());
                if (r >= 0) {
                    out = std::move(frame);
                    return 1;
                }
                if (r == AVERROR_EOF) return 0;
                if (r != AVERROR(EAGAIN)) return Fail(r, error);
            }
            if (decoderDone_) return 0;  // no picture at all, or the filter holds none back
            const int got = Decode(error);
            if (got < 0) return -1;
        }
    }

private:
    int Fail(int code, std::string& error) {
        error = AvError(code);
        return -1;
    }

    // Moves one decoded picture (or the end) into the filter; -1 on failure.
    int Decode(std::string& error) {
        FramePtr picture(g_av->av_frame_alloc());
        if (!picture) {
            error = "out of memory";
            return -1;
        }
        for (;;) {
            int r = g_av->avcodec_receive_frame(codec_, picture.get());
            if (r >= 0) return Filter(std::move(picture), error);
            if (r == AVERROR_EOF) {
                decoderDone_ = true;
                if (!source_) return 0;
                // The filter ends at the time after the last picture: the fps filter repeats
                // the last one up to it.
                const int64_t end =
                    g_av->av_rescale_q_rnd(nextPts_, AV_TIME_BASE_Q, stream_->time_base,
                                           AVRounding(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX));
                r = g_av->av_buffersrc_close(source_, end, AV_BUFFERSRC_FLAG_PUSH);
                return r < 0 ? Fail(r, error) : 0;
            }
            if (r != AVERROR(EAGAIN)) return Fail(r, error);
            if (!SendPacket(error)) return -1;
        }
    }

    bool SendPacket(std::string& error) {
        AVPacket* packet = g_av->av_packet_alloc();
        if (!packet) {
            error = "out of memory";
            return false;
        }
        for (;;) {
            int r = demuxerDone_ ? AVERROR_EOF : g_av->av_read_frame(format_, packet);
            if (r == AVERROR_EOF || (r < 0 && r != AVERROR(EAGAIN))) {
                // A read error ends the stream, as it ends the program's.
                demuxerDone_ = true;
                r = g_av->avcodec_send_packet(codec_, nullptr);
                g_av->av_packet_free(&packet);
                return r >= 0 || r == AVERROR_EOF || Fail(r, error) >= 0;
            }
            if (r < 0) continue;
            if (packet->stream_index != stream_->index) {
                g_av->av_packet_unref(packet);
                continue;
            }
            if (packet->pts != AV_NOPTS_VALUE) packet->pts += offset_;
            if (packet->dts != AV_NOPTS_VALUE) packet->dts += offset_;
            // A damaged packet is skipped, and decoding goes on, as the program goes on.
            (void)g_av->avcodec_send_packet(codec_, packet);
            g_av->av_packet_unref(packet);
            g_av->av_packet_free(&packet);
            return true;
        }
    }

    int Filter(FramePtr picture, std::string& error) {
        const int64_t best = picture->best_effort_timestamp;
        if (best != AV_NOPTS_VALUE) {
            picture->pts = best;
            nextPts_ = g_av->av_rescale_q(best, stream_->time_base, AV_TIME_BASE_Q);
        }
        if (picture->pkt_duration > 0) {
            nextPts_ += g_av->av_rescale_q(picture->pkt_duration, stream_->time_base, AV_TIME_BASE_Q);
        } else {
            AVRational rate = codec_->framerate.num > 0 && codec_->framerate.den > 0
                                  ? codec_->framerate
                                  : stream_->avg_frame_rate;
            if (rate.num > 0 && rate.den > 0) nextPts_ += int64_t(AV_TIME_BASE) * rate.den / rate.num;
        }
        const PictureFormat format = FormatOf(*picture);
        if (!source_) {
            const std::string filters = fps_ > 0.0 ? "fps=" + FpsText(fps_) : std::string("null");
            graph_ = MakeGraph(format, stream_->time_base, filters.c_str(), nullptr, source_, sink_, error);
            if (!graph_) return -1;
            format_in_ = format;
        } else if (!(format == format_in_)) {
            error = "its pictures change size or format inside the stream";
            return -1;
        }
        const int r = g_av->av_buffersrc_add_frame_flags(source_, picture.get(), AV_BUFFERSRC_FLAG_PUSH);
        return r < 0 ? Fail(r, error) : 1;
    }

    double fps_ = 0.0;
    AVFormatContext* format_ = nullptr;
    AVStream* stream_ = nullptr;
    AVCodecContext* codec_ = nullptr;
    int64_t offset_ = 0;
    int64_t nextPts_ = 0;  // the time after the last picture decoded, in AV_TIME_BASE units
    bool demuxerDone_ = false;
    bool decoderDone_ = false;
    GraphPtr graph_;
    PictureFormat format_in_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
};

class LibavVideoSource final : public InOrderVideoSource {
public:
    LibavVideoSource(std::string name, std::string path, double fps, std::unique_ptr<Decoder> decoder,
                     FramePtr first)
        : InOrderVideoSource(std::move(name), std::move(path), fps, first->width, first->height,
                             decoder->EstimatedFrames(kMaxVideoFrames)),
          decoder_(std::move(decoder)),
          picture_(std::make_shared<Picture>(std::move(first))) {}

    bool Frame(int index, Image& out, std::string& error) override {
        if (!Seek(index, error)) return false;
        const std::vector<unsigned char>* bytes = picture_->Rgba8(error);
        if (!bytes) return Failed(error);
        ToImage(*bytes, out);
        return true;
    }

    // The decoded picture, converted by whoever fills a world from it.
    bool Read(int index, SourceFrame& out, std::string& error) override {
        if (!Seek(index, error)) return false;
        out.width = width_;
        out.height = height_;
        out.rgba8.clear();
        out.image = Image();
        out.decoded = picture_;
        return true;
    }

private:
    bool Failed(std::string& error) {
        error = "cannot decode \"" + name_ + "\": " + error;
        return false;
    }

    bool StartDecoder(std::string& error) override {
        decoder_ = std::make_unique<Decoder>();
        if (decoder_->Open(path_, fps_, error)) return true;
        decoder_.reset();
        return false;
    }
    void StopDecoder() override { decoder_.reset(); }
    bool HasDecoder() const override { return decoder_ != nullptr; }

    Step DecodeNext(std::string& why) override {
        FramePtr next;
        const int got = decoder_->Next(next, why);
        if (got == 0) return Step::kEnd;
        if (got < 0) return Step::kFailed;
        if (next->width != width_ || next->height != height_) {
            why = "its pictures change size inside the stream";
            return Step::kFailed;
        }
        picture_ = std::make_shared<Picture>(std::move(next));
        return Step::kPicture;
    }
    bool HoldsPicture() const override { return picture_ != nullptr; }
    void DropPicture() override { picture_.reset(); }

    // Converts nothing.
    int CountFrames() const override {
        Decoder counter;
        std::string error;
        if (!counter.Open(path_, fps_, error)) return 1;
        int frames = 0;
        FramePtr picture;
        while (frames < kMaxVideoFrames && counter.Next(picture, error) == 1) ++frames;
        return frames < 1 ? 1 : frames;
    }

    std::unique_ptr<Decoder> decoder_;
    std::shared_ptr<const Picture> picture_;
};

}  // namespace

bool LibavVideoAvailable() {
    static const bool available = [] {
        g_av = Av();
        if (g_av) g_av->av_log_set_level(AV_LOG_QUIET);
        return g_av != nullptr;
    }();
    return available;
}

std::unique_ptr<FrameSource> OpenLibavVideoSource(const std::string& path, double fps, std::string& error) {
    if (!LibavVideoAvailable()) {
        error = "cannot read video \"" + path + "\": the ffmpeg libraries cannot be loaded";
        return nullptr;
    }
    if (!(fps <= 1000.0)) {
        error = "cannot read video \"" + path + "\": frame rate out of range";
        return nullptr;
    }
    auto decoder = std::make_unique<Decoder>();
    std::string why;
    if (!decoder->Open(path, fps, why)) {
        error = "cannot read \"" + path + "\": " + why;
        return nullptr;
    }
    FramePtr first;
    if (decoder->Next(first, why) != 1) {
        error = "cannot decode \"" + path + "\": " + (why.empty() ? "no frames" : why);
        return nullptr;
    }
    // Decoders opened later (to count, or to go back) find the file whatever the working
    // folder is by then.
    std::error_code absoluteError;
    const std::filesystem::path absolute = std::filesystem::absolute(path, absoluteError);
    return std::make_unique<LibavVideoSource>(path, absoluteError ? path : absolute.string(), fps,
                                              std::move(decoder), std::move(first));
}

}  // namespace pwio
