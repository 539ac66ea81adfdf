#include "KlavoraEditor/engine/delivery/DeliveryCheckLane.h"
#include "KlavoraEditor/engine/export/OutputSurveys.h"
#include "KlavoraEditor/engine/export/tests/ExportTestSupport.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using namespace exporttest;

// 25 fps: three seconds of test picture, 1.6 s of black, three seconds of test picture; the sound is a
// mono tone driven past full scale for a second, then 6.6 seconds of silence.
fs::path faultyMovie(const fs::path& dir) {
    const fs::path path = dir / "faulty.mov";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i",
                             "testsrc2=size=160x120:rate=25:duration=3[a];color=black:size=160x120:rate=25:duration=1.6[b];"
                             "testsrc2=size=160x120:rate=25:duration=3[c];[a][b][c]concat=n=3:v=1:a=0",
                             "-f", "lavfi", "-i", "aevalsrc=1.3*sin(2*PI*440*t):s=48000:d=1,apad=whole_dur=7.6",
                             "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0", "-c:a", "pcm_s16le", path.string()});
    return path;
}

TEST(OutputSurveys, PictureAndSoundOfAWrittenFile) {
    testsupport::TempDir dir;
    const ExportBackend backend = ffmpegBackend(dir / "derived");
    const fs::path movie = faultyMovie(dir.path());
    std::vector<double> progress;
    OutputSurveyControl control{[] { return true; }, [&](double p) { progress.push_back(p); }};
    const auto picture = OutputPictureSurvey::survey(movie, {}, control, backend);
    EXPECT_TRUE(picture.hasVideoTrack);
    EXPECT_EQ(picture.frameCount, 190);
    EXPECT_DOUBLE_EQ(picture.framesPerSecond, 25);
    ASSERT_EQ(picture.blackRuns.size(), 1u);
    EXPECT_EQ(picture.blackRuns[0], (OutputPictureSurvey::BlackRun{75, 115}));
    EXPECT_FALSE(picture.partial);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    const auto sound = OutputAudioSurvey::survey(movie, {}, control, backend);
    EXPECT_TRUE(sound.hasAudioTrack);
    EXPECT_NEAR(sound.durationSeconds, 7.6, 0.05);
    EXPECT_EQ(sound.channelCount, 1);
    ASSERT_FALSE(sound.clipSpans.empty());
    EXPECT_LT(sound.clipSpans.front().startSeconds, 0.01);
    EXPECT_NEAR(sound.clipSpans.back().endSeconds, 1.0, 0.02);
    EXPECT_GE(sound.samplePeak, 0.999f);
    EXPECT_TRUE(sound.integratedLoudness.has_value());

    // A checkpoint that says stop gives partial reports.
    OutputSurveyControl stop{[] { return false; }, nullptr};
    EXPECT_TRUE(OutputPictureSurvey::survey(movie, {}, stop, backend).partial);
    const auto stopped = OutputAudioSurvey::survey(movie, {}, stop, backend);
    EXPECT_TRUE(stopped.partial);
    EXPECT_EQ(stopped.coveredSeconds, 0);
    EXPECT_FALSE(stopped.integratedLoudness.has_value());

    // A program that handed in no loudness meter gets a refusal, not a survey without loudness.
    ExportBackend withoutMeter = backend;
    withoutMeter.loudnessMeters = nullptr;
    EXPECT_THROW(OutputAudioSurvey::survey(movie, {}, control, withoutMeter), std::runtime_error);
}

TEST(DeliveryCheckLane, ChecksAWrittenFileAndReportsWhatAViewerWouldNotice) {
    testsupport::TempDir dir;
    MainQueue main;
    auto lane = DeliveryCheckLane::create(main.poster());
    lane->analyzers = standardCheckAnalyzers(ffmpegBackend(dir / "derived"));
    std::vector<std::pair<std::string, DeliveryCheckState>> states;
    lane->onUpdate = [&](const std::string& id, const DeliveryCheckState& state) {
        states.emplace_back(id, state);
        return true;
    };
    bool exporting = true;
    lane->isExportActive = [&] { return exporting; };

    DeliveryCheckLane::Work work;
    work.jobID = "J";
    work.outputURL = faultyMovie(dir.path());
    work.plan.fps = 25;
    work.plan.totalFrames = 190;
    work.plan.visible = CheckRangeList{{0, 190}};
    work.plan.audible = {{0, 190}};
    lane->submit(work);
    DeliveryCheckLane::Work gone = work;
    gone.jobID = "G";
    gone.outputURL = dir / "moved.mov";
    lane->submit(gone);
    EXPECT_EQ(lane->queuedJobIDs(), (std::vector<std::string>{"J", "G"}));

    // Held while an export runs.
    for (int i = 0; i < 200; ++i) main.pumpOnce();
    ASSERT_EQ(states.size(), 2u);
    exporting = false;
    ASSERT_TRUE(main.pumpUntil([&] { return lane->isIdle(); }));

    const auto finishedState = std::find_if(states.begin(), states.end(), [](const auto& entry) {
        return entry.first == "J" && std::holds_alternative<DeliveryCheckState::Finished>(entry.second.value);
    });
    ASSERT_NE(finishedState, states.end());
    const auto& report = std::get<DeliveryCheckState::Finished>(finishedState->second.value).report;
    EXPECT_FALSE(report.partial);
    EXPECT_EQ(report.fps, 25);
    std::vector<std::string> kinds;
    for (const auto& finding : report.findings) kinds.push_back(rawValue(finding.kind));
    EXPECT_EQ(kinds, (std::vector<std::string>{"clipping", "silence", "black"}));
    EXPECT_EQ(report.findings[1].startFrame, 25);
    EXPECT_EQ(report.findings[2].startFrame, 75);
    EXPECT_EQ(report.findings[2].detail, "The picture is black for 1.6 seconds.");
    EXPECT_EQ(report.findings[0].id, "f1");
    EXPECT_EQ(states.back(), std::make_pair(std::string("G"), DeliveryCheckState::skipped(
                                                                 "The exported file was moved or deleted before it could be checked.")));
}

}  // namespace
}  // namespace klavora::editor
