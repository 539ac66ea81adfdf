#include "platform/media/ffmpeg/yuv420_to_bgra.h"

#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace platform::media::ffmpeg {
namespace {

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> planes[3];
    int stride[3] = {0, 0, 0};

    Picture() = default;
    // Noise reaches every clipping edge; a few padding bytes per row catch stride mistakes.
    Picture(int w, int h, std::mt19937& random) : width(w), height(h) {
        const int widths[3] = {w, (w + 1) / 2, (w + 1) / 2};
        const int heights[3] = {h, (h + 1) / 2, (h + 1) / 2};
        for (int p = 0; p < 3; ++p) {
            stride[p] = widths[p] + 7;
            planes[p].resize(static_cast<std::size_t>(stride[p]) * static_cast<std::size_t>(heights[p]));
            for (auto& byte : planes[p]) byte = static_cast<std::uint8_t>(random());
        }
    }
};

// What swscale gives for the picture with the frame source's settings, on one thread.
std::vector<std::uint8_t> swscale_bgra(const Picture& in, int space, bool full) {
    SwsContext* sws = sws_alloc_context();
    av_opt_set_int(sws, "srcw", in.width, 0);
    av_opt_set_int(sws, "srch", in.height, 0);
    av_opt_set_int(sws, "src_format", AV_PIX_FMT_YUV420P, 0);
    av_opt_set_int(sws, "dstw", in.width, 0);
    av_opt_set_int(sws, "dsth", in.height, 0);
    av_opt_set_int(sws, "dst_format", AV_PIX_FMT_BGRA, 0);
    av_opt_set_int(sws, "sws_flags", SWS_BILINEAR | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND, 0);
    av_opt_set_int(sws, "threads", 1, 0);
    EXPECT_GE(sws_init_context(sws, nullptr, nullptr), 0);
    int *inv = nullptr, *table = nullptr, src_range = 0, dst_range = 0, brightness = 0, contrast = 0, saturation = 0;
    sws_getColorspaceDetails(sws, &inv, &src_range, &table, &dst_range, &brightness, &contrast, &saturation);
    sws_setColorspaceDetails(sws, sws_getCoefficients(space), full ? 1 : 0, table, 1, brightness, contrast, saturation);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(in.width) * in.height * 4);
    const std::uint8_t* src[4] = {in.planes[0].data(), in.planes[1].data(), in.planes[2].data(), nullptr};
    const int src_stride[4] = {in.stride[0], in.stride[1], in.stride[2], 0};
    std::uint8_t* dst[4] = {out.data(), nullptr, nullptr, nullptr};
    const int dst_stride[4] = {in.width * 4, 0, 0, 0};
    sws_scale(sws, src, src_stride, 0, in.height, dst, dst_stride);
    sws_freeContext(sws);
    return out;
}

std::vector<std::uint8_t> ours(const Yuv420ToBgra& converter, const Picture& in, int bands) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(in.width) * in.height * 4);
    const Yuv420ToBgra::Planes planes{{in.planes[0].data(), in.planes[1].data(), in.planes[2].data()},
                                      {in.stride[0], in.stride[1], in.stride[2]}};
    // Bands as the frame source cuts them: uneven, each starting with no rows in hand.
    for (int band = 0; band < bands; ++band)
        converter.convert(planes, out.data(), in.width * 4, in.height * band / bands, in.height * (band + 1) / bands);
    return out;
}

std::array<int, 4> coefficients(int space) {
    const int* table = sws_getCoefficients(space);
    return {table[0], table[1], table[2], table[3]};
}

TEST(Yuv420ToBgraTest, GivesSwscalesBytesForEverySizeAndColourSetting) {
    std::mt19937 random(7);
    struct Setting {
        int space;
        bool full;
    };
    const Setting settings[] = {{SWS_CS_ITU709, false}, {SWS_CS_DEFAULT, false}, {SWS_CS_BT2020, false},
                                {SWS_CS_ITU709, true},  {SWS_CS_DEFAULT, true}};
    std::vector<std::pair<int, int>> sizes;
    // Every small width and height (odd and even, where the edge filters differ most), then
    // the sizes video comes in, some of them one pixel short.
    for (int w = 9; w <= 40; ++w)
        for (int h : {9, 10, 13, 16})
            sizes.emplace_back(w, h);
    for (int h = 11; h <= 40; ++h)
        for (int w : {9, 12, 17})
            sizes.emplace_back(w, h);
    for (auto size : {std::pair{1280, 720}, {1920, 1080}, {1279, 719}, {720, 576}, {853, 481}, {3840, 2160}})
        sizes.push_back(size);
    for (const auto& [w, h] : sizes) {
        const Picture picture(w, h, random);
        for (const Setting& setting : settings) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " space " + std::to_string(setting.space) +
                         (setting.full ? " full" : " limited"));
            const auto converter = Yuv420ToBgra::make(w, h, coefficients(setting.space), setting.full);
            ASSERT_TRUE(converter);
            const auto expected = swscale_bgra(picture, setting.space, setting.full);
            ASSERT_TRUE(ours(*converter, picture, 1) == expected);
            ASSERT_TRUE(ours(*converter, picture, 3) == expected);
        }
    }
}

