#include "platform/media/composition.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "platform/media/ffmpeg/ffmpeg_program.h"
#include "platform/media/video_composition.h"
#include "platform/media/media_error.h"
#include "platform/process/process.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::media {
namespace {

namespace fs = std::filesystem;

class MediaFfmpegProbeTest : public ::testing::Test {
protected:
    // Runs the ffmpeg program with test sources; the output file is the last argument.
    fs::path make(const std::string& name, std::vector<std::string> args) {
        const fs::path out = dir / name;
        std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.push_back(out.string());
        process::SpawnOptions options;
        options.argv = argv;
        const process::Output result = process::run(options, std::chrono::seconds(60));
        EXPECT_TRUE(result.status.success()) << result.err;
        return out;
    }
    fs::path movie(const std::string& name, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args = {"-f",       "lavfi",   "-i",   "testsrc=size=320x240:rate=30",
                                         "-f",       "lavfi",   "-i",   "sine=frequency=440:sample_rate=48000",
                                         "-t",       "2",       "-c:v", "libx264",
                                         "-pix_fmt", "yuv420p", "-c:a", "aac",
                                         "-ac",      "2"};
        args.insert(args.end(), extra.begin(), extra.end());
        return make(name, args);
    }
    fs::path copy_prefix(const fs::path& from, const std::string& name, std::uintmax_t bytes) {
        std::ifstream in(from, std::ios::binary);
        std::string data(bytes, '\0');
        in.read(data.data(), static_cast<std::streamsize>(bytes));
        const fs::path out = dir / name;
        std::ofstream(out, std::ios::binary).write(data.data(), in.gcount());
        return out;
    }

    testsupport::TempDir dir;
    ffmpeg::FfmpegAssetLoader loader;
};

TEST_F(MediaFfmpegProbeTest, MovieWithPictureAndSound) {
    const fs::path path = movie("av.mp4");
    auto asset = loader.load(path.string());
    EXPECT_EQ(asset->path(), path.string());
    EXPECT_NEAR(asset->duration().seconds(), 2.0, 0.05);
    ASSERT_EQ(asset->tracks().size(), 2u);

    auto video = asset->tracks(MediaType::video).at(0);
    EXPECT_EQ(video->description().codec, "h264");
    EXPECT_TRUE(video->description().decodable);
    EXPECT_EQ(video->natural_size(), (Size{320, 240}));
    EXPECT_EQ(video->display_size(), (Size{320, 240}));
    EXPECT_TRUE(video->preferred_transform()->is_identity());
    EXPECT_DOUBLE_EQ(*video->nominal_frame_rate(), 30.0);
    EXPECT_EQ(*video->description().min_frame_duration, MediaTime(1, 30));
    ASSERT_TRUE(video->natural_time_scale());
    EXPECT_EQ(video->time_range().duration().timescale(), *video->natural_time_scale());
    EXPECT_NEAR(video->time_range().duration().seconds(), 2.0, 0.05);
    EXPECT_EQ(video->first_picture()->start(), MediaTime::zero());

    auto audio = asset->tracks(MediaType::audio).at(0);
    EXPECT_EQ(audio->description().codec, "aac");
    ASSERT_TRUE(audio->audio_format());
    EXPECT_EQ(audio->audio_format()->sample_rate, 48000);
    EXPECT_EQ(audio->audio_format()->channels, 2);
    EXPECT_EQ(audio->audio_format()->channel_layout, "stereo");
    EXPECT_EQ(*audio->natural_time_scale(), 48000);

    // A file URL names the same file.
    EXPECT_EQ(loader.load("file://" + path.string())->tracks().size(), 2u);

    // Probed tracks compose: the second second of picture played at half speed over the sound.
    Composition composition;
    auto picture = composition.add_track(MediaType::video);
    auto sound = composition.add_track(MediaType::audio);
    picture->insert_time_range(MediaTimeRange(MediaTime(1, 1), MediaTime(1, 1)), video, MediaTime::zero());
    ASSERT_TRUE(picture->scale_time_range(MediaTimeRange(MediaTime::zero(), MediaTime(1, 1)), MediaTime(2, 1)));
    sound->insert_time_range(audio->time_range(), audio, MediaTime::zero());
    EXPECT_TRUE(validate(composition).empty());
    EXPECT_EQ(picture->segment_at(MediaTime(1, 1))->source_time(MediaTime(1, 1)), MediaTime(3, 2));
    EXPECT_THROW(picture->insert_time_range(MediaTimeRange(MediaTime(3, 1), MediaTime(1, 1)), video, MediaTime::zero()),
                 MediaError);
}

TEST_F(MediaFfmpegProbeTest, RotationAudioOnlyAndVideoOnly) {
    const fs::path av = movie("av.mp4");
    const fs::path rotated = make("rotated.mp4", {"-i", av.string(), "-c", "copy", "-metadata:s:v:0", "rotate=90"});
    auto turned = loader.load(rotated.string())->tracks(MediaType::video).at(0);
    EXPECT_EQ(turned->natural_size(), (Size{320, 240}));
    EXPECT_EQ(turned->display_size(), (Size{240, 320}));
    const AffineTransform t = *turned->preferred_transform();
    EXPECT_EQ(t.quarter_turn_degrees(), 270);  // a quarter turn counterclockwise
    EXPECT_DOUBLE_EQ(std::fabs(t.b), 1.0);
    EXPECT_DOUBLE_EQ(std::fabs(t.c), 1.0);

    const fs::path wav =
        make("tone.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050", "-t", "1.5", "-ac", "1"});
    auto sound = loader.load(wav.string());
    EXPECT_EQ(sound->format_name(), "wav");
    ASSERT_EQ(sound->tracks().size(), 1u);
    EXPECT_EQ(sound->tracks()[0]->media_type(), MediaType::audio);
    EXPECT_EQ(sound->tracks()[0]->audio_format()->sample_rate, 22050);
    EXPECT_EQ(sound->tracks()[0]->audio_format()->channels, 1);
    EXPECT_EQ(sound->duration(), MediaTime(3, 2));

