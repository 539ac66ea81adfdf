#include "KlavoraEditor/engine/delivery/ExportSourceRecord.h"
#include "KlavoraEditor/engine/export/DeliveryRunBodies.h"
#include "KlavoraEditor/engine/export/WideGamutWriter.h"
#include "KlavoraEditor/engine/export/tests/ExportTestSupport.h"
#include "KlavoraEditor/persistence/store/tests/RevisionTestSupport.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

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
