#include "KlavoraEditor/engine/export/SessionExports.h"

#include "KlavoraEditor/engine/delivery/DeliveryErrors.h"
#include "KlavoraEditor/engine/delivery/ExportSourceRecord.h"
#include "KlavoraEditor/engine/export/tests/ExportTestSupport.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using namespace exporttest;

// A session holding the two-clip timeline, its media listed in the library by absolute path.
struct SessionExportsFixture : ::testing::Test {
    testsupport::TempDir dir;
    MainQueue main;
    std::shared_ptr<DeliveryQueue> queue = DeliveryQueue::create(main.poster());
    ExportBackend backend = ffmpegBackend(dir / "derived");
    test_support::SessionFixture f;
    std::unique_ptr<TwoClipTimeline> media;

    void SetUp() override {
        media = std::make_unique<TwoClipTimeline>(dir.path());
        EditorSession& s = *f.session;
        nlohmann::json manifest = *s.mediaManifest;
        manifest["entries"] = libraryEntries(media->resolver);
        s.assignMediaManifest(manifest);
        s.assignTimelines({media->timeline});
        s.assignActiveTimelineId(media->timeline.id);
    }
    // The output checks post to `main` from their own threads: let them end before it goes.
    void TearDown() override { EXPECT_TRUE(main.pumpUntil([&] { return queue->checkLane->isIdle(); })); }
    const DeliveryJob& finish(const DeliverySubmission& receipt) {
        EXPECT_TRUE(main.pumpUntil([&] { return !isActive(queue->ledger.job(receipt.jobID)->status); }));
        return *queue->ledger.job(receipt.jobID);
    }
};

TEST_F(SessionExportsFixture, TheActiveTimelineBecomesAnH264FileAndAGIFFromTheLibrarysMedia) {
    VideoExportChoices choices;
    choices.range = FrameRange{15, 45};
    const auto output = dir / "Cut.mp4";
    const auto receipt = SessionExports::submitVideoOrTimeline(*f.session, "", choices, output, std::nullopt, *queue, backend);
    const DeliveryJob& job = finish(receipt);
    ASSERT_EQ(job.status, DeliveryJobStatus::completed) << job.error.value_or("");
    EXPECT_TRUE(job.rendersFrames);
    ASSERT_TRUE(job.mediaDetails);
    EXPECT_EQ(job.mediaDetails->format, "H.264");
    EXPECT_EQ(job.mediaDetails->durationFrames, 30);
    EXPECT_EQ(job.mediaDetails->fps, 30);

    const auto probed = probe(output);
    ASSERT_NE(streamOf(probed, "video"), nullptr);
    EXPECT_EQ((*streamOf(probed, "video"))["codec_name"], "h264");
    EXPECT_EQ((*streamOf(probed, "video"))["width"], 320);
    EXPECT_NE(streamOf(probed, "audio"), nullptr);
    EXPECT_NEAR(std::stod(probed["format"]["duration"].get<std::string>()), 1.0, 1.0 / 30 + 0.025);
    EXPECT_TRUE(partialFiles(dir.path()).empty());

    const auto gif = dir / "Loop.gif";
    const DeliveryJob& gifJob =
        finish(SessionExports::submitGIF(*f.session, media->timeline.id, gif, false, DeliveryJobOrigin::manual, *queue, backend));
    ASSERT_EQ(gifJob.status, DeliveryJobStatus::completed) << gifJob.error.value_or("");
    const auto gifProbe = probe(gif);
    ASSERT_NE(streamOf(gifProbe, "video"), nullptr);
    EXPECT_EQ((*streamOf(gifProbe, "video"))["codec_name"], "gif");
}