TEST(Yuv420ToBgraTest, LeavesTinyPicturesToSwscale) {
    for (const auto& [w, h] : {std::pair{8, 100}, {100, 8}, {1, 1}, {0, 10}})
        EXPECT_FALSE(Yuv420ToBgra::make(w, h, coefficients(SWS_CS_ITU709), false)) << w << "x" << h;
}

// Every picture of `path` decoded by libavcodec on one thread and converted by swscale with the
// frame source's settings, as the frame source converted them before it converted them itself.
std::vector<std::vector<std::uint8_t>> swscale_pictures(const std::string& path) {
    AVFormatContext* format = nullptr;
    EXPECT_EQ(avformat_open_input(&format, path.c_str(), nullptr, nullptr), 0);
    avformat_find_stream_info(format, nullptr);
    const AVCodecParameters* parameters = format->streams[0]->codecpar;
    AVCodecContext* codec = avcodec_alloc_context3(avcodec_find_decoder(parameters->codec_id));
    avcodec_parameters_to_context(codec, parameters);
    avcodec_open2(codec, codec->codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<std::vector<std::uint8_t>> pictures;
    auto take = [&] {
        while (avcodec_receive_frame(codec, frame) == 0) {
            Picture picture;
            picture.width = frame->width;
            picture.height = frame->height;
            for (int p = 0; p < 3; ++p) {
                const int rows = p == 0 ? frame->height : (frame->height + 1) / 2;
                picture.stride[p] = frame->linesize[p];
                picture.planes[p].assign(frame->data[p], frame->data[p] + static_cast<std::ptrdiff_t>(rows) * frame->linesize[p]);
            }
            const bool untagged_hd = frame->colorspace == AVCOL_SPC_UNSPECIFIED && frame->height > 576;
            const int space = frame->colorspace == AVCOL_SPC_BT709 || untagged_hd   ? SWS_CS_ITU709
                              : frame->colorspace == AVCOL_SPC_BT2020_NCL ? SWS_CS_BT2020
                                                                          : SWS_CS_DEFAULT;
            pictures.push_back(swscale_bgra(picture, space, frame->color_range == AVCOL_RANGE_JPEG));
        }
    };
    while (av_read_frame(format, packet) == 0) {
        avcodec_send_packet(codec, packet);
        av_packet_unref(packet);
        take();
    }
    avcodec_send_packet(codec, nullptr);
    take();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    return pictures;
}

TEST(Yuv420ToBgraTest, FrameSourcePicturesAreSwscalesForEachMatrixAndRange) {
    testsupport::TempDir dir;
    // Untagged high and standard definition (read as BT.709 and BT.601), tagged BT.2020, full range.
    struct Clip {
        std::string name;
        std::vector<std::string> args;
    };
    const Clip clips[] = {
        {"hd.mp4", {"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=30:duration=0.2"}},
        {"sd.mp4", {"-f", "lavfi", "-i", "smptebars=size=352x288:rate=30:duration=0.2"}},
        {"wide.mp4",
         {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=30:duration=0.2", "-colorspace", "bt2020nc"}},
        {"full.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=0.2", "-color_range", "pc"}},
    };
    FfmpegAssetLoader loader;
    for (const Clip& clip : clips) {
        SCOPED_TRACE(clip.name);
        const std::string path = (dir.path() / clip.name).string();
        std::vector<std::string> args = clip.args;
        for (const char* arg : {"-c:v", "libx264", "-pix_fmt", "yuv420p"}) args.push_back(arg);
        args.push_back(path);
        testsupport::run_ffmpeg(args);
        const auto expected = swscale_pictures(path);
        ASSERT_EQ(expected.size(), 6u);
        auto track = loader.load(path)->tracks(MediaType::video).at(0);
        FfmpegFrameSource source;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const auto picture = source.frame(*track, MediaTime(static_cast<std::int64_t>(i), 30));
            ASSERT_TRUE(picture);
            EXPECT_TRUE(picture->pixels == expected[i]) << "picture " << i;
        }
    }
}

}  // namespace
}  // namespace platform::media::ffmpeg