    const fs::path silent = make("silent.mkv", {"-f", "lavfi", "-i", "testsrc=size=160x90:rate=25", "-t", "1", "-c:v",
                                                "libx264", "-pix_fmt", "yuv420p"});
    auto picture = loader.load(silent.string());
    ASSERT_EQ(picture->tracks().size(), 1u);
    EXPECT_TRUE(picture->tracks(MediaType::audio).empty());
    EXPECT_EQ(picture->tracks()[0]->natural_size(), (Size{160, 90}));
    EXPECT_DOUBLE_EQ(*picture->tracks()[0]->nominal_frame_rate(), 25.0);
    EXPECT_NEAR(picture->tracks()[0]->time_range().duration().seconds(), 1.0, 0.05);
    EXPECT_EQ(picture->tracks()[0]->time_range().end(), picture->duration());

    const fs::path still = make("still.png", {"-f", "lavfi", "-i", "testsrc=size=200x100", "-frames:v", "1"});
    auto image = loader.load(still.string());
    ASSERT_EQ(image->tracks().size(), 1u);
    EXPECT_EQ(image->tracks()[0]->description().codec, "png");
    EXPECT_EQ(image->tracks()[0]->natural_size(), (Size{200, 100}));
}

TEST_F(MediaFfmpegProbeTest, FilesThatAreNotUsableMediaGiveClearErrors) {
    const fs::path av = movie("av.mp4");
    const fs::path front = movie("front.mp4", {"-movflags", "+faststart"});
    const auto half = [](const fs::path& p) { return fs::file_size(p) / 2; };
    const fs::path cut = copy_prefix(av, "cut.mp4", half(av));
    const fs::path cut_front = copy_prefix(front, "cut_front.mp4", half(front));
    std::ofstream(dir / "notes.mp4") << "These are notes, not a movie.\nSecond line.\n";
    std::ofstream(dir / "empty.mov");
    fs::create_directory(dir / "folder.mp4");
    ASSERT_EQ(::mkfifo((dir / "pipe.mp4").c_str(), 0600), 0);

    using Code = MediaError::Code;
    struct Case {
        std::string location;
        Code code;
    };
    const Case cases[] = {
        {(dir / "missing.mp4").string(), Code::not_found},
        {(dir / "folder.mp4").string(), Code::not_readable},
        {(dir / "pipe.mp4").string(), Code::not_readable},
        {(dir / "notes.mp4").string(), Code::unsupported_format},
        {(dir / "empty.mov").string(), Code::unsupported_format},
        {cut.string(), Code::damaged},
        {cut_front.string(), Code::damaged},
        {"http://127.0.0.1:9/clip.mp4", Code::not_local},
        {"concat:" + av.string() + "|" + av.string(), Code::not_local},
    };
    for (const Case& c : cases) {
        try {
            loader.load(c.location);
            ADD_FAILURE() << "loaded " << c.location;
        } catch (const MediaError& e) {
            EXPECT_EQ(e.code(), c.code) << c.location << ": " << e.what();
            EXPECT_EQ(std::string(e.what()).back(), '.') << e.what();
        }
    }

    if (::geteuid() != 0) {  // root reads everything
        fs::permissions(av, fs::perms::none);
        try {
            loader.load(av.string());
            ADD_FAILURE() << "loaded an unreadable file";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.code(), Code::not_readable);
        }
    }
}

