#include "platform/media/ffmpeg/ffmpeg_movie_writer.h"

#include "platform/media/ffmpeg/input_file.h"
#include "platform/media/media_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace platform::media::ffmpeg {

namespace {

using Code = MediaError::Code;

[[noreturn]] void fail(const std::string& path, const std::string& what, int error) {
    throw MediaError(Code::invalid_operation,
                     "The file " + quoted(path) + " could not be written: " + what + " (" + av_error_text(error) + ").");
}

const char* encoder_name(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::h264: return "libx264";
    case VideoCodec::hevc:
    case VideoCodec::hevc_main10: return "libx265";
    case VideoCodec::prores:
    case VideoCodec::prores4444: return "prores_ks";
    case VideoCodec::png: return "png";
    }
    return "";
}

AVPixelFormat pixel_format(VideoCodec codec) {
    switch (codec) {
    case VideoCodec::h264:
    case VideoCodec::hevc: return AV_PIX_FMT_YUV420P;
    case VideoCodec::prores: return AV_PIX_FMT_YUV422P10LE;
    case VideoCodec::prores4444: return AV_PIX_FMT_YUVA444P10LE;
    case VideoCodec::hevc_main10: return AV_PIX_FMT_YUV420P10LE;
    case VideoCodec::png: return AV_PIX_FMT_RGBA;
    }
    return AV_PIX_FMT_NONE;
}

const char* format_name(Container container) {
    switch (container) {
    case Container::mp4: return "mp4";
    case Container::mov: return "mov";
    case Container::m4a: return "ipod";
    case Container::wav: return "wav";
    case Container::png: return nullptr;
    }
    return nullptr;
}

int color_value(int (*from_name)(const char*), const std::string& name, int fallback) {
    if (name.empty()) return fallback;
    const int value = from_name(name.c_str());
    return value < 0 ? fallback : value;
}

struct Dict {
    AVDictionary* dict = nullptr;
    ~Dict() { av_dict_free(&dict); }
};

