#include "platform/media/ffmpeg/ffmpeg_frame_source.h"

#include "platform/media/ffmpeg/input_file.h"
#include "platform/media/ffmpeg/yuv420_to_bgra.h"
#include "platform/media/frame_pool.h"
#include "platform/media/media_error.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <future>
#include <optional>
#include <thread>
#include <utility>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace platform::media::ffmpeg {

namespace {

using Code = MediaError::Code;
constexpr int kMaxLeadInSeeks = 4;
__extension__ typedef __int128 Int128;

std::int64_t timestamp_of(const AVFrame* frame) {
    return frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
}

}  // namespace

struct FfmpegFrameSource::Decoder {
    Decoder(const std::string& path, std::int32_t track_id) : file(path) {
        AVFormatContext* ctx = file.context();
        if (const int error = avformat_find_stream_info(ctx, nullptr); error < 0)
            throw MediaError(Code::damaged,
                             "The media file " + quoted(path) + " is damaged (" + av_error_text(error) + ").");
        const int index = track_id - 1;
        if (index < 0 || index >= static_cast<int>(ctx->nb_streams) ||
            ctx->streams[index]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
            throw MediaError(Code::invalid_operation, "The media file " + quoted(path) + " has no video track " +
                                                          std::to_string(track_id) + ".");
        stream = ctx->streams[index];
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            if (static_cast<int>(i) != index) ctx->streams[i]->discard = AVDISCARD_ALL;
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!decoder)
            throw MediaError(Code::unsupported_format, "The video of " + quoted(path) + " uses the codec " +
                                                           avcodec_get_name(stream->codecpar->codec_id) +
                                                           ", which cannot be decoded here.");
        codec = avcodec_alloc_context3(decoder);
        packet = av_packet_alloc();
        current = av_frame_alloc();
        pending = av_frame_alloc();
        spare = av_frame_alloc();
        if (!codec || !packet || !current || !pending || !spare) throw std::bad_alloc();
        // Several threads per stream: an export decodes 1080p and larger sources as fast as it draws them.
        codec->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        if (avcodec_parameters_to_context(codec, stream->codecpar) < 0 || avcodec_open2(codec, decoder, nullptr) < 0)
            throw MediaError(Code::damaged, "The video of " + quoted(path) + " cannot be decoded.");
    }
    ~Decoder() {
        settle();
        sws_freeContext(sws);
        av_frame_free(&spare);
        av_frame_free(&pending);
        av_frame_free(&current);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // The next picture into `into`; false at the end of the stream.
    bool decode_next(AVFrame* into) {
        while (true) {
            const int received = avcodec_receive_frame(codec, into);
            if (received == 0) return true;
            if (received == AVERROR_EOF) return false;
            if (received != AVERROR(EAGAIN))
                throw MediaError(Code::damaged, "The video of " + quoted(file.path()) + " cannot be decoded (" +
                                                    av_error_text(received) + ").");
            if (drained) return false;
            if (av_read_frame(file.context(), packet) < 0) {
                avcodec_send_packet(codec, nullptr);  // drain what the decoder still holds
                drained = true;
                continue;
            }
            if (packet->stream_index == stream->index)
                avcodec_send_packet(codec, packet);  // a bad packet only costs its picture
            av_packet_unref(packet);
        }
    }

    void seek(std::int64_t target) {
        settle();
        ahead_decoded.reset();
        ahead_error = nullptr;
        pending_picture.reset();
        has_current = has_pending = drained = false;
        picture.reset();
        planar.reset();
        // Seeks find key pictures by decode time. A key picture shown after `target` (B-frame delay, or
        // the leading pictures of an open group that refer to the group before) cannot give the picture
        // at `target`: decoding then starts one key picture earlier.
        std::int64_t at = target;
        std::int64_t landed_dts = 0;
        for (int attempt = 0; attempt < kMaxLeadInSeeks; ++attempt) {
            const bool moved = av_seek_frame(file.context(), stream->index, at, AVSEEK_FLAG_BACKWARD) >= 0;
            avcodec_flush_buffers(codec);
            if (!moved && attempt > 0) {
                // Nothing earlier: the first landing is as good as it gets.
                av_seek_frame(file.context(), stream->index, target, AVSEEK_FLAG_BACKWARD);
                avcodec_flush_buffers(codec);
                return;
            }
            if (!read_stream_packet()) return;
            const std::int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            const bool shown_after = (packet->flags & AV_PKT_FLAG_KEY) && packet->pts != AV_NOPTS_VALUE &&
                                     packet->pts > target && dts != AV_NOPTS_VALUE;
            if (!shown_after || (attempt > 0 && dts >= landed_dts)) {
                avcodec_send_packet(codec, packet);  // the landing packet starts the decode
                av_packet_unref(packet);
                return;
            }
            av_packet_unref(packet);
            landed_dts = dts;
            at = dts - 1;
        }
        av_seek_frame(file.context(), stream->index, at, AVSEEK_FLAG_BACKWARD);
        avcodec_flush_buffers(codec);
    }

    // The next packet of this stream into `packet`; false at the end of the file.
    bool read_stream_packet() {
        while (av_read_frame(file.context(), packet) >= 0) {
            if (packet->stream_index == stream->index) return true;
            av_packet_unref(packet);
        }
        return false;
    }

    // Whether `target` lies at or a little ahead of `current`, so decoding on reaches it without a seek.
    bool reaches(std::int64_t target) const {
        const std::int64_t far = static_cast<std::int64_t>(5.0 / av_q2d(stream->time_base));
        return has_current && target >= timestamp_of(current) && target - timestamp_of(current) <= far;
    }

    // Leaves in `current` the last picture whose timestamp is at or before `target`; `stepped` tells
    // how many pictures that took (none after a seek).
    void advance_to(std::int64_t target) {
        settle();
        stepped = 0;
        const bool seeks = !reaches(target);
        if (seeks) seek(target);
        while (true) {
            if (!has_pending) {
                if (!next_into_pending()) return;
                has_pending = true;
            }
            if (timestamp_of(pending) > target) return;
            std::swap(current, pending);
            has_current = true;
            has_pending = false;
            picture = std::move(pending_picture);  // made by a read-ahead, or none
            planar.reset();
            if (!seeks) ++stepped;
        }
    }

    // The next picture into `pending`: the one read ahead when there is one, else decoded now.
    bool next_into_pending() {
        if (auto error = std::exchange(ahead_error, nullptr)) std::rethrow_exception(error);
        pending_picture.reset();
        if (auto decoded = std::exchange(ahead_decoded, std::nullopt)) {
            std::swap(pending, spare);
            return *decoded;
        }
        return decode_next(pending);
    }

    // While the caller draws the picture it was given, the next one (already decoded, as finding
    // the current one meant looking one past it) is converted, and the one after it decoded, on a
    // thread of its own, so reading on picture by picture (playback) waits for neither. What it
    // finds, a decoding error too, is taken up where it would have been met.
    void read_ahead() {
        if (!has_pending || ahead.valid() || ahead_decoded || ahead_error) return;
        ahead = std::async(std::launch::async, [this] {
            if (!pending_picture) try {
                    pending_picture = convert_frame(pending);
                } catch (const std::exception&) {
                    // converted again, and reported, when the picture is asked for
                }
            try {
                ahead_decoded = decode_next(spare);
            } catch (...) {
                ahead_error = std::current_exception();
            }
        });
    }

    // Waits for a read-ahead; every use of the decoder but `reaches` comes after this.
    void settle() {
        if (ahead.valid()) ahead.get();
    }

    // The YCbCr matrix the stream declares, as swscale names it; untagged standard-definition
    // pictures keep swscale's BT.601 default, untagged HD ones read as BT.709.
    static int swscale_space(const AVFrame* frame) {
        switch (frame->colorspace) {
        case AVCOL_SPC_BT709: return SWS_CS_ITU709;
        case AVCOL_SPC_BT2020_NCL:
        case AVCOL_SPC_BT2020_CL: return SWS_CS_BT2020;
        case AVCOL_SPC_SMPTE240M: return SWS_CS_SMPTE240M;
        case AVCOL_SPC_FCC: return SWS_CS_FCC;
        case AVCOL_SPC_UNSPECIFIED: return frame->height > 576 ? SWS_CS_ITU709 : SWS_CS_DEFAULT;
        default: return SWS_CS_DEFAULT;
        }
    }

    static bool full_range(const AVFrame* frame) { return frame->color_range == AVCOL_RANGE_JPEG; }

    // The stream's matrix and range for swscale.
    void apply_color_details(const AVFrame* frame) {
        int* inv_table = nullptr;
        int* table = nullptr;
        int src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
        if (sws_getColorspaceDetails(sws, &inv_table, &src_range, &table, &dst_range, &brightness, &contrast,
                                     &saturation) < 0)
            return;  // RGB sources have no matrix to choose
        sws_setColorspaceDetails(sws, sws_getCoefficients(swscale_space(frame)), full_range(frame) ? 1 : 0, table, 1,
                                 brightness, contrast, saturation);
    }

    // The converter that gives swscale's bytes for 8-bit 4:2:0 pictures like `frame` without
    // swscale's per-pixel loop; null for other pictures, which swscale converts.
    const Yuv420ToBgra* direct_converter(const AVFrame* frame) {
        if (frame->format != AV_PIX_FMT_YUV420P) return nullptr;
        const int space = swscale_space(frame);
        const bool full = full_range(frame);
        if (direct_made && direct_width == frame->width && direct_height == frame->height && direct_space == space &&
            direct_full == full)
            return direct ? &*direct : nullptr;
        const int* table = sws_getCoefficients(space);
        direct = Yuv420ToBgra::make(frame->width, frame->height, {table[0], table[1], table[2], table[3]}, full);
        direct_made = true;
        direct_width = frame->width;
        direct_height = frame->height;
        direct_space = space;
        direct_full = full;
        return direct ? &*direct : nullptr;
    }

    static std::optional<ColorDescription> color_of(const AVFrame* frame) {
        if (frame->color_primaries == AVCOL_PRI_UNSPECIFIED && frame->color_trc == AVCOL_TRC_UNSPECIFIED &&
            frame->colorspace == AVCOL_SPC_UNSPECIFIED)
            return std::nullopt;
        auto name = [](const char* n) { return n ? std::string(n) : std::string(); };
        ColorDescription d;
        if (frame->color_primaries != AVCOL_PRI_UNSPECIFIED) d.primaries = name(av_color_primaries_name(frame->color_primaries));
        if (frame->color_trc != AVCOL_TRC_UNSPECIFIED) d.transfer = name(av_color_transfer_name(frame->color_trc));
        if (frame->colorspace != AVCOL_SPC_UNSPECIFIED) d.matrix = name(av_color_space_name(frame->colorspace));
        return d;
    }

    // The BGRA converter for pictures like `frame`, made afresh when their size or format changes. It
    // runs on swscale's own slice threads, which give the same bytes as one thread: converting a large
    // picture is otherwise the longest step between decoding and drawing.
    SwsContext* converter(const AVFrame* frame) {
        if (sws && sws_width == frame->width && sws_height == frame->height && sws_format == frame->format) return sws;
        sws_freeContext(sws);
        sws = sws_alloc_context();
        if (!sws) throw std::bad_alloc();
        av_opt_set_int(sws, "srcw", frame->width, 0);
        av_opt_set_int(sws, "srch", frame->height, 0);
        av_opt_set_int(sws, "src_format", frame->format, 0);
        av_opt_set_int(sws, "dstw", frame->width, 0);
        av_opt_set_int(sws, "dsth", frame->height, 0);
        av_opt_set_int(sws, "dst_format", AV_PIX_FMT_BGRA, 0);
        av_opt_set_int(sws, "sws_flags", SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, 0);
        av_opt_set_int(sws, "threads", static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u)), 0);
        if (sws_init_context(sws, nullptr, nullptr) < 0) {
            sws_freeContext(sws);
            sws = nullptr;
            throw MediaError(Code::damaged, "The video of " + quoted(file.path()) + " has an unusable picture format.");
        }
        sws_width = frame->width;
        sws_height = frame->height;
        sws_format = frame->format;
        return sws;
    }

    std::shared_ptr<const VideoFrame> convert() {
        if (!picture) picture = convert_frame(current);
        return picture;
    }

    std::shared_ptr<const VideoFrame> convert_frame(const AVFrame* frame) {
        const int width = frame->width;
        const int height = frame->height;
        auto out = pictures.take(width, height);
        out->color = color_of(frame);
        if (const Yuv420ToBgra* fast = direct_converter(frame)) {
            const Yuv420ToBgra::Planes planes{{frame->data[0], frame->data[1], frame->data[2]},
                                              {frame->linesize[0], frame->linesize[1], frame->linesize[2]}};
            fast->convert(planes, out->pixels.data(), out->stride, 0, height);
            return out;
        }
        converter(frame);
        apply_color_details(frame);
        // The output frame borrows the picture's storage (its buffer frees nothing).
        AVFrame* target = av_frame_alloc();
        if (!target) throw std::bad_alloc();
        target->format = AV_PIX_FMT_BGRA;
        target->width = width;
        target->height = height;
        target->data[0] = out->pixels.data();
        target->linesize[0] = out->stride;
        target->buf[0] = av_buffer_create(out->pixels.data(), out->pixels.size(), [](void*, std::uint8_t*) {}, nullptr, 0);
        const int scaled = target->buf[0] ? sws_scale_frame(sws, target, frame) : AVERROR(ENOMEM);
        av_frame_free(&target);
        if (scaled < 0)
            throw MediaError(Code::damaged, "The video of " + quoted(file.path()) + " cannot be converted (" +
                                                av_error_text(scaled) + ").");
        return out;
    }

    // `current` as it is, when it is 8-bit 4:2:0 in limited-range BT.709; null otherwise.
    std::shared_ptr<const VideoFrame> planar_picture() {
        if (planar) return planar;
        const bool bt709 = current->colorspace == AVCOL_SPC_BT709 ||
                           (current->colorspace == AVCOL_SPC_UNSPECIFIED && current->height > 576);
        if (current->format != AV_PIX_FMT_YUV420P || current->color_range == AVCOL_RANGE_JPEG || !bt709) return nullptr;
        const int width = current->width;
        const int height = current->height;
        auto picture8 = std::make_shared<PlanarPicture8>();
        picture8->width = width;
        picture8->height = height;
        auto copy_plane = [&](int plane, std::vector<std::uint8_t>& out, int w, int h) {
            out.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
            for (int row = 0; row < h; ++row)
                std::memcpy(out.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(w),
                            current->data[plane] + static_cast<std::ptrdiff_t>(row) * current->linesize[plane],
                            static_cast<std::size_t>(w));
        };
        copy_plane(0, picture8->y, width, height);
        copy_plane(1, picture8->cb, (width + 1) / 2, (height + 1) / 2);
        copy_plane(2, picture8->cr, (width + 1) / 2, (height + 1) / 2);
        auto out = std::make_shared<VideoFrame>();
        out->width = width;
        out->height = height;
        out->color = color_of(current);
        out->planar = std::move(picture8);
        planar = out;
        return planar;
    }

    InputFile file;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* current = nullptr;
    AVFrame* pending = nullptr;
    AVFrame* spare = nullptr;  // the picture after `pending`, when read ahead
    SwsContext* sws = nullptr;
    int sws_width = 0;
    int sws_height = 0;
    int sws_format = AV_PIX_FMT_NONE;
    FramePool pictures{4};               // converted pictures, reused once given up
    std::optional<Yuv420ToBgra> direct;  // for pictures of the size, matrix and range below
    bool direct_made = false;
    int direct_width = 0;
    int direct_height = 0;
    int direct_space = 0;
    bool direct_full = false;
    std::uint64_t last_use = 0;
    bool has_current = false;
    bool has_pending = false;
    bool drained = false;
    std::shared_ptr<const VideoFrame> picture;  // `current` converted
    std::shared_ptr<const VideoFrame> planar;   // `current` as it is
    int stepped = 0;                            // pictures the last advance moved on
    std::future<void> ahead;                    // the read-ahead, while it runs
    std::optional<bool> ahead_decoded;          // its decoding's answer for `spare`, not taken yet
    std::exception_ptr ahead_error;             // or its decoding's error
    std::shared_ptr<const VideoFrame> pending_picture;  // `pending` converted by it
};

