#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"

#include "platform/media/ffmpeg/input_file.h"

#include "platform/media/media_error.h"
#include "platform/media/media_location.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/display.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

#include <cmath>
#include <cstdio>

namespace platform::media::ffmpeg {

namespace {

using Code = MediaError::Code;

MediaTime stream_time(std::int64_t ts, AVRational tb) {
    if (ts == AV_NOPTS_VALUE || tb.num <= 0 || tb.den <= 0) return MediaTime::invalid();
    std::int64_t scaled = 0;
    if (__builtin_mul_overflow(ts, static_cast<std::int64_t>(tb.num), &scaled)) return MediaTime::invalid();
    return MediaTime::from_ratio(scaled, tb.den, tb.den);
}

AffineTransform display_transform(const std::int32_t* m) {
    constexpr double kFixed16 = 65536.0;
    return {m[0] / kFixed16, m[1] / kFixed16, m[3] / kFixed16, m[4] / kFixed16, m[6] / kFixed16, m[7] / kFixed16};
}

// Where the indexed media of a stream ends in the file; -1 without an index.
std::int64_t indexed_data_end(AVStream* st) {
    std::int64_t end = -1;
    const int count = avformat_index_get_entries_count(st);
    for (int i = 0; i < count; ++i) {
        const AVIndexEntry* entry = avformat_index_get_entry(st, i);
        if (entry && entry->pos >= 0) end = std::max(end, entry->pos + entry->size);
    }
    return end;
}

std::optional<TrackDescription> describe_stream(AVStream* st) {
    const AVCodecParameters* par = st->codecpar;
    if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO) return std::nullopt;
    if (st->disposition & AV_DISPOSITION_ATTACHED_PIC) return std::nullopt;  // cover art, not a picture track

    TrackDescription t;
    t.track_id = st->index + 1;
    t.media_type = par->codec_type == AVMEDIA_TYPE_VIDEO ? MediaType::video : MediaType::audio;
    t.codec = avcodec_get_name(par->codec_id);
    t.decodable = par->codec_id != AV_CODEC_ID_NONE && avcodec_find_decoder(par->codec_id) != nullptr;
    if (st->time_base.num == 1 && st->time_base.den > 0) t.natural_time_scale = st->time_base.den;

    const MediaTime start =
        st->start_time == AV_NOPTS_VALUE ? MediaTime::zero() : stream_time(st->start_time, st->time_base);
    MediaTime duration = stream_time(st->duration, st->time_base);
    // The asset timeline starts at zero; priming before it (negative start times) is not media.
    if (duration.is_numeric() && start.is_numeric() && start + duration > MediaTime::zero())
        t.time_range = MediaTimeRange::from_start_end(MediaTime::zero(), start + duration);

    if (t.media_type == MediaType::video) {
        if (par->width > 0 && par->height > 0) {
            double width = par->width;
            const AVRational sar = st->sample_aspect_ratio.num > 0 ? st->sample_aspect_ratio : par->sample_aspect_ratio;
            if (sar.num > 0 && sar.den > 0 && sar.num != sar.den) width = width * sar.num / sar.den;
            t.natural_size = Size{width, static_cast<double>(par->height)};
        }
        if (const AVPixFmtDescriptor* pixels = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(par->format)))
            t.has_alpha = (pixels->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
        t.preferred_transform = AffineTransform::identity();
        std::size_t size = 0;
        if (const std::uint8_t* data = av_stream_get_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, &size);
            data && size >= 9 * sizeof(std::int32_t)) {
            std::int32_t matrix[9];
            std::memcpy(matrix, data, sizeof matrix);
            t.preferred_transform = display_transform(matrix);
        }
        AVRational rate =
            st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            t.nominal_frame_rate = av_q2d(rate);
            t.min_frame_duration = MediaTime::from_ratio(rate.den, rate.num, t.natural_time_scale.value_or(rate.num));
            if (start.is_numeric()) t.first_picture = MediaTimeRange(start, *t.min_frame_duration);
        }
    } else {
        AudioFormat format;
        format.sample_rate = par->sample_rate;
        format.channels = par->ch_layout.nb_channels;
        if (const char* name = av_get_sample_fmt_name(static_cast<AVSampleFormat>(par->format)))
            format.sample_format = name;
        char layout[128] = {};
        if (av_channel_layout_describe(&par->ch_layout, layout, sizeof layout) > 0) format.channel_layout = layout;
        t.audio_format = format;
    }
    return t;
}

// "HH:MM:SS:FF" (";" or "." before the frames for drop frame) at `quanta` frames per second.
std::optional<StartTimecode> parse_timecode(const char* text, std::int32_t quanta) {
    if (!text || quanta < 1) return std::nullopt;
    int h = 0, m = 0, sec = 0, f = 0;
    char separator = ':';
    if (std::sscanf(text, "%d:%d:%d%c%d", &h, &m, &sec, &separator, &f) != 5 || h < 0 || m < 0 || m > 59 || sec < 0 ||
        sec > 59 || f < 0 || f >= quanta)
        return std::nullopt;
    StartTimecode timecode;
    timecode.quanta = quanta;
    timecode.drop_frame = separator == ';' || separator == '.';
    std::int64_t frame = ((std::int64_t(h) * 60 + m) * 60 + sec) * quanta + f;
    if (timecode.drop_frame) {
        const std::int64_t dropped = std::llround(quanta * 0.066666);
        const std::int64_t minutes = std::int64_t(h) * 60 + m;
        frame -= dropped * (minutes - minutes / 10);
    }
    timecode.frame = frame;
    return timecode;
}