// One encoder with its stream (none for a still picture, whose packet goes straight to the file).
struct Encoder {
    AVCodecContext* context = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    ~Encoder() {
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

class FfmpegMovieWriter : public MovieWriter {
public:
    FfmpegMovieWriter(std::string path, Container container, const std::optional<VideoEncoding>& video,
                      const std::optional<AudioEncoding>& audio)
        : path_(std::move(path)), container_(container) {
        packet_ = av_packet_alloc();
        if (!packet_) throw std::bad_alloc();
        if (container == Container::png) {
            if (!video || audio) throw MediaError(Code::invalid_operation, "A still picture holds one picture and no sound.");
            open_video(*video, false);
            return;
        }
        if (const int error = avformat_alloc_output_context2(&format_, nullptr, format_name(container), nullptr);
            error < 0 || !format_)
            fail(path_, "the container is not available", error);
        const bool global = (format_->oformat->flags & AVFMT_GLOBALHEADER) != 0;
        if (video) open_video(*video, global);
        if (audio) open_audio(*audio, global);
        Dict options;
        av_dict_set(&options.dict, "protocol_whitelist", "file", 0);
        // "file:" keeps a colon in the path from being read as a protocol name.
        if (const int error = avio_open2(&format_->pb, ("file:" + path_).c_str(), AVIO_FLAG_WRITE, nullptr, &options.dict);
            error < 0)
            fail(path_, "it could not be created", error);
        if (const int error = avformat_write_header(format_, nullptr); error < 0) fail(path_, "the header was refused", error);
    }

    ~FfmpegMovieWriter() override {
        if (format_) {
            if (format_->pb) avio_closep(&format_->pb);
            avformat_free_context(format_);
        }
        sws_freeContext(sws_);
        av_packet_free(&packet_);
    }

    void write_video(const VideoFrame& picture, const MediaTime& time) override {
        std::lock_guard lock(mutex_);
        if (!video_.context) throw MediaError(Code::invalid_operation, "This file has no picture to write.");
        if (video_codec_ == VideoCodec::hevc_main10)
            throw MediaError(Code::invalid_operation, "A 10-bit stream takes 10-bit planar pictures.");
        AVCodecContext* c = video_.context;
        if (picture.pixels.empty() && picture.planar) {
            write_planar(*picture.planar, time);
            return;
        }
        if (picture.width != c->width || picture.height != c->height ||
            picture.stride < picture.width * 4 ||
            picture.pixels.size() < static_cast<std::size_t>(picture.stride) * static_cast<std::size_t>(picture.height))
            throw MediaError(Code::invalid_operation, "A picture of " + std::to_string(picture.width) + " by " +
                                                          std::to_string(picture.height) + " does not fit a stream of " +
                                                          std::to_string(c->width) + " by " + std::to_string(c->height) + ".");
        prepare_frame();
        const std::uint8_t* src[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
        const int src_stride[4] = {picture.stride, 0, 0, 0};
        sws_scale(sws_, src, src_stride, 0, picture.height, video_.frame->data, video_.frame->linesize);
        send_video(time);
    }

    bool takes_planar() const override {
        const AVCodecContext* c = video_.context;
        return c && video_codec_ != VideoCodec::hevc_main10 && c->pix_fmt == AV_PIX_FMT_YUV420P &&
               c->colorspace == AVCOL_SPC_BT709 && c->color_range == AVCOL_RANGE_MPEG;
    }

    void write_video(const PlanarPicture10& picture, const MediaTime& time) override {
        std::lock_guard lock(mutex_);
        if (!video_.context || video_codec_ != VideoCodec::hevc_main10)
            throw MediaError(Code::invalid_operation, "This file takes no 10-bit planar pictures.");
        AVCodecContext* c = video_.context;
        const std::size_t w = static_cast<std::size_t>(c->width), h = static_cast<std::size_t>(c->height);
        if (picture.width != c->width || picture.height != c->height || picture.y.size() < w * h ||
            picture.cb.size() < (w / 2) * (h / 2) || picture.cr.size() < (w / 2) * (h / 2))
            throw MediaError(Code::invalid_operation, "A 10-bit picture does not fit the stream.");
        prepare_frame();
        auto copy_plane = [&](int plane, const std::vector<std::uint16_t>& samples, std::size_t pw, std::size_t ph) {
            for (std::size_t row = 0; row < ph; ++row)
                std::memcpy(video_.frame->data[plane] + row * static_cast<std::size_t>(video_.frame->linesize[plane]),
                            samples.data() + row * pw, pw * sizeof(std::uint16_t));
        };
        copy_plane(0, picture.y, w, h);
        copy_plane(1, picture.cb, w / 2, h / 2);
        copy_plane(2, picture.cr, w / 2, h / 2);
        send_video(time);
    }

    void write_audio(const float* interleaved, std::size_t frames) override {
        std::lock_guard lock(mutex_);
        if (!audio_.context) throw MediaError(Code::invalid_operation, "This file has no sound to write.");
        pending_audio_.insert(pending_audio_.end(), interleaved,
                              interleaved + frames * static_cast<std::size_t>(audio_channels_));
        drain_audio(false);
    }

    void finish() override {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
        if (audio_.context) {
            drain_audio(true);
            encode(audio_, nullptr);
        }
        if (video_.context) encode(video_, nullptr);
        if (container_ == Container::png) {
            write_still();
            return;
        }
        if (const int error = av_write_trailer(format_); error < 0) fail(path_, "it could not be completed", error);
        check_io();
        if (const int error = avio_closep(&format_->pb); error < 0) fail(path_, "it could not be closed", error);
    }

private:
    void open_video(const VideoEncoding& encoding, bool global_header) {
        video_codec_ = encoding.codec;
        const AVCodec* codec = avcodec_find_encoder_by_name(encoder_name(encoding.codec));
        if (!codec)
            throw MediaError(Code::unsupported_format, std::string("The video encoder ") + encoder_name(encoding.codec) +
                                                           " is not available on this system.");
        if (encoding.width < 2 || encoding.height < 2 || !encoding.frame_duration.is_numeric() ||
            encoding.frame_duration.value() <= 0)
            throw MediaError(Code::invalid_operation, "A video stream needs a size of at least 2 by 2 and a frame rate.");
        video_.context = avcodec_alloc_context3(codec);
        video_.frame = av_frame_alloc();
        if (!video_.context || !video_.frame) throw std::bad_alloc();
        AVCodecContext* c = video_.context;
        c->width = encoding.width;
        c->height = encoding.height;
        c->pix_fmt = pixel_format(encoding.codec);
        c->time_base = AVRational{static_cast<int>(encoding.frame_duration.value()), encoding.frame_duration.timescale()};
        c->framerate = av_inv_q(c->time_base);
        c->thread_count = 0;
        const bool ycbcr = encoding.codec != VideoCodec::png;
        const bool untagged = encoding.codec == VideoCodec::prores4444 && encoding.color == ColorDescription{};
        if (ycbcr && !untagged) {
            c->color_primaries = static_cast<AVColorPrimaries>(
                color_value(av_color_primaries_from_name, encoding.color.primaries, AVCOL_PRI_BT709));
            c->color_trc = static_cast<AVColorTransferCharacteristic>(
                color_value(av_color_transfer_from_name, encoding.color.transfer, AVCOL_TRC_BT709));
            c->colorspace = static_cast<AVColorSpace>(color_value(av_color_space_from_name, encoding.color.matrix, AVCOL_SPC_BT709));
            c->color_range = AVCOL_RANGE_MPEG;
        }
        if (global_header) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        Dict options;
        switch (encoding.codec) {
        case VideoCodec::h264:
            av_dict_set(&options.dict, "preset", "medium", 0);
            av_dict_set(&options.dict, "crf", "18", 0);
            break;
        case VideoCodec::hevc:
            av_dict_set(&options.dict, "preset", "medium", 0);
            av_dict_set(&options.dict, "crf", "20", 0);
            av_dict_set(&options.dict, "x265-params", "log-level=error", 0);
            break;
        case VideoCodec::hevc_main10: {
            av_dict_set(&options.dict, "preset", "medium", 0);
            av_dict_set(&options.dict, "crf", "20", 0);
            av_dict_set(&options.dict, "profile", "main10", 0);
            const std::string params = "log-level=error:repeat-headers=1:colorprim=" +
                                       std::string(av_color_primaries_name(c->color_primaries)) +
                                       ":transfer=" + av_color_transfer_name(c->color_trc) +
                                       ":colormatrix=" + av_color_space_name(c->colorspace) + ":range=limited";
            av_dict_set(&options.dict, "x265-params", params.c_str(), 0);
            break;
        }
        case VideoCodec::prores:
            av_dict_set(&options.dict, "profile", "2", 0);  // ProRes 422
            av_dict_set(&options.dict, "vendor", "apl0", 0);
            break;
        case VideoCodec::prores4444:
            av_dict_set(&options.dict, "profile", "4", 0);  // ProRes 4444
            av_dict_set(&options.dict, "vendor", "apl0", 0);
            break;
        case VideoCodec::png: break;
        }
        if (const int error = avcodec_open2(c, codec, &options.dict); error < 0) fail(path_, "the video encoder refused its settings", error);
        if (format_) {
            video_.stream = avformat_new_stream(format_, nullptr);
            if (!video_.stream) throw std::bad_alloc();
            video_.stream->time_base = c->time_base;
            video_.stream->avg_frame_rate = c->framerate;
            if (const int error = avcodec_parameters_from_context(video_.stream->codecpar, c); error < 0)
                fail(path_, "the video stream could not be described", error);
            if (encoding.codec == VideoCodec::hevc || encoding.codec == VideoCodec::hevc_main10)
                video_.stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
        }
        if (encoding.codec != VideoCodec::hevc_main10) {
            sws_ = sws_getContext(c->width, c->height, AV_PIX_FMT_BGRA, c->width, c->height, c->pix_fmt,
                                  SWS_BICUBIC | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
            if (!sws_) throw MediaError(Code::invalid_operation, "The pictures cannot be converted for the video encoder.");
            if (ycbcr) {
                // 8-bit pictures arrive as full-range RGB; the stream is limited-range YCbCr of its matrix.
                const int space = c->colorspace == AVCOL_SPC_BT2020_NCL ? SWS_CS_BT2020 : SWS_CS_ITU709;
                sws_setColorspaceDetails(sws_, sws_getCoefficients(space), 1, sws_getCoefficients(space), 0, 0, 1 << 16,
                                         1 << 16);
            }
        }
    }

    void open_audio(const AudioEncoding& encoding, bool global_header) {
        const AVCodec* codec = avcodec_find_encoder_by_name(encoding.codec == AudioCodec::aac ? "aac" : "pcm_s16le");
        if (!codec) throw MediaError(Code::unsupported_format, "The audio encoder is not available on this system.");
        audio_.context = avcodec_alloc_context3(codec);
        audio_.frame = av_frame_alloc();
        if (!audio_.context || !audio_.frame) throw std::bad_alloc();
        AVCodecContext* c = audio_.context;
        c->sample_rate = encoding.sample_rate;
        c->sample_fmt = encoding.codec == AudioCodec::aac ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_S16;
        av_channel_layout_default(&c->ch_layout, encoding.channels);
        c->time_base = AVRational{1, encoding.sample_rate};
        if (encoding.codec == AudioCodec::aac) c->bit_rate = encoding.bit_rate;
        if (global_header) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (const int error = avcodec_open2(c, codec, nullptr); error < 0) fail(path_, "the audio encoder refused its settings", error);
        audio_.stream = avformat_new_stream(format_, nullptr);
        if (!audio_.stream) throw std::bad_alloc();
        audio_.stream->time_base = c->time_base;
        if (const int error = avcodec_parameters_from_context(audio_.stream->codecpar, c); error < 0)
            fail(path_, "the audio stream could not be described", error);
        audio_channels_ = encoding.channels;
        audio_frame_size_ = c->frame_size > 0 ? c->frame_size : 1024;
        aac_ = encoding.codec == AudioCodec::aac;
    }

    // A decoder's 4:2:0 picture in the stream's own format: its planes are copied as they are.
    void write_planar(const PlanarPicture8& picture, const MediaTime& time) {
        AVCodecContext* c = video_.context;
        const std::size_t w = static_cast<std::size_t>(c->width), h = static_cast<std::size_t>(c->height);
        const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
        if (!takes_planar() || picture.width != c->width || picture.height != c->height || picture.y.size() < w * h ||
            picture.cb.size() < cw * ch || picture.cr.size() < cw * ch)
            throw MediaError(Code::invalid_operation, "A planar picture does not fit the stream.");
        prepare_frame();
        auto copy_plane = [&](int plane, const std::vector<std::uint8_t>& samples, std::size_t pw, std::size_t ph) {
            for (std::size_t row = 0; row < ph; ++row)
                std::memcpy(video_.frame->data[plane] + row * static_cast<std::size_t>(video_.frame->linesize[plane]),
                            samples.data() + row * pw, pw);
        };
        copy_plane(0, picture.y, w, h);
        copy_plane(1, picture.cb, cw, ch);
        copy_plane(2, picture.cr, cw, ch);
        send_video(time);
    }

    void prepare_frame() {
        AVFrame* frame = video_.frame;
        if (!frame->data[0]) {
            frame->format = video_.context->pix_fmt;
            frame->width = video_.context->width;
            frame->height = video_.context->height;
            if (av_frame_get_buffer(frame, 0) < 0) throw std::bad_alloc();
        }
        if (av_frame_make_writable(frame) < 0) throw std::bad_alloc();
    }

    void send_video(const MediaTime& time) {
        if (!time.is_numeric()) throw MediaError(Code::invalid_operation, "A picture needs a numeric time.");
        video_.frame->pts = av_rescale_q(time.value(), AVRational{1, time.timescale()}, video_.context->time_base);
        encode(video_, video_.frame);
    }

    void drain_audio(bool all) {
        const std::size_t channels = static_cast<std::size_t>(audio_channels_);
        while (pending_audio_.size() >= static_cast<std::size_t>(audio_frame_size_) * channels ||
               (all && !pending_audio_.empty())) {
            const int n = std::min<int>(audio_frame_size_, static_cast<int>(pending_audio_.size() / channels));
            AVFrame* frame = audio_.frame;
            av_frame_unref(frame);
            frame->format = audio_.context->sample_fmt;
            frame->nb_samples = n;
            frame->sample_rate = audio_.context->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &audio_.context->ch_layout);
            if (av_frame_get_buffer(frame, 0) < 0) throw std::bad_alloc();
            for (int i = 0; i < n; ++i) {
                for (std::size_t ch = 0; ch < channels; ++ch) {
                    const float sample = pending_audio_[static_cast<std::size_t>(i) * channels + ch];
                    if (aac_) {
                        reinterpret_cast<float*>(frame->data[ch])[i] = sample;
                    } else {
                        const float clamped = std::clamp(sample, -1.0f, 1.0f);
                        reinterpret_cast<std::int16_t*>(frame->data[0])[static_cast<std::size_t>(i) * channels + ch] =
                            static_cast<std::int16_t>(std::lround(clamped * 32767.0f));
                    }
                }
            }
            frame->pts = audio_samples_;
            audio_samples_ += n;
            pending_audio_.erase(pending_audio_.begin(),
                                 pending_audio_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(n) * channels));
            encode(audio_, frame);
        }
    }

    void encode(Encoder& encoder, AVFrame* frame) {
        if (const int error = avcodec_send_frame(encoder.context, frame); error < 0 && error != AVERROR_EOF)
            fail(path_, "the encoder refused a frame", error);
        for (;;) {
            const int error = avcodec_receive_packet(encoder.context, packet_);
            if (error == AVERROR(EAGAIN) || error == AVERROR_EOF) return;
            if (error < 0) fail(path_, "the encoder failed", error);
            if (container_ == Container::png) {
                still_.assign(packet_->data, packet_->data + packet_->size);
                av_packet_unref(packet_);
                continue;
            }
            // A picture lasts one frame period unless the encoder says otherwise, so the last one counts too.
            if (&encoder == &video_ && packet_->duration <= 0) packet_->duration = 1;
            av_packet_rescale_ts(packet_, encoder.context->time_base, encoder.stream->time_base);
            packet_->stream_index = encoder.stream->index;
            const int written = av_interleaved_write_frame(format_, packet_);
            if (written < 0) fail(path_, "the data could not be stored", written);
            check_io();
        }
    }

    void check_io() {
        if (format_ && format_->pb && format_->pb->error < 0) fail(path_, "the data could not be stored", format_->pb->error);
    }

    void write_still() {
        if (still_.empty()) throw MediaError(Code::invalid_operation, "The picture " + ffmpeg::quoted(path_) + " was never given.");
        FILE* file = std::fopen(path_.c_str(), "wbx");
        if (!file)
            throw MediaError(Code::invalid_operation,
                             "The file " + ffmpeg::quoted(path_) + " could not be created: " + std::strerror(errno) + ".");
        const bool ok = std::fwrite(still_.data(), 1, still_.size(), file) == still_.size();
        const int saved = errno;
        if (std::fclose(file) != 0 || !ok)
            throw MediaError(Code::invalid_operation,
                             "The file " + ffmpeg::quoted(path_) + " could not be written: " + std::strerror(ok ? errno : saved) + ".");
    }

    std::string path_;
    Container container_;
    std::mutex mutex_;
    AVFormatContext* format_ = nullptr;
    AVPacket* packet_ = nullptr;
    Encoder video_;
    Encoder audio_;
    VideoCodec video_codec_ = VideoCodec::h264;
    SwsContext* sws_ = nullptr;
    std::vector<float> pending_audio_;
    std::int64_t audio_samples_ = 0;
    int audio_channels_ = 2;
    int audio_frame_size_ = 1024;
    bool aac_ = true;
    std::vector<std::uint8_t> still_;
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<MovieWriter> FfmpegMovieWriterFactory::open(const std::string& path, Container container,
                                                            const std::optional<VideoEncoding>& video,
                                                            const std::optional<AudioEncoding>& audio) {
    if (!video && !audio) throw MediaError(Code::invalid_operation, "A media file needs a picture or sound stream.");
    // The encoders' own chatter stays out of the program's output; failures come back as errors.
    if (av_log_get_level() > AV_LOG_ERROR) av_log_set_level(AV_LOG_ERROR);
    return std::make_unique<FfmpegMovieWriter>(path, container, video, audio);
}

}  // namespace platform::media::ffmpeg