FfmpegFrameSource::FfmpegFrameSource() = default;
FfmpegFrameSource::~FfmpegFrameSource() = default;

FfmpegFrameSource::Decoder* FfmpegFrameSource::decoder_at(const AssetTrack& track, const MediaTime& time) {
    if (track.media_type() != MediaType::video || !time.is_numeric()) return nullptr;
    if (track.time_range().is_numeric() && !track.time_range().contains(time)) return nullptr;
    auto& pool = decoders_[{track.asset_path(), track.track_id()}];
    if (pool.empty()) pool.push_back(std::make_unique<Decoder>(track.asset_path(), track.track_id()));
    const AVRational tb = pool.front()->stream->time_base;
    // floor(time / time_base), exactly
    const Int128 numerator = static_cast<Int128>(time.value()) * tb.den;
    const Int128 denominator = static_cast<Int128>(time.timescale()) * tb.num;
    Int128 ticks = numerator / denominator;
    if (numerator % denominator != 0 && numerator < 0) --ticks;
    const auto target = static_cast<std::int64_t>(ticks);
    // Two layers showing one file at different times (a picture-in-picture of a clip further on)
    // each keep a decoder of their own, so neither sends the other back to a key frame every frame.
    Decoder* chosen = nullptr;
    for (const auto& decoder : pool)
        if (decoder->reaches(target) &&
            (!chosen || timestamp_of(decoder->current) > timestamp_of(chosen->current)))
            chosen = decoder.get();
    for (const auto& decoder : pool)
        if (!chosen && !decoder->has_current) chosen = decoder.get();  // not started yet
    if (!chosen && pool.size() < kDecodersPerTrack) {
        pool.push_back(std::make_unique<Decoder>(track.asset_path(), track.track_id()));
        chosen = pool.back().get();
    }
    if (!chosen)
        chosen = std::min_element(pool.begin(), pool.end(), [](const auto& a, const auto& b) {
                     return a->last_use < b->last_use;
                 })->get();
    chosen->last_use = ++uses_;
    chosen->advance_to(target);
    return chosen->has_current ? chosen : nullptr;
}

std::shared_ptr<const VideoFrame> FfmpegFrameSource::frame(const AssetTrack& track, const MediaTime& time) {
    std::lock_guard lock(mutex_);
    Decoder* decoder = decoder_at(track, time);
    if (!decoder) return nullptr;
    auto picture = decoder->convert();
    // One picture on from the last request: the next request most likely wants the next picture.
    if (decoder->stepped == 1) decoder->read_ahead();
    return picture;
}

std::shared_ptr<const VideoFrame> FfmpegFrameSource::planar_frame(const AssetTrack& track, const MediaTime& time) {
    std::lock_guard lock(mutex_);
    Decoder* decoder = decoder_at(track, time);
    return decoder ? decoder->planar_picture() : nullptr;
}

}  // namespace platform::media::ffmpeg
