#include "KlavoraEditor/engine/export/DeliveryRunBodies.h"
#include "KlavoraEditor/engine/export/tests/ExportTestSupport.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace klavora::editor {
namespace {

using namespace exporttest;

// The peak level (dBFS) of [from, to) seconds of a file, as ffmpeg's astats measures it.
double peakDecibels(const fs::path& file, double from, double to) {
    platform::process::SpawnOptions options;
    std::ostringstream filter;
    filter << "atrim=start=" << from << ":end=" << to << ",astats=metadata=0";
    options.argv = {"ffmpeg", "-hide_banner", "-nostdin", "-i", file.string(), "-af", filter.str(), "-f", "null", "-"};
    const auto result = platform::process::run(options, std::chrono::seconds(60));
    EXPECT_TRUE(result.status.success()) << result.err;
    // The overall figures come last.
    const auto at = result.err.rfind("Peak level dB:");
    if (at == std::string::npos) {
        ADD_FAILURE() << result.err;
        return 0;
    }
    return std::stod(result.err.substr(at + std::string("Peak level dB:").size()));
}

Timeline timelineOf(const std::string& id) {
    Timeline timeline;
    timeline.id = id;
    timeline.name = id;
    timeline.fps = 30;
    timeline.width = 320;
    timeline.height = 240;
    return timeline;
}

// A nested sequence whose window starts halfway into an audio crossfade: the exported WAV must
// rise from half level to full over the rest of the crossfade, as the nested timeline plays it.
TEST(AudioEnvelopeExport, AWavFollowsTheGainCurveANestedCrossfadeLeavesInTheWindow) {
    testsupport::TempDir dir;
    MainQueue main;
    auto queue = DeliveryQueue::create(main.poster());
    const fs::path silence = dir / "silence.wav";
    const fs::path tone = dir / "tone.wav";
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo", "-t", "3", "-c:a", "pcm_s16le", silence.string()});
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3", "-ac", "2", "-c:a", "pcm_s16le",
                             tone.string()});

    // Nested: silence for a second, then the tone with a one-second crossfade (a rise from silence).
    Timeline child = timelineOf("child");
    Clip quiet = audioClip("quiet", "S", 0, 30);
    quiet.trimEndFrame = 60;
    Clip rising = audioClip("rising", "T", 30, 60);
    rising.audioCrossfadeFrames = 30;
    child.tracks.push_back(audioTrack("A1", {quiet, rising}));

    // The parent plays the nest from half a second into the crossfade.
    Timeline parent = timelineOf("parent");
    Clip nest = audioClip("nest", "child", 0, 45);
    nest.sourceClipType = MediaKind::sequence;
    nest.mediaType = MediaKind::sequence;
    nest.trimStartFrame = 45;
    parent.tracks.push_back(audioTrack("A1", {nest}));

    AudioInputs in;
    in.request.timeline = parent;
    in.request.resolver.entries = {entry("S", silence, 3, MediaKind::audio), entry("T", tone, 3, MediaKind::audio)};
    in.request.resolveTimeline = [child](const std::string& id) -> std::optional<Timeline> {
        if (id == child.id) return child;
        return std::nullopt;
    };
    in.request.format = AudioDeliveryFormat::wav;
    in.request.outputURL = dir / "Nested.wav";
    DeliveryQueue::Submission submission;
    submission.projectID = "P";
    submission.outputURL = in.request.outputURL;
    submission.work = DeliveryRuns::audio(std::move(in), ffmpegBackend(dir / "derived"));
    const auto receipt = queue->submit(std::move(submission));
    ASSERT_TRUE(main.pumpUntil([&] { return !isActive(queue->ledger.job(receipt.jobID)->status); }));
    const DeliveryJob& job = *queue->ledger.job(receipt.jobID);
    ASSERT_EQ(job.status, DeliveryJobStatus::completed) << job.error.value_or("");

    const fs::path wav = dir / "Nested.wav";
    const double full = peakDecibels(wav, 0.75, 1.5);
    const double source = peakDecibels(tone, 1, 2);
    EXPECT_NEAR(full, source, 0.2);
    // At the start the crossfade is halfway (-6 dB); a quarter second in, three quarters (-2.5 dB).
    EXPECT_NEAR(peakDecibels(wav, 0, 0.02) - full, 20 * std::log10(0.5 + 0.02 / 0.5 * 0.5), 0.5);
    EXPECT_NEAR(peakDecibels(wav, 0.24, 0.26) - full, 20 * std::log10(0.75 + 0.01), 0.5);
}

}  // namespace
}  // namespace klavora::editor
