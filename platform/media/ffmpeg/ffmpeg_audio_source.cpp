#include "platform/media/ffmpeg/ffmpeg_audio_source.h"

#include "platform/media/ffmpeg/input_file.h"
#include "platform/media/media_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>

namespace platform::media::ffmpeg {

namespace {
using Code = MediaError::Code;
}

struct FfmpegAudioSource::Decoder {
    Decoder(const std::string& path, std::int32_t track_id, int rate, int channels)
        : file(path), rate(rate), channels(channels) {
        AVFormatContext* ctx = file.context();
        if (avformat_find_stream_info(ctx, nullptr) < 0)
            throw MediaError(Code::damaged, "The media file " + quoted(path) + " is damaged.");
        const int index = track_id - 1;
        if (index < 0 || index >= static_cast<int>(ctx->nb_streams) ||
            ctx->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            throw MediaError(Code::invalid_operation, "The media file " + quoted(path) + " has no audio track " +
                                                          std::to_string(track_id) + ".");
        stream = ctx->streams[index];
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            if (static_cast<int>(i) != index) ctx->streams[i]->discard = AVDISCARD_ALL;
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!decoder)
            throw MediaError(Code::unsupported_format, "The sound of " + quoted(path) + " cannot be decoded here.");
        codec = avcodec_alloc_context3(decoder);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!codec || !packet || !frame) throw std::bad_alloc();
        if (avcodec_parameters_to_context(codec, stream->codecpar) < 0 || avcodec_open2(codec, decoder, nullptr) < 0)
            throw MediaError(Code::damaged, "The sound of " + quoted(path) + " cannot be decoded.");
        AVChannelLayout out_layout;
        av_channel_layout_default(&out_layout, channels);
        AVChannelLayout in_layout;
        if (codec->ch_layout.nb_channels > 0) {
            av_channel_layout_copy(&in_layout, &codec->ch_layout);
        } else {
            av_channel_layout_default(&in_layout, 2);
        }
        if (swr_alloc_set_opts2(&swr, &out_layout, AV_SAMPLE_FMT_FLT, rate, &in_layout, codec->sample_fmt,
                                codec->sample_rate, 0, nullptr) < 0 ||
            swr_init(swr) < 0)
            throw MediaError(Code::damaged, "The sound of " + quoted(path) + " cannot be converted.");
        av_channel_layout_uninit(&in_layout);
        av_channel_layout_uninit(&out_layout);
    }
    ~Decoder() {
        swr_free(&swr);
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Decodes the next packet's worth into `queue`; false at the end.
    bool pump() {
        while (true) {
            const int received = avcodec_receive_frame(codec, frame);
            if (received == 0) {
                if (!positioned) {
                    const std::int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp
                                                                                           : frame->pts;
                    queue_start = pts == AV_NOPTS_VALUE ? 0
                                                        : static_cast<std::int64_t>(std::llround(
                                                              pts * av_q2d(stream->time_base) * rate));
                    positioned = true;
                }
                const int room = swr_get_out_samples(swr, frame->nb_samples);
                std::vector<float> out(static_cast<std::size_t>(std::max(room, 0)) * channels);
                std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
                const int made = swr_convert(swr, planes, room, const_cast<const std::uint8_t**>(frame->extended_data),
                                             frame->nb_samples);
                if (made > 0) queue.insert(queue.end(), out.begin(), out.begin() + made * channels);
                av_frame_unref(frame);
                return true;
            }
            if (received == AVERROR_EOF) return false;
            if (received != AVERROR(EAGAIN)) return false;
            if (drained) return false;
            if (av_read_frame(file.context(), packet) < 0) {
                avcodec_send_packet(codec, nullptr);
                drained = true;
                continue;
            }
            if (packet->stream_index == stream->index) avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
        }
    }

    void seek(std::int64_t sample) {
        const std::int64_t ts = static_cast<std::int64_t>(static_cast<double>(sample) / rate / av_q2d(stream->time_base));
        av_seek_frame(file.context(), stream->index, std::max<std::int64_t>(ts, 0), AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec);
        swr_init(swr);
        queue.clear();
        positioned = false;
        drained = false;
    }

    void read(std::int64_t sample, float* out, std::size_t frames) {
        const std::size_t ch = static_cast<std::size_t>(channels);
        const std::int64_t queued = static_cast<std::int64_t>(queue.size() / ch);
        if (!positioned || sample < queue_start || sample > queue_start + queued + rate / 4) seek(sample);
        std::size_t filled = 0;
        while (filled < frames) {
            if (!positioned || queue_start + static_cast<std::int64_t>(queue.size() / ch) <= sample) {
                if (!pump()) break;
                continue;
            }
            if (sample < queue_start) {  // before the first decoded sound: silence
                const std::size_t gap = std::min<std::size_t>(frames - filled, static_cast<std::size_t>(queue_start - sample));
                std::fill(out + filled * ch, out + (filled + gap) * ch, 0.0f);
                filled += gap;
                sample += static_cast<std::int64_t>(gap);
                continue;
            }
            const std::size_t skip = static_cast<std::size_t>(sample - queue_start);
            queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(skip * ch));
            queue_start = sample;
            const std::size_t take = std::min(frames - filled, queue.size() / ch);
            std::copy(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(take * ch), out + filled * ch);
            filled += take;
            sample += static_cast<std::int64_t>(take);
        }
        std::fill(out + filled * ch, out + frames * ch, 0.0f);
    }

    InputFile file;
    int rate;
    int channels;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwrContext* swr = nullptr;
    std::deque<float> queue;
    std::int64_t queue_start = 0;  // output sample of queue's first frame
    bool positioned = false;
    bool drained = false;
};

FfmpegAudioSource::FfmpegAudioSource() = default;
FfmpegAudioSource::~FfmpegAudioSource() = default;

void FfmpegAudioSource::read(const AssetTrack& track, const MediaTime& start, int sample_rate, int channels, float* out,
                             std::size_t frames) {
    std::fill(out, out + frames * static_cast<std::size_t>(channels), 0.0f);
    if (track.media_type() != MediaType::audio || !start.is_numeric() || sample_rate <= 0 || channels <= 0) return;
    std::lock_guard lock(mutex_);
    auto& decoder = decoders_[{track.asset_path(), track.track_id()}];
    if (!decoder || decoder->rate != sample_rate || decoder->channels != channels)
        decoder = std::make_unique<Decoder>(track.asset_path(), track.track_id(), sample_rate, channels);
    decoder->read(static_cast<std::int64_t>(std::llround(start.seconds() * sample_rate)), out, frames);
}

}  // namespace platform::media::ffmpeg
