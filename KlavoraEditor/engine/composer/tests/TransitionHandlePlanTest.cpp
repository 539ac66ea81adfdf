// The video and audio handles a transition's cut calls for.

#include "KlavoraEditor/engine/composer/TransitionHandlePlan.h"
#include "KlavoraEditor/engine/composer/tests/ComposerTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::editor {
namespace {

using test_support::audioClip;
using test_support::timeline;
using test_support::track;
using test_support::videoClip;

struct Cut {
    Clip outgoing = videoClip("out", "m", 0, 60);
    Clip incoming = videoClip("in", "m", 60, 60);
    Cut(TransitionKind kind, std::int64_t length, std::int64_t spare) {
        outgoing.trimEndFrame = spare;
        incoming.incomingTransition = Transition{kind, length, {}};
    }
    std::optional<Clip> handle() const { return transitionHandlePlan(outgoing, incoming); }
};

TEST(TransitionHandle, ContinuesTheOutgoingClipFrozenAtTheCut) {
    Cut cut(TransitionKind::crossDissolve, 10, 40);
    cut.outgoing.trimStartFrame = 5;
    cut.outgoing.opacityTrack = ScalarSeries{{{0, 1.0}, {60, 0.5}}};
    cut.outgoing.rotationTrack = ScalarSeries{{{0, 0.0}, {60, 30.0}}};
    cut.outgoing.linkGroupId = "L";
    Effect blur{"e1", "defocus.gaussian", true, {}, 2};
    blur.params["blurRadius"].track = ScalarSeries{{{0, 0.0}, {60, 80.0}}};
    blur.params["blurRadius"].sampleClamp = EffectSampleClamp{0, 50, std::nullopt, std::nullopt};
    blur.params["other"].value = 3;
    cut.outgoing.effects = std::vector<Effect>{blur};

    auto handle = cut.handle();
    ASSERT_TRUE(handle);
    EXPECT_EQ(handle->id, "in#transition-handle");
    EXPECT_EQ(handle->startFrame, 60);
    EXPECT_EQ(handle->durationFrames, 10);
    EXPECT_EQ(handle->trimStartFrame, 65);
    EXPECT_EQ(handle->trimEndFrame, 30);
    EXPECT_DOUBLE_EQ(handle->opacity, 0.5);
    EXPECT_DOUBLE_EQ(handle->transform.rotation, 30);
    EXPECT_FALSE(handle->opacityTrack || handle->rotationTrack || handle->linkGroupId || handle->incomingTransition);
    EXPECT_EQ(handle->fadeOutFrames, 0);
    const auto& setting = handle->effects->at(0).params.at("blurRadius");
    EXPECT_EQ(setting.value, 50);  // frozen at the end, through the clamp
    EXPECT_FALSE(setting.track || setting.sampleClamp);
    EXPECT_EQ(handle->effects->at(0).params.at("other").value, 3);
}

TEST(TransitionHandle, LengthsFollowTheKindTheRateAndTheSource) {
    Cut dip(TransitionKind::dipToBlack, 10, 3);  // needs 5, has 3: fades out over all 3
    ASSERT_TRUE(dip.handle());
    EXPECT_EQ(dip.handle()->durationFrames, 3);
    EXPECT_EQ(dip.handle()->fadeOutFrames, 3);
    Cut fullDip(TransitionKind::dipToWhite, 10, 8);
    EXPECT_EQ(fullDip.handle()->durationFrames, 5);

    Cut fast(TransitionKind::crossDissolve, 10, 10);
    fast.outgoing.speed = 2;
    ASSERT_TRUE(fast.handle());
    EXPECT_EQ(fast.handle()->durationFrames, 5);
    EXPECT_EQ(fast.handle()->trimEndFrame, 0);

    EXPECT_FALSE(Cut(TransitionKind::crossDissolve, 10, 0).handle());
    Cut still(TransitionKind::crossDissolve, 10, 0);
    still.outgoing.mediaType = MediaKind::image;
    EXPECT_EQ(still.handle()->durationFrames, 10);
    EXPECT_FALSE(Cut(TransitionKind::crossDissolve, 61, 100).handle());  // does not fit its clip

    Cut faded(TransitionKind::crossDissolve, 10, 40);
    faded.outgoing.fadeOutFrames = 12;
    EXPECT_DOUBLE_EQ(faded.handle()->opacity, 0);
}

TEST(TransitionAudioHandle, FadesTheLinkedOutgoingSoundOut) {
    Clip va = videoClip("va", "m", 0, 60);
    va.linkGroupId = "K";
    Clip vb = videoClip("vb", "m", 60, 60);
    vb.linkGroupId = "L";
    vb.incomingTransition = Transition{TransitionKind::dipToBlack, 12, {}};
    Clip aa = audioClip("aa", "m", 0, 60);
    aa.linkGroupId = "K";
    aa.trimEndFrame = 20;
    aa.volume = 0.5;
    aa.volumeTrack = ScalarSeries{{{0, 0.0}}};
    Clip ab = audioClip("ab", "m", 60, 8);
    ab.linkGroupId = "L";
    auto plan = transitionAudioHandlePlan(timeline({track(MediaKind::video, {va, vb}), track(MediaKind::audio, {aa, ab})}));
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].incomingClipId, "ab");
    EXPECT_EQ(plan[0].outgoingTrackIndex, 1);
    EXPECT_EQ(plan[0].durationFrames, 8);  // the incoming sound is 8 frames long; no halving for dips
    const Clip& handle = plan[0].outgoingHandle;
    EXPECT_EQ(handle.id, "ab#transition-audio-handle");
    EXPECT_EQ(handle.startFrame, 60);
    EXPECT_EQ(handle.trimStartFrame, 60);
    EXPECT_EQ(handle.trimEndFrame, 12);
    EXPECT_EQ(handle.fadeOutFrames, 8);
    EXPECT_DOUBLE_EQ(handle.volume, 0.5);
    EXPECT_FALSE(handle.volumeTrack || handle.linkGroupId);

    // A sound that does not span the outgoing picture exactly gives no crossfade.
    aa.durationFrames = 50;
    aa.startFrame = 10;
    EXPECT_TRUE(
        transitionAudioHandlePlan(timeline({track(MediaKind::video, {va, vb}), track(MediaKind::audio, {aa, ab})}))
            .empty());
}

}  // namespace
}  // namespace klavora::editor