TEST_F(SessionExportsFixture, TheFullRoadCapturesTheEditSourceThenQueuesAndRefusalsReachTheCompletion) {
    struct Answer {
        bool done = false;
        std::optional<DeliverySubmission> receipt;
        std::exception_ptr error;
    };
    auto run = [&](const std::string& timelineId, const std::filesystem::path& output) {
        auto answer = std::make_shared<Answer>();
        AudioExportChoices choices;
        SessionExports::exportAudio(*f.session, timelineId, choices, output, queue, backend,
                                    [answer](std::optional<DeliverySubmission> receipt, std::exception_ptr error) {
                                        answer->done = true;
                                        answer->receipt = std::move(receipt);
                                        answer->error = error;
                                    });
        EXPECT_TRUE(f.clock.pumpUntil([&] {
            main.pumpOnce();
            return answer->done;
        }));
        return answer;
    };
    const auto refused = run("nope", dir / "None.wav");
    EXPECT_FALSE(refused->receipt);
    EXPECT_EQ(test_support::messageOf(refused->error), "There is no timeline 'nope' in this project.");

    const auto output = dir / "Mix.wav";
    const auto queued = run("", output);
    ASSERT_TRUE(queued->receipt) << test_support::messageOf(queued->error);
    const DeliveryJob& job = finish(*queued->receipt);
    ASSERT_EQ(job.status, DeliveryJobStatus::completed) << job.error.value_or("");
    ASSERT_TRUE(job.mediaDetails);
    EXPECT_EQ(job.mediaDetails->range, (FrameRange{0, 60}));
    EXPECT_EQ((*streamOf(probe(output), "audio"))["codec_name"], "pcm_s16le");
    // The record beside the output carries the settings stamped at submission.
    ASSERT_TRUE(job.sourceRecord && job.sourceRecord->path);
    EXPECT_EQ(job.sourceRecord->status, "recorded");
    const auto inspection = loadExportSource(*job.sourceRecord->path, std::nullopt, true);
    EXPECT_EQ(inspection.record.settings, (std::map<std::string, std::string>{{"format", "WAV"}, {"sampleRate", "48000"}, {"channels", "2"}}));
    EXPECT_EQ(inspection.outputMatches, true);
}

TEST_F(SessionExportsFixture, RefusalsComeBeforeAnythingIsQueued) {
    const auto message = [&](const std::function<void()>& submit) {
        try {
            submit();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("queued");
    };
    VideoExportChoices xml;
    xml.format = DeliveryFormat::xml;
    xml.range = FrameRange{0, 30};
    VideoExportChoices tooLong;
    tooLong.range = FrameRange{0, 61};
    AudioExportChoices silent;
    silent.range = FrameRange{0, 30};
    EXPECT_EQ(message([&] { SessionExports::submitVideoOrTimeline(*f.session, "", xml, dir / "a.xml", std::nullopt, *queue, backend); }),
              DeliveryRangeInvalid::kVideoOrAudioOnly);
    EXPECT_EQ(message([&] { SessionExports::submitVideoOrTimeline(*f.session, "", tooLong, dir / "a.mp4", std::nullopt, *queue, backend); }),
              DeliveryRangeInvalid::kOutsideTimeline);
    EXPECT_EQ(message([&] { SessionExports::submitVideoOrTimeline(*f.session, "nope", {}, dir / "a.mp4", std::nullopt, *queue, backend); }),
              "There is no timeline 'nope' in this project.");
    f.session->setMissingMediaRefs({"A", "B"});
    EXPECT_EQ(message([&] { SessionExports::submitAudio(*f.session, "", silent, dir / "a.wav", std::nullopt, *queue, backend); }),
              AudioDeliveryError::offlineAudio().what());
    EXPECT_TRUE(queue->ledger.jobs.empty());
}

TEST(SessionExportSettings, RangesAndFormatsAreRecordedAsTheSourceRecordReadsThem) {
    VideoExportChoices video;
    video.format = DeliveryFormat::prores;
    video.resolution = DeliveryResolution::r1440p;
    video.fcpxmlVersion = FCPXMLRevision::v1_13;
    video.range = FrameRange{10, 20};
    EXPECT_EQ(SessionExports::videoSettings(video),
              (std::map<std::string, std::string>{{"format", "ProRes"}, {"resolution", "2K"}, {"fcpxmlVersion", "v1_13"},
                                                  {"fcpxmlTarget", "resolve"}, {"startFrame", "10"}, {"endFrame", "20"}}));
    AudioExportChoices audio;
    audio.format = AudioDeliveryFormat::m4a;
    EXPECT_EQ(SessionExports::audioSettings(audio),
              (std::map<std::string, std::string>{{"format", "M4A"}, {"sampleRate", "48000"}, {"channels", "2"}}));
}

}  // namespace
}  // namespace klavora::editor
