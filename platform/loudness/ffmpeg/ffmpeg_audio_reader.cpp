#include "platform/loudness/ffmpeg/ffmpeg_audio_reader.h"

#include "platform/media/ffmpeg/input_file.h"
#include "platform/media/media_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace platform::loudness {

namespace {

using media::MediaError;
using media::ffmpeg::av_error_text;
using media::ffmpeg::InputFile;
using media::ffmpeg::quoted;

class FfmpegAudioReader : public AudioReader {
public:
    FfmpegAudioReader(const std::string& path, double startSeconds, unsigned channels, unsigned rate)
        : input_(path), channels_(channels), rate_(rate) {
        AVFormatContext* ctx = input_.context();
        stream_ = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (stream_ < 0) throw MediaError(MediaError::Code::unsupported_format, "The file " + quoted(path) + " has no sound.");
        AVStream* stream = ctx->streams[stream_];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec) throw MediaError(MediaError::Code::unsupported_format, "The sound of " + quoted(path) + " cannot be decoded.");
        decoder_ = avcodec_alloc_context3(codec);
        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (!decoder_ || !packet_ || !frame_) throw std::bad_alloc();
        int error = avcodec_parameters_to_context(decoder_, stream->codecpar);
        if (error >= 0) error = avcodec_open2(decoder_, codec, nullptr);
        if (error < 0)
            throw MediaError(MediaError::Code::damaged,
                             "The sound of " + quoted(path) + " cannot be decoded: " + av_error_text(error) + ".");
        if (startSeconds > 0) {
            const int64_t target = static_cast<int64_t>(std::floor(startSeconds / av_q2d(stream->time_base)));
            if (av_seek_frame(ctx, stream_, target, AVSEEK_FLAG_BACKWARD) >= 0) avcodec_flush_buffers(decoder_);
            startSeconds_ = startSeconds;
        }
    }

    ~FfmpegAudioReader() override {
        swr_free(&resampler_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&decoder_);
    }

    FfmpegAudioReader(const FfmpegAudioReader&) = delete;
    FfmpegAudioReader& operator=(const FfmpegAudioReader&) = delete;

    std::size_t read(float* out, std::size_t frames) override {
        while (pending_.size() - pendingPos_ < frames * channels_ && !finished_) decodeMore();
        const std::size_t available = (pending_.size() - pendingPos_) / channels_;
        const std::size_t n = std::min(frames, available);
        std::memcpy(out, pending_.data() + pendingPos_, n * channels_ * sizeof(float));
        pendingPos_ += n * channels_;
        if (pendingPos_ > (1u << 20)) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pendingPos_));
            pendingPos_ = 0;
        }
        return n;
    }

    unsigned channels() const override { return channels_; }
    unsigned sampleRate() const override { return rate_; }

private:
    void ensureResampler() {
        if (resampler_) return;
        AVChannelLayout outLayout;
        av_channel_layout_default(&outLayout, static_cast<int>(channels_));
        AVChannelLayout inLayout;
        if (frame_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame_->ch_layout.nb_channels == 0) {
            av_channel_layout_default(&inLayout, std::max(frame_->ch_layout.nb_channels, 1));
        } else {
            av_channel_layout_copy(&inLayout, &frame_->ch_layout);
        }
        const int error = swr_alloc_set_opts2(&resampler_, &outLayout, AV_SAMPLE_FMT_FLT, static_cast<int>(rate_), &inLayout,
                                              static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        if (error < 0 || swr_init(resampler_) < 0)
            throw MediaError(MediaError::Code::unsupported_format, "The sound of " + quoted(input_.path()) + " cannot be resampled.");
    }

    void append(const uint8_t** data, int inSamples) {
        const int capacity = swr_get_out_samples(resampler_, inSamples) + 16;
        std::vector<float> converted(static_cast<std::size_t>(capacity) * channels_);
        auto* outData = reinterpret_cast<uint8_t*>(converted.data());
        const int got = swr_convert(resampler_, &outData, capacity, data, inSamples);
        if (got < 0) throw MediaError(MediaError::Code::damaged, "The sound of " + quoted(input_.path()) + " cannot be resampled.");
        std::size_t skip = 0;
        if (skipFrames_ > 0) {
            skip = static_cast<std::size_t>(std::min<int64_t>(skipFrames_, got));
            skipFrames_ -= static_cast<int64_t>(skip);
        }
        pending_.insert(pending_.end(), converted.begin() + static_cast<std::ptrdiff_t>(skip * channels_),
                        converted.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(got) * channels_));
    }

    void decodeMore() {
        for (;;) {
            int error = avcodec_receive_frame(decoder_, frame_);
            if (error == 0) {
                ensureResampler();
                if (startSeconds_ > 0 && !positioned_) {
                    positioned_ = true;
                    const int64_t pts = frame_->best_effort_timestamp;
                    if (pts != AV_NOPTS_VALUE) {
                        const double at = pts * av_q2d(input_.context()->streams[stream_]->time_base);
                        skipFrames_ = std::max<int64_t>(0, std::llround((startSeconds_ - at) * rate_));
                    }
                }
                append(const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
                av_frame_unref(frame_);
                return;
            }
            if (error == AVERROR_EOF) {
                if (resampler_) append(nullptr, 0);  // the resampler's tail
                finished_ = true;
                return;
            }
            if (error != AVERROR(EAGAIN))
                throw MediaError(MediaError::Code::damaged,
                                 "The sound of " + quoted(input_.path()) + " cannot be decoded: " + av_error_text(error) + ".");
            if (draining_) {
                finished_ = true;
                return;
            }
            error = av_read_frame(input_.context(), packet_);
            if (error == AVERROR_EOF) {
                avcodec_send_packet(decoder_, nullptr);
                draining_ = true;
                continue;
            }
            if (error < 0)
                throw MediaError(MediaError::Code::damaged,
                                 "The file " + quoted(input_.path()) + " cannot be read: " + av_error_text(error) + ".");
            if (packet_->stream_index == stream_) {
                error = avcodec_send_packet(decoder_, packet_);
                // A damaged packet is skipped, as players do.
                (void)error;
            }
            av_packet_unref(packet_);
        }
    }

    InputFile input_;
    unsigned channels_;
    unsigned rate_;
    int stream_ = -1;
    AVCodecContext* decoder_ = nullptr;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwrContext* resampler_ = nullptr;
    std::vector<float> pending_;
    std::size_t pendingPos_ = 0;
    double startSeconds_ = 0;
    bool positioned_ = false;
    int64_t skipFrames_ = 0;
    bool draining_ = false;
    bool finished_ = false;
};

} // namespace

std::unique_ptr<AudioReader> openFfmpegAudioReader(const std::string& path, double startSeconds, unsigned channels,
                                                   unsigned sampleRate) {
    return std::make_unique<FfmpegAudioReader>(path, startSeconds, channels, sampleRate);
}

AudioReaderFactory ffmpegAudioReaderFactory(unsigned channels, unsigned sampleRate) {
    return [channels, sampleRate](const std::string& path, double startSeconds) {
        return openFfmpegAudioReader(path, startSeconds, channels, sampleRate);
    };
}

} // namespace platform::loudness
