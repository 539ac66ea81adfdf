// The audio mix: ramps per clip, muted tracks, crossfade-ins and the exact envelope tap.
#include "KlavoraEditor/engine/composer/tests/ComposerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace klavora::editor {
namespace {

using namespace klavora::editor::test_support;
using platform::media::AudioMixInputParameters;
using platform::media::MediaTime;
using platform::media::MediaTimeRange;
using platform::media::VolumeRamp;

const AudioMixInputParameters& parametersOf(const ComposedTimeline& composed, std::size_t index = 0) {
    return composed.audioMix->input_parameters.at(index);
}

TEST(ComposerAudioMix, ConstantClipsGetOneFlatRamp) {
    TestComposerServices services;
    services.addAudio("v", 100);
    Clip clip = audioClip("a", "v", 30, 60);
    clip.volume = 0.5;
    ComposedTimeline composed = compose(timeline({track(MediaKind::audio, {clip})}), services);
    ASSERT_EQ(composed.audioMix->input_parameters.size(), 1u);
    const auto& ramps = parametersOf(composed).volume_ramps();
    ASSERT_EQ(ramps.size(), 2u);
    EXPECT_EQ(ramps[0], (VolumeRamp{MediaTimeRange(MediaTime::zero(), MediaTime::zero()), 0.5f, 0.5f}));
    EXPECT_EQ(ramps[1], (VolumeRamp{MediaTimeRange(MediaTime(30, 30), MediaTime(60, 30)), 0.5f, 0.5f}));
    EXPECT_EQ(parametersOf(composed).track_id(), composed.trackMappings[0].compositionTrack->track_id());
}

TEST(ComposerAudioMix, MutedTracksAreSilentFromTheStart) {
    TestComposerServices services;
    services.addAudio("v", 100);
    Clip clip = audioClip("a", "v", 0, 60);
    clip.fadeInFrames = 10;
    Track muted = track(MediaKind::audio, {clip});
    muted.muted = true;
    ComposedTimeline composed = compose(timeline({muted}), services);
    const auto& ramps = parametersOf(composed).volume_ramps();
    ASSERT_EQ(ramps.size(), 1u);
    EXPECT_EQ(ramps[0].start_volume, 0);
}

TEST(ComposerAudioMix, VolumeKeysAndFadesBecomeRamps) {
    TestComposerServices services;
    services.addAudio("v", 100);
    Clip clip = audioClip("a", "v", 0, 60);
    clip.fadeInFrames = 10;
    clip.volumeTrack = ScalarSeries{{{20, -70}, {40, 20}}};
    ComposedTimeline composed = compose(timeline({track(MediaKind::audio, {clip})}), services);
    const auto& p = parametersOf(composed);
    EXPECT_EQ(p.volume_at(MediaTime::zero()), 0);  // fade-in starts silent
    EXPECT_EQ(p.volume_at(MediaTime(20, 30)), 0);  // -70 dB is silence
    EXPECT_NEAR(p.volume_at(MediaTime(50, 30)), std::pow(10.0, 15.0 / 20), 1e-5);  // +20 dB plays as +15 dB
    EXPECT_NEAR(p.volume_at(MediaTime(5, 30)), 0, 1e-6);  // keys hold -70 dB before frame 20
}

TEST(ComposerAudioMix, OverlappingClipsOnATrackOnlyTheEarlierIsRamped) {
    Timeline tl = timeline({track(MediaKind::audio, {audioClip("a", "v", 0, 60), audioClip("b", "v", 30, 60)})});
    platform::media::Composition composition;
    LaneMapping lane;
    lane.compositionTrack = composition.add_track(platform::media::MediaType::audio);
    lane.kind = LaneMapping::TimelineLane{0, std::nullopt};
    auto mix = TimelineComposer::makeAudioMix(tl, {lane});
    ASSERT_EQ(mix->input_parameters.size(), 1u);
    // a's ramp replaces the starting step at zero; b, starting inside a, gets none.
    ASSERT_EQ(mix->input_parameters[0].volume_ramps().size(), 1u);
    EXPECT_EQ(mix->input_parameters[0].volume_ramps()[0].range.end(), MediaTime(2, 1));

    lane.kind = LaneMapping::TimelineLane{5, std::nullopt};
    EXPECT_TRUE(TimelineComposer::makeAudioMix(tl, {lane})->input_parameters.empty());
    lane.kind = LaneMapping::BlackBackgroundLane{};
    EXPECT_TRUE(TimelineComposer::makeAudioMix(tl, {lane})->input_parameters.empty());
}

TEST(ComposerAudioMix, CrossfadeInsRiseFromSilenceAndTakeTheLongestFade) {
    Timeline tl = timeline({track(MediaKind::audio, {audioClip("in", "v", 0, 60)})});
    platform::media::Composition composition;
    LaneMapping lane;
    lane.compositionTrack = composition.add_track(platform::media::MediaType::audio);
    lane.kind = LaneMapping::TimelineLane{0, std::nullopt};
    auto transition = [&](std::int64_t frames) {
        LaneMapping t;
        t.compositionTrack = composition.add_track(platform::media::MediaType::audio);
        t.kind = LaneMapping::AudioTransitionLane{audioClip("out#h", "v", 0, frames), "in", 0, frames};
        return t;
    };
    auto mix = TimelineComposer::makeAudioMix(tl, {lane, transition(10), transition(24)});
    const auto& p = mix->input_parameters.at(0);
    EXPECT_EQ(p.volume_at(MediaTime::zero()), 0);
    EXPECT_NEAR(p.volume_at(MediaTime(12, 30)), 0.5, 1e-6);
    EXPECT_NEAR(p.volume_at(MediaTime(24, 30)), 1, 1e-6);
    EXPECT_NEAR(p.volume_at(MediaTime(50, 30)), 1, 1e-6);
}

TEST(ComposerAudioMix, ExactEnvelopeLanesUseATapAndFallBackWhenItFails) {
    TestComposerServices services;
    services.addAudio("v", 100);
    Clip clip = audioClip("a", "v", 0, 60);
    clip.fadeOutFrames = 30;
    ComposedTimeline composed = compose(timeline({track(MediaKind::audio, {clip})}), services, {}, {}, true);
    const auto& exact = parametersOf(composed);
    ASSERT_NE(exact.tap(), nullptr);
    EXPECT_EQ(exact.volume_at(MediaTime(59, 30)), 1);
    const auto* tap = dynamic_cast<const AudioEnvelopeTap*>(exact.tap().get());
    ASSERT_NE(tap, nullptr);
    EXPECT_NEAR(tap->gainAt(1.5), 0.5, 1e-6);
    std::vector<float> samples(4, 1.0f);
    const_cast<AudioEnvelopeTap*>(tap)->process(MediaTime(3, 2), 4, 2, samples.data(), 2);
    EXPECT_NEAR(samples[0], 0.5, 1e-6);
    EXPECT_NEAR(samples[1], 0.5, 1e-6);
    EXPECT_NEAR(samples[2], 0.25, 1e-6);

    LogCapture log;
    auto fallback = TimelineComposer::makeAudioMix(
        timeline({track(MediaKind::audio, {clip})}), composed.trackMappings,
        [](std::vector<AudioEnvelopeTap::Segment>) { return std::shared_ptr<platform::media::AudioProcessingTap>(); });
    EXPECT_EQ(fallback->input_parameters.at(0).tap(), nullptr);
    EXPECT_NEAR(fallback->input_parameters.at(0).volume_at(MediaTime(45, 30)), 0.5, 1e-6);
    EXPECT_EQ(log.count("Could not prepare the exact audio envelope; using the standard mixer."), 1);
}

TEST(ComposerAudioMix, NestedLanesFoldTheCarriersEnvelope) {
    TestComposerServices services;
    services.addAudio("v", 100);
    std::map<std::string, Timeline> nested{{"child", timeline({track(MediaKind::audio, {audioClip("x", "v", 0, 60)})})}};
    Clip carrier = audioClip("n", "child", 0, 60);
    carrier.sourceClipType = MediaKind::sequence;
    carrier.mediaType = MediaKind::sequence;
    carrier.volume = 0.5;
    carrier.fadeOutFrames = 20;
    ComposedTimeline composed = compose(timeline({track(MediaKind::audio, {carrier})}), services, nested);
    const auto& p = parametersOf(composed);
    EXPECT_NEAR(p.volume_at(MediaTime(10, 30)), 0.5, 1e-6);
    EXPECT_NEAR(p.volume_at(MediaTime(50, 30)), 0.25, 1e-6);
}

}  // namespace
}  // namespace klavora::editor
