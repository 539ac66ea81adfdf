#include "platform/interpolation/ffmpeg/ffmpeg_frame_interpolator.h"

#include "platform/media/ffmpeg/input_file.h"
#include "platform/media/media_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cmath>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform::interpolation {

namespace {

using media::ffmpeg::av_error_text;

struct FilterGraph {
    AVFilterGraph* graph = avfilter_graph_alloc();
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    ~FilterGraph() { avfilter_graph_free(&graph); }
};

struct Encoder {
    AVFormatContext* output = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    bool headerWritten = false;
    ~Encoder() {
        avcodec_free_context(&codec);
        if (output) {
            if (output->pb) avio_closep(&output->pb);
            avformat_free_context(output);
        }
    }
};

struct Decoder {
    AVCodecContext* codec = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    AVFrame* filtered = av_frame_alloc();
    ~Decoder() {
        av_frame_free(&filtered);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }
};

void check(int error, const std::string& what) {
    if (error < 0) throw InterpolationError(what + " (" + av_error_text(error) + ").");
}

// Removes the temporary copy unless it was published.
struct TemporaryFile {
    std::filesystem::path path;
    bool keep = false;
    ~TemporaryFile() {
        if (!keep) {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    }
};

void fsyncFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw InterpolationError("The smoothed copy could not be written.");
    const int status = ::fsync(fd);
    ::close(fd);
    if (status != 0) throw InterpolationError("The smoothed copy could not be written.");
}

} // namespace

bool FfmpegFrameInterpolator::isSupported() const {
    return avfilter_get_by_name("minterpolate") != nullptr &&
           (avcodec_find_encoder_by_name("libx264") != nullptr || avcodec_find_encoder(AV_CODEC_ID_MPEG4) != nullptr);
}

