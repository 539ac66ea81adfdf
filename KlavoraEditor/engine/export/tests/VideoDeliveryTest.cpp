#include "KlavoraEditor/engine/delivery/ExportSourceRecord.h"
#include "KlavoraEditor/engine/export/DeliveryRunBodies.h"
#include "KlavoraEditor/engine/export/WideGamutWriter.h"
#include "KlavoraEditor/engine/export/tests/ExportTestSupport.h"
#include "KlavoraEditor/persistence/store/tests/RevisionTestSupport.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>

#include "platform/fs/fs.h"

namespace klavora::editor {
namespace {

using namespace exporttest;

struct VideoDeliveryFixture : ::testing::Test {
    testsupport::TempDir dir;
    MainQueue main;
    std::shared_ptr<DeliveryQueue> queue = DeliveryQueue::create(main.poster());
    ExportBackend backend = ffmpegBackend(dir / "derived");

    VideoOrInterchangeInputs inputs(const TwoClipTimeline& media, const fs::path& output, DeliveryFormat format) {
        VideoOrInterchangeInputs in;
        in.timeline = media.timeline;
        in.resolver = media.resolver;
        in.outputURL = output;
        in.format = format;
        return in;
    }
    DeliverySubmission submit(VideoOrInterchangeInputs in) {
        DeliveryQueue::Submission submission;
        submission.projectID = "P";
        submission.outputURL = in.outputURL;
        submission.rendersFrames = descriptor(in.format).codec.has_value();
        submission.work = DeliveryRuns::videoOrInterchange(std::move(in), backend);
        return queue->submit(std::move(submission));
    }
    const DeliveryJob& finish(const DeliverySubmission& receipt) {
        EXPECT_TRUE(main.pumpUntil([&] { return !isActive(queue->ledger.job(receipt.jobID)->status); }));
        return *queue->ledger.job(receipt.jobID);
    }
};

TEST_F(VideoDeliveryFixture, H264OfTwoClipsWithTitleHasItsPictureSoundAndSourceRecord) {
    TwoClipTimeline media(dir.path());
    const fs::path output = dir / "Film.mp4";
    auto in = inputs(media, output, DeliveryFormat::h264);
    ExportSourceCapture capture;
    capture.snapshot = storetest::sampleSnapshot(media.first);
    capture.timelineId = "T1";
    capture.settings = {{"format", "H.264"}};
    in.exportSource = capture;
    const DeliveryJob& job = finish(submit(std::move(in)));
    ASSERT_EQ(job.status, DeliveryJobStatus::completed) << job.error.value_or("");
    EXPECT_EQ(job.progress, 1.0);

    const auto probed = probe(output);
    const auto* video = streamOf(probed, "video");
    const auto* audio = streamOf(probed, "audio");
    ASSERT_NE(video, nullptr);
    ASSERT_NE(audio, nullptr);
    EXPECT_EQ((*video)["codec_name"], "h264");
    EXPECT_EQ((*video)["width"], 320);
    EXPECT_EQ((*video)["height"], 240);
    EXPECT_EQ((*video)["r_frame_rate"], "30/1");
    EXPECT_EQ((*audio)["codec_name"], "aac");
    EXPECT_NEAR(std::stod((*video)["duration"].get<std::string>()), 2.0, 1.0 / 30);
    EXPECT_NEAR(std::stod(probed["format"]["duration"].get<std::string>()), 2.0, 1.0 / 30 + 0.025);
    EXPECT_TRUE(partialFiles(dir.path()).empty());

    // The picture of each half is its clip's.
    auto firstSource = frameAt(media.first, 0.5);
    auto secondSource = frameAt(media.second, 0.5);
    EXPECT_LT(meanDifference(*frameAt(output, 0.5), *firstSource), 6);
    EXPECT_LT(meanDifference(*frameAt(output, 1.5), *secondSource), 6);
    EXPECT_GT(meanDifference(*frameAt(output, 1.5), *firstSource), 20);
    // The title is drawn over both halves.
    EXPECT_GT(changedPixels(*frameAt(output, 0.5), *firstSource, 80), 150);
    EXPECT_GT(changedPixels(*frameAt(output, 1.5), *secondSource, 80), 150);

    // The source record lies beside the output and names its digest.
    ASSERT_TRUE(job.sourceRecord.has_value());
    EXPECT_EQ(job.sourceRecord->status, "recorded");
    ASSERT_TRUE(job.sourceRecord->path.has_value());
    const auto inspection = loadExportSource(*job.sourceRecord->path, std::nullopt, true);
    EXPECT_EQ(inspection.record.outputName, "Film.mp4");
    EXPECT_EQ(inspection.record.outputDigest, sha256HexOfFile(output));
    EXPECT_EQ(inspection.outputMatches, true);
    EXPECT_EQ(fs::path(*job.sourceRecord->path).parent_path(), dir.path());
}

// Passes everything to the FFmpeg writers, counting pictures that arrive as decoder planes; with
// `planes` false it says it takes none, so every frame is drawn and converted.
struct PlaneCountingWriters : platform::media::MovieWriterFactory {
    struct Writer : platform::media::MovieWriter {
        std::unique_ptr<platform::media::MovieWriter> inner;
        bool planes = true;
        std::shared_ptr<std::atomic<int>> planeFrames;
        void write_video(const platform::media::VideoFrame& frame, const platform::media::MediaTime& time) override {
            if (frame.pixels.empty() && frame.planar) ++*planeFrames;
            inner->write_video(frame, time);
        }
        void write_video(const platform::media::PlanarPicture10& picture, const platform::media::MediaTime& time) override {
            inner->write_video(picture, time);
        }
        bool takes_planar() const override { return planes && inner->takes_planar(); }
        void write_audio(const float* interleaved, std::size_t frames) override { inner->write_audio(interleaved, frames); }
        void finish() override { inner->finish(); }
    };
    bool planes = true;
    std::shared_ptr<std::atomic<int>> planeFrames = std::make_shared<std::atomic<int>>(0);
    std::unique_ptr<platform::media::MovieWriter> open(const std::string& path, platform::media::Container container,
                                                       const std::optional<platform::media::VideoEncoding>& video,
                                                       const std::optional<platform::media::AudioEncoding>& audio) override {
        auto writer = std::make_unique<Writer>();
        writer->inner = platform::media::ffmpeg::FfmpegMovieWriterFactory().open(path, container, video, audio);
        writer->planes = planes;
        writer->planeFrames = planeFrames;
        return writer;
    }
};

// Frames of one opaque clip shown as it is go from the decoder's planes to the encoder; the file
// shows the same pictures as one whose frames are all drawn and converted.
TEST_F(VideoDeliveryFixture, UnchangedClipFramesSkipDrawingAndShowTheSamePictures) {
    TwoClipTimeline media(dir.path());
    media.timeline.tracks.erase(media.timeline.tracks.begin());  // no title: nothing to draw
    // Tagged BT.709, the matrix of the stream written (untagged small pictures read as BT.601).
    for (auto* file : {&media.first, &media.second}) {
        const fs::path tagged = fs::path(*file).replace_extension(".bt709.mp4");
        testsupport::run_ffmpeg({"-i", file->string(), "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0",
                                 "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-c:a",
                                 "copy", tagged.string()});
        *file = tagged;
    }
    media.resolver.entries = {entry("A", media.first, 1), entry("B", media.second, 1)};
    auto direct = std::make_shared<PlaneCountingWriters>();
    auto drawn = std::make_shared<PlaneCountingWriters>();
    drawn->planes = false;
    backend.writers = direct;
    ASSERT_EQ(finish(submit(inputs(media, dir / "direct.mp4", DeliveryFormat::h264))).status, DeliveryJobStatus::completed);
    backend.writers = drawn;
    ASSERT_EQ(finish(submit(inputs(media, dir / "drawn.mp4", DeliveryFormat::h264))).status, DeliveryJobStatus::completed);
    EXPECT_EQ(direct->planeFrames->load(), 60);
    EXPECT_EQ(drawn->planeFrames->load(), 0);
    for (double at : {0.2, 0.5, 1.2, 1.7}) {
        const auto shortcut = frameAt(dir / "direct.mp4", at);
        const auto general = frameAt(dir / "drawn.mp4", at);
        const auto source = frameAt(at < 1 ? media.first : media.second, at < 1 ? at : at - 1);
        // Two lossy encodings of pictures that differ only by the rounding of a YCbCr-BGRA-YCbCr round
        // trip: close to each other, and the unconverted one closer to the source (about 0.1 to 0.4
        // where the converted one is 1 to 2.5 away).
        EXPECT_LT(meanDifference(*shortcut, *general), 4) << at;
        EXPECT_LE(meanDifference(*shortcut, *source), meanDifference(*general, *source)) << at;
        EXPECT_LT(meanDifference(*shortcut, *source), 1) << at;
    }
}

TEST_F(VideoDeliveryFixture, ProResAndHevcUseTheirCodecs) {
    TwoClipTimeline media(dir.path());
    struct Case {
        DeliveryFormat format;
        const char* file;
        const char* video;
        const char* audio;
    };
    for (const Case c : {Case{DeliveryFormat::prores, "Film.mov", "prores", "pcm_s16le"},
                         Case{DeliveryFormat::h265, "Film.mp4", "hevc", "aac"}}) {
        auto in = inputs(media, dir / c.file, c.format);
        in.resolution = DeliveryResolution::r720p;  // scales the short side up to 720
        in.range = FrameRange{15, 45};
        const DeliveryJob& job = finish(submit(std::move(in)));
        ASSERT_EQ(job.status, DeliveryJobStatus::completed) << job.error.value_or("");
        const auto probed = probe(dir / c.file);
        EXPECT_EQ((*streamOf(probed, "video"))["codec_name"], c.video);
        EXPECT_EQ((*streamOf(probed, "audio"))["codec_name"], c.audio);
        EXPECT_EQ((*streamOf(probed, "video"))["width"], 960);
        EXPECT_EQ((*streamOf(probed, "video"))["height"], 720);
        EXPECT_NEAR(std::stod(probed["format"]["duration"].get<std::string>()), 1.0, 0.06);
    }
}

TEST_F(VideoDeliveryFixture, HdrIsTenBitHevcTaggedHlgWithItsSound) {
    TwoClipTimeline media(dir.path());
    const fs::path output = dir / "Bright.mov";
    auto in = inputs(media, output, DeliveryFormat::hevcHDR);
    in.range = FrameRange{15, 45};
    const DeliveryJob& job = finish(submit(std::move(in)));
    ASSERT_EQ(job.status, DeliveryJobStatus::completed) << job.error.value_or("");
    const auto probed = probe(output);
    const auto* video = streamOf(probed, "video");
    ASSERT_NE(video, nullptr);
    EXPECT_EQ((*video)["codec_name"], "hevc");
    EXPECT_EQ((*video)["profile"], "Main 10");
    EXPECT_EQ((*video)["pix_fmt"], "yuv420p10le");
    EXPECT_EQ((*video)["color_transfer"], "arib-std-b67");
    EXPECT_EQ((*video)["color_primaries"], "bt2020");
    EXPECT_EQ((*video)["color_space"], "bt2020nc");
    EXPECT_EQ((*streamOf(probed, "audio"))["codec_name"], "aac");
    EXPECT_NEAR(std::stod(probed["format"]["duration"].get<std::string>()), 1.0, 0.06);
    EXPECT_TRUE(partialFiles(dir.path()).empty());

    // SDR white lands on HLG's reference white, black stays at the foot of the range.
    platform::media::VideoFrame white = *CompositionRender::black(4, 2);
    std::fill(white.pixels.begin(), white.pixels.end(), 255);
    const auto hlg = WideGamutWriter::convertToHLG(white);
    EXPECT_NEAR(hlg.y[0], 64 + 876 * 0.75, 3);
    EXPECT_NEAR(hlg.cb[0], 512, 1);
    EXPECT_EQ(WideGamutWriter::convertToHLG(*CompositionRender::black(4, 2)).y[0], 64);
}

TEST_F(VideoDeliveryFixture, AnExistingDestinationIsKeptAndAReRunWithReplacementWorks) {
    TwoClipTimeline media(dir.path());
    const fs::path output = dir / "Taken.mp4";
    { std::ofstream(output) << "keep me"; }
    const DeliveryJob& refused = finish(submit(inputs(media, output, DeliveryFormat::h264)));
    EXPECT_EQ(refused.status, DeliveryJobStatus::failed);
    EXPECT_EQ(refused.error, "Something already exists at the delivery destination.");
    EXPECT_EQ(platform::fs::read_file(output), "keep me");
    EXPECT_TRUE(partialFiles(dir.path()).empty());

    auto again = inputs(media, output, DeliveryFormat::h264);
    again.overwriteExisting = true;
    EXPECT_EQ(finish(submit(std::move(again))).status, DeliveryJobStatus::completed);
    EXPECT_EQ((*streamOf(probe(output), "video"))["codec_name"], "h264");
}

TEST_F(VideoDeliveryFixture, CancellingOrLosingTheFolderLeavesNoFileUnderTheFinalName) {
    TwoClipTimeline media(dir.path());
    // A cancel while the frames are being written.
    const fs::path output = dir / "Cancelled.mp4";
    const auto receipt = submit(inputs(media, output, DeliveryFormat::h264));
    ASSERT_TRUE(main.pumpUntil([&] { return queue->ledger.job(receipt.jobID)->status == DeliveryJobStatus::exporting; }));
    EXPECT_TRUE(queue->cancel(receipt.jobID));
    EXPECT_EQ(finish(receipt).status, DeliveryJobStatus::canceled);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_TRUE(partialFiles(dir.path()).empty());

    // The destination folder vanishes before the export writes.
    fs::create_directories(dir / "Gone");
    const auto lost = submit(inputs(media, dir / "Gone" / "Film.mp4", DeliveryFormat::h264));
    fs::remove_all(dir / "Gone");
    const DeliveryJob& failed = finish(lost);
    EXPECT_EQ(failed.status, DeliveryJobStatus::failed);
    EXPECT_FALSE(fs::exists(dir / "Gone"));

    // A re-run of the cancelled one works.
    EXPECT_EQ(finish(submit(inputs(media, output, DeliveryFormat::h264))).status, DeliveryJobStatus::completed);
}

}  // namespace
}  // namespace klavora::editor
