#include "KlavoraEditor/engine/export/DeliveryRunBodies.h"
#include "KlavoraEditor/engine/export/tests/ExportTestSupport.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using namespace exporttest;

struct AudioDeliveryFixture : ::testing::Test {
    testsupport::TempDir dir;
    MainQueue main;
    std::shared_ptr<DeliveryQueue> queue = DeliveryQueue::create(main.poster());
    TwoClipTimeline media{dir.path()};

    const DeliveryJob& run(AudioDeliveryFormat format, const fs::path& output, std::optional<FrameRange> range = std::nullopt,
                           std::set<std::string> missing = {}) {
        AudioInputs in;
        in.request.timeline = media.timeline;
        in.request.resolver = media.resolver;
        in.request.format = format;
        in.request.range = range;
        in.request.missingMediaRefs = std::move(missing);
        in.request.outputURL = output;
        DeliveryQueue::Submission submission;
        submission.projectID = "P";
        submission.outputURL = output;
        submission.work = DeliveryRuns::audio(std::move(in), ffmpegBackend(dir / "derived"));
        const auto receipt = queue->submit(std::move(submission));
        EXPECT_TRUE(main.pumpUntil([&] { return !isActive(queue->ledger.job(receipt.jobID)->status); }));
        return *queue->ledger.job(receipt.jobID);
    }
};

TEST_F(AudioDeliveryFixture, WavAndM4aHoldTheRangeExactly) {
    const DeliveryJob& wav = run(AudioDeliveryFormat::wav, dir / "Mix.wav");
    ASSERT_EQ(wav.status, DeliveryJobStatus::completed) << wav.error.value_or("");
    const auto probed = probe(dir / "Mix.wav");
    const auto* stream = streamOf(probed, "audio");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ((*stream)["codec_name"], "pcm_s16le");
    EXPECT_EQ((*stream)["sample_rate"], "48000");
    EXPECT_EQ((*stream)["channels"], 2);
    EXPECT_EQ((*stream)["duration_ts"], 96000);

    const DeliveryJob& m4a = run(AudioDeliveryFormat::m4a, dir / "Part.m4a", FrameRange{15, 45});
    ASSERT_EQ(m4a.status, DeliveryJobStatus::completed) << m4a.error.value_or("");
    const auto part = probe(dir / "Part.m4a");
    EXPECT_EQ((*streamOf(part, "audio"))["codec_name"], "aac");
    EXPECT_NEAR(std::stod(part["format"]["duration"].get<std::string>()), 1.0, 0.03);
    EXPECT_EQ(streamOf(part, "video"), nullptr);
}

TEST_F(AudioDeliveryFixture, SilentRangesAreRefusedBeforeAnythingIsWritten) {
    EXPECT_EQ(run(AudioDeliveryFormat::wav, dir / "Offline.wav", std::nullopt, {"A", "B"}).error,
              "The audible media in this export range is offline. Relink the missing audio and try again.");
    media.timeline.tracks[2].muted = true;
    EXPECT_EQ(run(AudioDeliveryFormat::wav, dir / "Muted.wav").error,
              "This export range has no audible clips. Add audio or unmute an audio track.");
    EXPECT_EQ(run(AudioDeliveryFormat::wav, dir / "Range.wav", FrameRange{10, 10}).error,
              "The export range must start at or after frame 0 and end after its start, within the timeline.");
    EXPECT_FALSE(fs::exists(dir / "Offline.wav"));
    EXPECT_TRUE(partialFiles(dir.path()).empty());
}

TEST(AudioDeliveryValues, MessagesAndFormats) {
    EXPECT_EQ(audioDeliveryFormat("wav"), AudioDeliveryFormat::wav);
    for (const char* text : {"WAV", "mp3", ""}) EXPECT_EQ(audioDeliveryFormat(text), std::nullopt);
    EXPECT_EQ(formatElapsedSeconds(59.9), "59 seconds");
    EXPECT_EQ(formatElapsedSeconds(60), "1:00");
    EXPECT_EQ(formatElapsedSeconds(1.5), "1 second");
    EXPECT_EQ(formatElapsedSeconds(0.2), "0 seconds");
    EXPECT_STREQ(AudioDeliveryError::stalled(65, 30.9).what(),
                 "Audio export did not finish: the sound stopped decoding 1:05 in and did not resume for 30 seconds. "
                 "This usually means the timeline mixes audio with different sample rates. Exporting it as a video "
                 "usually still works.");
    EXPECT_STREQ(AudioDeliveryError::failed("the audio read failed").what(), "Audio export did not finish: the audio read failed");
}

}  // namespace
}  // namespace klavora::editor