// The first sample of a QuickTime timecode track as stored: a big-endian frame count, with the frames
// per second and the drop-frame bit of the track's description. None when the file has no such track;
// a track that cannot be read gives a present but empty answer.
std::optional<std::optional<StartTimecode>> timecode_track_start(AVFormatContext* ctx) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        if (st->codecpar->codec_tag != MKTAG('t', 'm', 'c', 'd')) continue;
        const std::uint8_t* description = st->codecpar->extradata;
        // reserved (4), flags (4), time scale (4), frame duration (4), frames per second (1)
        if (!description || st->codecpar->extradata_size < 17 || description[16] == 0 || !ctx->pb)
            return std::optional<StartTimecode>();
        if (avformat_index_get_entries_count(st) < 1) return std::optional<StartTimecode>();
        const AVIndexEntry* first = avformat_index_get_entry(st, 0);
        if (!first || first->size < 4) return std::optional<StartTimecode>();
        const std::int64_t resume = avio_tell(ctx->pb);
        std::uint8_t bytes[4] = {};
        const bool read = avio_seek(ctx->pb, first->pos, SEEK_SET) >= 0 && avio_read(ctx->pb, bytes, 4) == 4;
        avio_seek(ctx->pb, resume, SEEK_SET);
        if (!read) return std::optional<StartTimecode>();
        return StartTimecode{static_cast<std::int64_t>(AV_RB32(bytes)), description[16],
                             (AV_RB32(description + 4) & 1u) != 0};
    }
    return std::nullopt;
}

// The file's start timecode: the first sample of its timecode track, else the "timecode" tag of the
// container or of a stream, counted at the timecode track's rate (else the picture's).
std::optional<StartTimecode> start_timecode(AVFormatContext* ctx) {
    if (auto track = timecode_track_start(ctx)) return *track;
    const char* text = nullptr;
    AVRational rate{0, 1};
    if (const AVDictionaryEntry* entry = av_dict_get(ctx->metadata, "timecode", nullptr, 0)) text = entry->value;
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        const AVDictionaryEntry* entry = av_dict_get(st->metadata, "timecode", nullptr, 0);
        if (entry && (!text || st->codecpar->codec_type == AVMEDIA_TYPE_DATA)) {
            text = entry->value;
            if (st->r_frame_rate.num > 0) rate = st->r_frame_rate;
        }
        if (rate.num == 0 && st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && st->avg_frame_rate.num > 0) rate = st->avg_frame_rate;
    }
    if (!text || rate.num <= 0 || rate.den <= 0) return std::nullopt;
    return parse_timecode(text, static_cast<std::int32_t>(std::lround(av_q2d(rate))));
}

}  // namespace

std::shared_ptr<const Asset> FfmpegAssetLoader::load(const std::string& location) {
    const std::string path = local_media_path(location).string();

    InputFile file(path);
    AVFormatContext* ctx = file.context();
    if (const int error = avformat_find_stream_info(ctx, nullptr); error < 0)
        throw MediaError(Code::damaged,
                         "The media file " + quoted(path) + " is damaged (" + av_error_text(error) + ").");

    AssetDescription description;
    description.format_name = ctx->iformat->name;
    // Containers that keep no per-stream length (Matroska) give their tracks the file's length.
    const MediaTime file_duration = ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0
                                        ? MediaTime(ctx->duration, AV_TIME_BASE)
                                        : MediaTime::invalid();
    MediaTime end = MediaTime::invalid();
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        AVStream* st = ctx->streams[i];
        std::optional<TrackDescription> track = describe_stream(st);
        if (!track) continue;
        if (const std::int64_t data_end = indexed_data_end(st); data_end > file.file_size())
            throw MediaError(Code::damaged, "The media file " + quoted(path) + " is cut short: its " +
                                                std::string(to_string(track->media_type)) + " data runs to byte " +
                                                std::to_string(data_end) + " but the file ends at byte " +
                                                std::to_string(file.file_size()) + ".");
        if (!track->time_range.is_valid() && file_duration.is_numeric())
            track->time_range = MediaTimeRange(MediaTime::zero(), file_duration);
        if (track->time_range.is_numeric())
            end = end.is_valid() ? max(end, track->time_range.end()) : track->time_range.end();
        description.tracks.push_back(std::move(*track));
    }
    if (description.tracks.empty())
        throw MediaError(Code::unsupported_format, "The file " + quoted(path) + " holds no audio or video.");
    if (!end.is_valid()) end = file_duration;
    description.duration = end.is_valid() ? end : MediaTime::indefinite();
    description.start_timecode = start_timecode(ctx);
    return std::make_shared<const Asset>(path, std::move(description));
}

}  // namespace platform::media::ffmpeg