// A compositor that shows the first source picture unchanged.
struct PassThrough : VideoCompositor {
    std::shared_ptr<const VideoFrame> render(const FrameRequest& request) override {
        return request.sources.empty() ? nullptr : request.sources.front().frame;
    }
};

// The colour at the centre of a BGRA picture, as (B, G, R).
std::tuple<int, int, int> centre(const VideoFrame& f) {
    const std::size_t at = static_cast<std::size_t>(f.height / 2) * static_cast<std::size_t>(f.stride) +
                           static_cast<std::size_t>(f.width / 2) * 4;
    return {f.pixels[at], f.pixels[at + 1], f.pixels[at + 2]};
}

bool near(std::tuple<int, int, int> got, std::tuple<int, int, int> want) {
    return std::abs(std::get<0>(got) - std::get<0>(want)) < 24 && std::abs(std::get<1>(got) - std::get<1>(want)) < 24 &&
           std::abs(std::get<2>(got) - std::get<2>(want)) < 24;
}

// A run of the program writes its output; a failed one says why in ffmpeg's own last line.
TEST_F(MediaFfmpegProbeTest, ProgramRunsWriteTheirOutputOrSayWhyNot) {
    const fs::path tone = dir / "tone.wav";
    ffmpeg::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", tone.string()}, std::chrono::seconds(60));
    EXPECT_EQ(loader.load(tone.string())->tracks(MediaType::audio).size(), 1u);

    const fs::path absent = dir / "absent.mov";
    try {
        ffmpeg::run_ffmpeg({"-i", absent.string(), (dir / "out.wav").string()}, std::chrono::seconds(60));
        ADD_FAILURE() << "a missing input ran";
    } catch (const MediaError& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("ffmpeg: ", 0), 0u) << text;
        EXPECT_NE(text.find("absent.mov"), std::string::npos) << text;
    }
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
}

// ffprobe reads only the input it is given: a name that looks like an option is a file name.
TEST_F(MediaFfmpegProbeTest, ProbeRunsReadTheirInputAndNeverAnOption) {
    const fs::path tone = dir / "tone.wav";
    ffmpeg::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000:duration=1", tone.string()},
                       std::chrono::seconds(60));
    EXPECT_EQ(ffmpeg::run_ffprobe({"-show_entries", "stream=sample_rate", "-of", "csv=p=0"}, tone,
                                  std::chrono::seconds(60)),
              "8000\n");

    for (const fs::path& input : {fs::path("-version"), dir / "absent.wav"}) {
        try {
            ffmpeg::run_ffprobe({"-show_entries", "format=duration"}, input, std::chrono::seconds(60));
            ADD_FAILURE() << input << " was read";
        } catch (const MediaError& error) {
            const std::string text = error.what();
            EXPECT_EQ(text.rfind("ffprobe: ", 0), 0u) << text;
            EXPECT_NE(text.find(input.filename().string()), std::string::npos) << text;
        }
    }

    // A started listing is read as it comes, to its end.
    auto packets = ffmpeg::start_ffprobe({"-select_streams", "0", "-show_entries", "packet=pts", "-of", "csv=p=0"}, tone);
    std::string listing;
    char buffer[4096];
    for (ssize_t n; (n = ::read(packets.stdout_fd(), buffer, sizeof buffer)) > 0;) listing.append(buffer, std::size_t(n));
    EXPECT_TRUE(packets.wait().success());
    EXPECT_EQ(listing.rfind("0\n", 0), 0u) << listing;
    EXPECT_GT(std::count(listing.begin(), listing.end(), '\n'), 1);
}