SmoothResult FfmpegFrameInterpolator::makeSmoothCopy(const SmoothRequest& request,
                                                     const std::filesystem::path& destinationFolder,
                                                     const Progress& progress, int passIndex, int passCount,
                                                     const std::atomic<bool>& cancelled) {
    validateSmoothRequest(request);
    if (!isSupported()) throw InterpolationError("Smoothing is not available on this system.");

    std::unique_ptr<media::ffmpeg::InputFile> input;
    try {
        input = std::make_unique<media::ffmpeg::InputFile>(request.sourceURL.string());
    } catch (const media::MediaError& error) {
        throw InterpolationError(error.what());
    }
    AVFormatContext* in = input->context();
    const int streamIndex = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (streamIndex < 0) throw InterpolationError("The source has no video to smooth.");
    AVStream* stream = in->streams[streamIndex];
    const AVCodecParameters* parameters = stream->codecpar;
    if (parameters->width > kMaxWidth || parameters->height > kMaxHeight)
        throw InterpolationError("Smoothing supports pictures up to 8192 by 4320 pixels.");

    // Room for the copy: a generous estimate of 8 bits per pixel per frame of compressed output.
    std::error_code ec;
    std::filesystem::create_directories(destinationFolder, ec);
    if (ec) throw InterpolationError("The folder for the smoothed copy could not be created.");
    const double outputFrames = static_cast<double>(request.frames) * static_cast<double>(request.frameRate) /
                                static_cast<double>(request.fps);
    struct statvfs space {};
    if (::statvfs(destinationFolder.c_str(), &space) == 0) {
        const double needed = outputFrames * parameters->width * parameters->height / 8.0;
        if (static_cast<double>(space.f_bavail) * static_cast<double>(space.f_frsize) < needed)
            throw InterpolationError("There is not enough free space for the smoothed copy.");
    }

    Decoder decoder;
    const AVCodec* codec = avcodec_find_decoder(parameters->codec_id);
    if (!codec) throw InterpolationError("The source's video cannot be decoded.");
    decoder.codec = avcodec_alloc_context3(codec);
    check(avcodec_parameters_to_context(decoder.codec, parameters), "The source's video cannot be decoded");
    check(avcodec_open2(decoder.codec, codec, nullptr), "The source's video cannot be decoded");

    const double startOffset = stream->start_time != AV_NOPTS_VALUE ? stream->start_time * av_q2d(stream->time_base) : 0;
    const double startSeconds = static_cast<double>(request.startFrame) / static_cast<double>(request.fps);
    const double durationSeconds = static_cast<double>(request.frames) / static_cast<double>(request.fps);
    if (startSeconds > 0) {
        const auto target = static_cast<int64_t>((startSeconds + startOffset) / av_q2d(stream->time_base));
        if (av_seek_frame(in, streamIndex, target, AVSEEK_FLAG_BACKWARD) >= 0) avcodec_flush_buffers(decoder.codec);
    }

    // Set up once the first picture tells the real format: trim picks the stretch (and a few frames
    // more, so that interpolation reaches its end), fps fixes the source rate, minterpolate makes the
    // new frames and the second trim cuts them to the exact count; then the encoder and the movie,
    // written to a temporary name first.
    FilterGraph graph;
    const std::filesystem::path finalPath = destinationFolder / "smoothed.mov";
    TemporaryFile temporary{destinationFolder / ".smoothed.mov.partial"};
    Encoder encoder;
    auto setUp = [&] {
        const AVFrame* first = decoder.frame;
        const AVPixFmtDescriptor* pictureFormat = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(first->format));
        if (pictureFormat && (pictureFormat->flags & AV_PIX_FMT_FLAG_ALPHA))
            throw InterpolationError("Smoothing does not support video with transparency.");
        char args[512];
        const AVRational sar = first->sample_aspect_ratio.num ? first->sample_aspect_ratio : AVRational{1, 1};
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                      first->width, first->height, first->format, stream->time_base.num,
                      stream->time_base.den, sar.num, sar.den);
        check(avfilter_graph_create_filter(&graph.source, avfilter_get_by_name("buffer"), "in", args, nullptr, graph.graph),
              "The smoothing filter could not be set up");
        check(avfilter_graph_create_filter(&graph.sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph.graph),
              "The smoothing filter could not be set up");
        char description[512];
        std::snprintf(description, sizeof description,
                      "trim=start=%.6f:duration=%.6f,setpts=PTS-STARTPTS,fps=%lld,"
                      "minterpolate=fps=%lld:mi_mode=mci:mc_mode=aobmc:me_mode=bidir:vsbmc=1,"
                      "trim=end_frame=%lld,format=yuv420p",
                      startSeconds + startOffset, durationSeconds + 3.0 / static_cast<double>(request.fps),
                      static_cast<long long>(request.fps), static_cast<long long>(request.frameRate),
                      static_cast<long long>(std::llround(outputFrames)));
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = graph.source;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = graph.sink;
        const int parsed = avfilter_graph_parse_ptr(graph.graph, description, &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        check(parsed, "The smoothing filter could not be set up");
        check(avfilter_graph_config(graph.graph, nullptr), "The smoothing filter could not be set up");

        // The encoder and the movie, written to a temporary name first.
        check(avformat_alloc_output_context2(&encoder.output, nullptr, "mov", temporary.path.c_str()),
              "The smoothed copy could not be written");
        const AVCodec* videoCodec = avcodec_find_encoder_by_name("libx264");
        if (!videoCodec) videoCodec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        encoder.codec = avcodec_alloc_context3(videoCodec);
        encoder.codec->width = av_buffersink_get_w(graph.sink);
        encoder.codec->height = av_buffersink_get_h(graph.sink);
        encoder.codec->pix_fmt = AV_PIX_FMT_YUV420P;
        encoder.codec->time_base = AVRational{1, static_cast<int>(request.frameRate)};
        encoder.codec->framerate = AVRational{static_cast<int>(request.frameRate), 1};
        encoder.codec->sample_aspect_ratio = sar;
        if (encoder.output->oformat->flags & AVFMT_GLOBALHEADER) encoder.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        if (std::string(videoCodec->name) == "libx264") av_dict_set(&options, "crf", "16", 0);
        const int opened = avcodec_open2(encoder.codec, videoCodec, &options);
        av_dict_free(&options);
        check(opened, "The smoothed copy could not be encoded");
        encoder.stream = avformat_new_stream(encoder.output, nullptr);
        check(avcodec_parameters_from_context(encoder.stream->codecpar, encoder.codec), "The smoothed copy could not be written");
        encoder.stream->time_base = encoder.codec->time_base;
        check(avio_open(&encoder.output->pb, temporary.path.c_str(), AVIO_FLAG_WRITE), "The smoothed copy could not be written");
        check(avformat_write_header(encoder.output, nullptr), "The smoothed copy could not be written");

    };
    bool ready = false;

    int64_t written = 0;
    AVPacket* packet = av_packet_alloc();
    auto drainEncoder = [&] {
        for (;;) {
            const int error = avcodec_receive_packet(encoder.codec, packet);
            if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return;
            check(error, "The smoothed copy could not be encoded");
            if (packet->duration <= 0) packet->duration = 1;  // one frame, so the movie's length counts the last one
            av_packet_rescale_ts(packet, encoder.codec->time_base, encoder.stream->time_base);
            packet->stream_index = encoder.stream->index;
            const int status = av_interleaved_write_frame(encoder.output, packet);
            check(status, "The smoothed copy could not be written");
        }
    };
    auto report = [&] {
        if (!progress) return;
        const double p = std::min(1.0, static_cast<double>(written) / std::max(outputFrames, 1.0));
        progress((passIndex + p) / std::max(passCount, 1));
    };
    auto drainFilter = [&] {
        for (;;) {
            if (cancelled) throw InterpolationCancelled();
            const int error = av_buffersink_get_frame(graph.sink, decoder.filtered);
            if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return;
            check(error, "The smoothing filter failed");
            decoder.filtered->pts = written;
            decoder.filtered->pict_type = AV_PICTURE_TYPE_NONE;
            const int sent = avcodec_send_frame(encoder.codec, decoder.filtered);
            av_frame_unref(decoder.filtered);
            check(sent, "The smoothed copy could not be encoded");
            ++written;
            drainEncoder();
            report();
        }
    };

    try {
        bool inputDone = false;
        const double endSeconds = startSeconds + startOffset + durationSeconds;
        while (!inputDone) {
            if (cancelled) throw InterpolationCancelled();
            int error = av_read_frame(in, decoder.packet);
            if (error == AVERROR_EOF) {
                avcodec_send_packet(decoder.codec, nullptr);
                inputDone = true;
            } else {
                check(error, "The source could not be read");
                if (decoder.packet->stream_index == streamIndex) avcodec_send_packet(decoder.codec, decoder.packet);
                av_packet_unref(decoder.packet);
            }
            for (;;) {
                error = avcodec_receive_frame(decoder.codec, decoder.frame);
                if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) break;
                check(error, "The source's video could not be decoded");
                const int64_t pts = decoder.frame->best_effort_timestamp;
                decoder.frame->pts = pts;
                if (!ready) {
                    setUp();
                    ready = true;
                }
                const bool past = pts != AV_NOPTS_VALUE && pts * av_q2d(stream->time_base) > endSeconds + 1.0;
                check(av_buffersrc_add_frame_flags(graph.source, decoder.frame, AV_BUFFERSRC_FLAG_KEEP_REF),
                      "The smoothing filter failed");
                av_frame_unref(decoder.frame);
                drainFilter();
                if (past) inputDone = true;  // well beyond the stretch: stop reading
            }
        }
        if (!ready) throw InterpolationError("The source has no frames in the stretch to smooth.");
        check(av_buffersrc_add_frame_flags(graph.source, nullptr, 0), "The smoothing filter failed");
        drainFilter();
        check(avcodec_send_frame(encoder.codec, nullptr), "The smoothed copy could not be encoded");
        drainEncoder();
        check(av_write_trailer(encoder.output), "The smoothed copy could not be written");
        check(avio_closep(&encoder.output->pb), "The smoothed copy could not be written");
    } catch (...) {
        av_packet_free(&packet);
        throw;
    }
    av_packet_free(&packet);
    if (written == 0) throw InterpolationError("The source has no frames in the stretch to smooth.");
    fsyncFile(temporary.path);
    std::filesystem::rename(temporary.path, finalPath, ec);
    if (ec) throw InterpolationError("The smoothed copy could not be written.");
    temporary.keep = true;
    if (progress) progress((passIndex + 1.0) / std::max(passCount, 1));
    return SmoothResult{finalPath, written};
}

} // namespace platform::interpolation
