#include "platform/media/ffmpeg/png_still.h"

#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "platform/media/ffmpeg/input_file.h"
#include "platform/media/media_error.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <memory>

namespace platform::media::ffmpeg {
namespace {

using Code = MediaError::Code;

template <class T, void (*Free)(T**)>
struct Freer {
    void operator()(T* p) const { Free(&p); }
};
using FramePtr = std::unique_ptr<AVFrame, Freer<AVFrame, av_frame_free>>;
using PacketPtr = std::unique_ptr<AVPacket, Freer<AVPacket, av_packet_free>>;
using CodecPtr = std::unique_ptr<AVCodecContext, Freer<AVCodecContext, avcodec_free_context>>;

// The picture's time: a second in, so a movie that opens on black still shows something.
MediaTime still_time(const AssetTrack& track, const MediaTime& duration) {
    auto start = track.first_picture() ? track.first_picture()->start() : track.time_range().start();
    if (!start.is_numeric()) start = MediaTime::zero();
    if (duration.is_numeric() && duration.seconds() > 2.0) return start + MediaTime(1, 1);
    return start;
}

std::string encode_png(const VideoFrame& src, int max_edge) {
    const double scale = std::min(1.0, static_cast<double>(max_edge) / std::max(src.width, src.height));
    const int w = std::max(1, static_cast<int>(src.width * scale + 0.5));
    const int h = std::max(1, static_cast<int>(src.height * scale + 0.5));
    FramePtr out(av_frame_alloc());
    if (!out) throw MediaError(Code::damaged, "Could not allocate a picture.");
    out->format = AV_PIX_FMT_RGBA;
    out->width = w;
    out->height = h;
    if (av_frame_get_buffer(out.get(), 0) < 0) throw MediaError(Code::damaged, "Could not allocate a picture.");
    SwsContext* sws = sws_getContext(src.width, src.height, AV_PIX_FMT_BGRA, w, h, AV_PIX_FMT_RGBA, SWS_AREA, nullptr,
                                     nullptr, nullptr);
    if (!sws) throw MediaError(Code::damaged, "Could not scale the picture.");
    const std::uint8_t* planes[1] = {src.pixels.data()};
    const int strides[1] = {src.stride};
    sws_scale(sws, planes, strides, 0, src.height, out->data, out->linesize);
    sws_freeContext(sws);

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) throw MediaError(Code::unsupported_format, "This FFmpeg cannot write PNG pictures.");
    CodecPtr ctx(avcodec_alloc_context3(codec));
    ctx->width = w;
    ctx->height = h;
    ctx->pix_fmt = AV_PIX_FMT_RGBA;
    ctx->time_base = AVRational{1, 1};
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) throw MediaError(Code::damaged, "Could not start the PNG encoder.");
    PacketPtr packet(av_packet_alloc());
    if (avcodec_send_frame(ctx.get(), out.get()) < 0 || avcodec_send_frame(ctx.get(), nullptr) < 0 ||
        avcodec_receive_packet(ctx.get(), packet.get()) < 0)
        throw MediaError(Code::damaged, "Could not encode the picture as PNG.");
    return std::string(reinterpret_cast<const char*>(packet->data), static_cast<std::size_t>(packet->size));
}

}  // namespace

std::string png_still(const std::string& path, int max_edge) {
    FfmpegAssetLoader loader;
    auto asset = loader.load(path);
    auto videos = asset->tracks(MediaType::video);
    if (videos.empty()) throw MediaError(Code::unsupported_format, "The file holds no picture.");
    FfmpegFrameSource frames;
    const auto& track = *videos.front();
    auto picture = frames.frame(track, still_time(track, asset->duration()));
    if (!picture) picture = frames.frame(track, track.time_range().start());
    if (!picture || picture->width <= 0 || picture->height <= 0)
        throw MediaError(Code::damaged, "The file's first picture could not be decoded.");
    return encode_png(*picture, std::max(1, max_edge));
}

}  // namespace platform::media::ffmpeg