// A started ffmpeg takes its input on a pipe; a failed one says why in its own last line.
TEST_F(MediaFfmpegProbeTest, StartedProgramsTakePipedInput) {
    const fs::path out = dir / "grey.png";
    auto child = ffmpeg::start_ffmpeg({"-f", "rawvideo", "-pix_fmt", "gray", "-s", "4x2", "-i", "pipe:0", out.string()},
                                      {process::Stdio::Pipe, process::Stdio::Null, process::Stdio::Pipe});
    EXPECT_EQ(process::write_all_to_pipe(child.stdin_fd(), std::string(8, '\x80')), 0);
    child.close_stdin();
    EXPECT_TRUE(child.wait().success());
    EXPECT_EQ(loader.load(out.string())->tracks(MediaType::video).size(), 1u);

    auto refused = ffmpeg::start_ffmpeg({"-f", "no-such-format", "-i", "pipe:0", (dir / "x.png").string()},
                                        {process::Stdio::Pipe, process::Stdio::Null, process::Stdio::Pipe});
    refused.close_stdin();
    std::string errors;
    char buffer[4096];
    for (ssize_t n; (n = ::read(refused.stderr_fd(), buffer, sizeof buffer)) > 0;) errors.append(buffer, std::size_t(n));
    EXPECT_FALSE(refused.wait().success());
    const std::string text = ffmpeg::ffmpeg_failure(errors, "fallback");
    EXPECT_EQ(text.rfind("ffmpeg: ", 0), 0u) << text;
    EXPECT_NE(text.find("no-such-format"), std::string::npos) << text;
    EXPECT_EQ(ffmpeg::ffmpeg_failure("\n", "fallback"), "fallback");
}

TEST_F(MediaFfmpegProbeTest, FrameRequestsGetDecodedSourcePictures) {
    // One second of red, one of blue, one of green; keyframes every 10 frames so seeks are exercised.
    const fs::path path = make("colours.mp4", {"-filter_complex",
                                               "color=c=red:s=64x48:r=30:d=1[a];color=c=blue:s=64x48:r=30:d=1[b];"
                                               "color=c=green:s=64x48:r=30:d=1[c];[a][b][c]concat=n=3:v=1:a=0[v]",
                                               "-map", "[v]", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "10"});
    auto track = loader.load(path.string())->tracks(MediaType::video).at(0);
    ffmpeg::FfmpegFrameSource source;
    const std::tuple<int, int, int> red{0, 0, 255}, blue{255, 0, 0}, green{0, 128, 0};
    struct Step {
        MediaTime time;
        std::tuple<int, int, int> colour;
    };
    // Forward, backward (seek) and far-ahead requests.
    const Step steps[] = {{MediaTime(1, 2), red},   {MediaTime(31, 30), blue}, {MediaTime(29, 30), red},
                          {MediaTime(5, 2), green}, {MediaTime(1, 10), red},   {MediaTime(3, 2), blue}};
    for (const Step& step : steps) {
        auto picture = source.frame(*track, step.time);
        ASSERT_TRUE(picture) << step.time.to_string();
        EXPECT_EQ(picture->width, 64);
        EXPECT_EQ(picture->height, 48);
        EXPECT_TRUE(near(centre(*picture), step.colour)) << step.time.to_string();
    }
    EXPECT_EQ(source.frame(*track, MediaTime(4, 1)), nullptr);  // past the end

    // Through a composition: the blue second slowed to two seconds, then the red one.
    Composition composition;
    auto lane = composition.add_track(MediaType::video);
    lane->insert_time_range(MediaTimeRange(MediaTime(1, 1), MediaTime(1, 1)), track, MediaTime::zero());
    lane->scale_time_range(MediaTimeRange(MediaTime::zero(), MediaTime(1, 1)), MediaTime(2, 1));
    lane->insert_time_range(MediaTimeRange(MediaTime::zero(), MediaTime(1, 1)), track, MediaTime(2, 1));
    VideoComposition video;
    video.render_size = {64, 48};
    video.frame_duration = MediaTime(1, 30);
    video.compositor = std::make_shared<PassThrough>();
    auto whole = std::make_shared<VideoCompositionInstruction>(MediaTimeRange(MediaTime::zero(), MediaTime(3, 1)));
    whole->required_source_track_ids = {lane->track_id()};
    video.instructions = {whole};
    ASSERT_TRUE(validate(video, composition).empty());
    auto slow = render_frame(composition, video, MediaTime(19, 10), &source);
    ASSERT_TRUE(slow);
    EXPECT_TRUE(near(centre(*slow), blue));
    auto after = render_frame(composition, video, MediaTime(21, 10), &source);
    ASSERT_TRUE(after);
    EXPECT_TRUE(near(centre(*after), red));
}


