#include "platform/media/ffmpeg/ffmpeg_lead_in.h"

#include "platform/media/ffmpeg/input_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/mathematics.h>
}

#include <deque>
#include <exception>
#include <memory>

namespace platform::media::ffmpeg {

namespace {

constexpr std::size_t kMaxStepsBack = 64;

struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

struct Seen {
    std::int64_t pts = 0;
    bool key = false;
};

}  // namespace

std::optional<MediaTime> decode_lead_in(const std::string& path, std::int32_t track_id, const MediaTime& time) {
    if (!time.is_numeric() || time.timescale() <= 0) return std::nullopt;
    try {
        InputFile file(path);
        AVFormatContext* ctx = file.context();
        const int index = track_id - 1;
        if (index < 0 || index >= static_cast<int>(ctx->nb_streams) ||
            ctx->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            return std::nullopt;
        AVStream* stream = ctx->streams[index];
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            if (static_cast<int>(i) != index) ctx->streams[i]->discard = AVDISCARD_ALL;
        const AVRational tb = stream->time_base;
        const std::int64_t target =
            av_rescale_q_rnd(time.value(), AVRational{1, time.timescale()}, tb, AV_ROUND_DOWN);
        std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
        if (!packet) return std::nullopt;
        auto next = [&]() {
            while (av_read_frame(ctx, packet.get()) >= 0) {
                if (packet->stream_index == index) return true;
                av_packet_unref(packet.get());
            }
            return false;
        };

        if (av_seek_frame(ctx, index, target, AVSEEK_FLAG_BACKWARD) < 0 || !next()) return std::nullopt;
        const bool key = packet->flags & AV_PKT_FLAG_KEY;
        const std::int64_t key_pts = packet->pts;
        const std::int64_t key_dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        av_packet_unref(packet.get());
        if (!key || key_pts == AV_NOPTS_VALUE || key_dts == AV_NOPTS_VALUE || key_pts <= target) return std::nullopt;

        // The key picture is shown after the wanted one: look at the pictures decoded before it.
        if (av_seek_frame(ctx, index, key_dts - 1, AVSEEK_FLAG_BACKWARD) < 0) return time;
        std::deque<Seen> before;
        while (next()) {
            const std::int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            const Seen seen{packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0};
            av_packet_unref(packet.get());
            if (dts == AV_NOPTS_VALUE || dts >= key_dts) break;
            before.push_back(seen);
            if (before.size() > kMaxStepsBack) before.pop_front();
        }
        std::optional<std::int64_t> latest;
        for (auto it = before.rbegin(); it != before.rend(); ++it) {
            if (it->pts != AV_NOPTS_VALUE && it->pts < target && (!latest || it->pts > *latest)) latest = it->pts;
            if (it->key) break;
        }
        if (!latest) return time;
        const MediaTime shown = MediaTime(*latest * tb.num, tb.den);
        return shown < time ? shown : time;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace platform::media::ffmpeg