TEST_F(MediaFfmpegProbeTest, SeeksGiveThePictureThatForwardDecodingGives) {
    // Groups of 25 with three B-frames: open groups start with leading pictures that refer to the group
    // before; closed ones still show their key picture after pictures decoded before it.
    for (const std::string gop : {"open-gop=1", "open-gop=0"}) {
        const fs::path path = make("gop-" + gop.substr(9) + ".mp4",
                                   {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-t", "3", "-c:v", "libx264",
                                    "-x264-params", "keyint=25:min-keyint=25:bframes=3:b-pyramid=0:scenecut=0:" + gop,
                                    "-pix_fmt", "yuv420p"});
        auto track = loader.load(path.string())->tracks(MediaType::video).at(0);
        std::vector<std::vector<std::uint8_t>> forward;
        ffmpeg::FfmpegFrameSource sequential;
        for (int frame = 0; frame < 75; ++frame) {
            auto picture = sequential.frame(*track, MediaTime(2 * frame + 1, 50));
            ASSERT_TRUE(picture) << frame;
            forward.push_back(picture->pixels);
        }
        // A reader that moves on by one picture gets the next one read ahead; one that skips, goes
        // back or asks for the planes in between must still get exactly the picture it names.
        ffmpeg::FfmpegFrameSource skipping;
        for (const int frame : {0, 1, 2, 4, 5, 6, 5, 9, 10, 11, 30, 31, 32}) {
            if (frame == 10) skipping.planar_frame(*track, MediaTime(2 * frame + 1, 50));
            auto picture = skipping.frame(*track, MediaTime(2 * frame + 1, 50));
            ASSERT_TRUE(picture) << gop << " frame " << frame;
            EXPECT_TRUE(picture->pixels == forward[static_cast<std::size_t>(frame)]) << gop << " frame " << frame;
        }
        // Every request seeks: backwards, one group at a time, landing on the pictures around key pictures.
        ffmpeg::FfmpegFrameSource seeking;
        for (const int frame : {72, 49, 48, 47, 46, 45, 24, 23, 22, 21, 1, 0, 26, 25}) {
            seeking.frame(*track, MediaTime(74 * 2 + 1, 50));  // stand at the end so the next request seeks
            auto picture = seeking.frame(*track, MediaTime(2 * frame + 1, 50));
            ASSERT_TRUE(picture) << gop << " frame " << frame;
            EXPECT_TRUE(picture->pixels == forward[static_cast<std::size_t>(frame)]) << gop << " frame " << frame;
        }
    }
}


TEST_F(MediaFfmpegProbeTest, StartTimecodeIsTheFirstSampleOfTheTimecodeTrack) {
    struct Case {
        std::string name, rate, timecode;
        std::optional<StartTimecode> expected;
    };
    const Case cases[] = {
        {"ndf.mov", "25", "01:00:00:00", StartTimecode{90000, 25, false}},
        // 29.97 drop frame: one hour is 107892 frames as counted in the file.
        {"df.mov", "30000/1001", "01:00:00;00", StartTimecode{107892, 30, true}},
        {"late.mp4", "24", "00:10:00:12", StartTimecode{14412, 24, false}},
        {"none.mov", "25", "", std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=" + c.rate, "-t", "0.5",
                                         "-c:v", "libx264", "-pix_fmt", "yuv420p"};
        if (!c.timecode.empty()) args.insert(args.end(), {"-timecode", c.timecode});
        const fs::path path = make(c.name, args);
        EXPECT_EQ(loader.load(path.string())->start_timecode(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace platform::media
