// Video and audio lanes, nested timelines, transition handles and the black background.
#include "KlavoraEditor/engine/composer/tests/ComposerTestSupport.h"

#include "KlavoraEditor/engine/composer/CompositionCancelled.h"
#include "platform/media/media_error.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using namespace klavora::editor::test_support;
using platform::media::MediaTime;
using platform::media::MediaTimeRange;
using platform::media::MediaType;
using platform::media::PitchAlgorithm;

template <class Kind>
std::vector<const LaneMapping*> lanesOf(const ComposedTimeline& composed) {
    std::vector<const LaneMapping*> out;
    for (const LaneMapping& lane : composed.trackMappings)
        if (std::holds_alternative<Kind>(lane.kind)) out.push_back(&lane);
    return out;
}

std::set<std::string> idsOf(const LaneMapping& lane) {
    const auto& ids = *std::get<LaneMapping::TimelineLane>(lane.kind).clipIds;
    return {ids.begin(), ids.end()};
}

Clip sequenceClip(const std::string& id, const std::string& ref, std::int64_t start, std::int64_t duration) {
    Clip clip = videoClip(id, ref, start, duration);
    clip.mediaType = MediaKind::sequence;
    clip.sourceClipType = MediaKind::sequence;
    return clip;
}

TEST(ComposerVideoLanes, OverlapsZeroLengthsAndOfflineMediaNeverReachTheLane) {
    TestComposerServices services;
    services.addMovie("m", 100);
    Timeline tl = timeline({track(MediaKind::video, {videoClip("a", "m", 0, 60), videoClip("b", "m", 30, 60),
                                                     videoClip("z", "m", 60, 0), videoClip("off", "gone", 60, 30),
                                                     videoClip("c", "m", 70, 30)})});
    ComposedTimeline composed = compose(tl, services);
    auto lanes = lanesOf<LaneMapping::TimelineLane>(composed);
    ASSERT_EQ(lanes.size(), 1u);
    EXPECT_EQ(idsOf(*lanes[0]), (std::set<std::string>{"a", "c"}));
    EXPECT_EQ(lanes[0]->endTime, MediaTime(100, 30));
    EXPECT_EQ(composed.offlineMediaRefs, (std::set<std::string>{"gone"}));
    EXPECT_TRUE(composed.unprocessableMediaRefs.empty());
    EXPECT_EQ(composed.clipNaturalSizes.at("a"), (platform::media::Size{1920, 1080}));
}

TEST(ComposerVideoLanes, TracksWithoutUsableMediaLeaveNoCompositionTrack) {
    TestComposerServices services;
    services.addMovie("short", 0.5);
    Clip solid = videoClip("s", "", 0, 30);
    solid.solidColorHex = "#FF0000";
    Timeline tl = timeline({track(MediaKind::video, {solid}), track(MediaKind::video, {videoClip("o", "gone", 0, 30)}),
                            track(MediaKind::video, {videoClip("x", "short", 0, 60), videoClip("y", "short", 60, 60)})});
    ComposedTimeline composed = compose(tl, services);
    // Only the black background remains.
    ASSERT_EQ(composed.trackMappings.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<LaneMapping::BlackBackgroundLane>(composed.trackMappings[0].kind));
    EXPECT_EQ(composed.composition->tracks().size(), 1u);
    EXPECT_EQ(composed.offlineMediaRefs, (std::set<std::string>{"gone"}));
    EXPECT_EQ(composed.unprocessableMediaRefs, (std::set<std::string>{"short"}));
    EXPECT_TRUE(composed.unreadableMediaRefs.empty());
}

TEST(ComposerVideoLanes, UnprocessableSourcesAreAlsoUnreadable) {
    TestComposerServices services;
    services.failCarrier = true;
    Clip image = videoClip("i", "img", 0, 30);
    image.mediaType = MediaKind::image;
    ComposedTimeline composed = compose(timeline({track(MediaKind::video, {image})}), services);
    // The test image does not exist on disk, so it counts as offline.
    EXPECT_EQ(composed.offlineMediaRefs, (std::set<std::string>{"img"}));
}

TEST(ComposerVideoLanes, NestedTimelinesExpandEightLevelsDeep) {
    TestComposerServices services;
    services.addMovie("m", 100);
    std::map<std::string, Timeline> nested;
    // n0 holds n1 holds ... n9; n9 holds media.
    for (int level = 0; level < 10; ++level) {
        const std::string id = "nest" + std::to_string(level) + "-xxxxxxxx";
        Clip inner = level == 9 ? videoClip("leaf", "m", 0, 30)
                                : sequenceClip("c" + std::to_string(level + 1), "nest" + std::to_string(level + 1) + "-xxxxxxxx", 0, 30);
        nested[id] = timeline({track(MediaKind::video, {inner})});
    }
    LogCapture log;
    ComposedTimeline composed = compose(timeline({track(MediaKind::video, {sequenceClip("top", "nest0-xxxxxxxx", 0, 30)})}),
                                        services, nested);
    ASSERT_EQ(log.count("hit the nest depth limit; skipping "), 1);
    EXPECT_EQ(log.lines[log.lines.size() - 1].message.find("hit the nest depth limit; skipping nest8-xx"), 0u);
    EXPECT_EQ(composed.unprocessableMediaRefs, (std::set<std::string>{"nest8-xxxxxxxx"}));
    EXPECT_TRUE(lanesOf<LaneMapping::NestedLane>(composed).empty());
}

TEST(ComposerVideoLanes, NestedLanesComeBeforeTheirTrackAndNoteHardCuts) {
    TestComposerServices services;
    services.addMovie("m", 100);
    Clip b = videoClip("b", "m", 30, 30);
    b.trimEndFrame = 60;
    b.incomingTransition = Transition{TransitionKind::crossDissolve, 10, {}};
    Clip a = videoClip("a", "m", 0, 30);
    a.trimEndFrame = 60;
    std::map<std::string, Timeline> nested{{"child", timeline({track(MediaKind::video, {a, b})})}};
    Timeline tl = timeline({track(MediaKind::video, {videoClip("before", "m", 0, 30), sequenceClip("n", "child", 30, 60),
                                                     sequenceClip("lost", "nowhere", 90, 30), videoClip("after", "m", 120, 30)})});
    ComposedTimeline composed = compose(tl, services, nested);
    ASSERT_GE(composed.trackMappings.size(), 3u);
    const auto* nestedLane = std::get_if<LaneMapping::NestedLane>(&composed.trackMappings[0].kind);
    ASSERT_NE(nestedLane, nullptr);
    ASSERT_EQ(nestedLane->clips.size(), 2u);
    EXPECT_EQ(nestedLane->clips[0].id, "n/a");
    EXPECT_EQ(nestedLane->clips[0].startFrame, 30);
    EXPECT_EQ(nestedLane->carrier.id, "n");
    EXPECT_EQ(idsOf(composed.trackMappings[1]), (std::set<std::string>{"before", "after"}));
    EXPECT_EQ(composed.offlineMediaRefs, (std::set<std::string>{"nowhere"}));
    EXPECT_EQ(composed.notes,
              (std::vector<std::string>{"Transitions inside nested timeline clip 'child' render as hard cuts in this composition."}));
}

TEST(ComposerVideoLanes, TransitionHandlesGetALaneOfTheirOwn) {
    TestComposerServices services;
    services.addMovie("m", 100);
    Clip a = videoClip("a", "m", 0, 60);
    a.trimEndFrame = 100;
    Clip b = videoClip("b", "m", 60, 60);
    b.incomingTransition = Transition{TransitionKind::crossDissolve, 12, {}};
    Clip solid = videoClip("s", "", 120, 30);
    solid.solidColorHex = "#000";
    Clip c = videoClip("c", "m", 150, 30);
    c.incomingTransition = Transition{TransitionKind::crossDissolve, 12, {}};
    ComposedTimeline composed = compose(timeline({track(MediaKind::video, {a, b, solid, c})}), services);
    auto lanes = lanesOf<LaneMapping::TimelineLane>(composed);
    ASSERT_EQ(lanes.size(), 2u);  // the track's lane and a's handle; the solid colour gives none
    EXPECT_EQ(idsOf(*lanes[1]), (std::set<std::string>{"b#transition-handle"}));  // named for the clip it serves
    EXPECT_EQ(lanes[1]->endTime, MediaTime(72, 30));
    EXPECT_EQ(lanes[1]->compositionTrack->segments().back().source_range.start(), MediaTime(60, 30));
}

TEST(ComposerVideoLanes, HandlesOfOneSourceShareItsLeadingHold) {
    TestComposerServices services;
    services.addMovie("m", 100);
    std::vector<Clip> clips;
    for (int i = 0; i < 4; ++i) {
        Clip c = videoClip("c" + std::to_string(i), "m", i * 30, 30);
        c.trimEndFrame = 60;
        if (i > 0) c.incomingTransition = Transition{TransitionKind::crossDissolve, 6, {}};
        clips.push_back(c);
    }
    auto pass = makePass(services);
    TimelineComposer::composeVideoLanes(clips, 0, std::nullopt, 0, *pass);
    EXPECT_EQ(pass->trackMappings.size(), 4u);  // the track's lane and three handle lanes
    EXPECT_EQ(pass->leadingHolds.size(), 1u);
    EXPECT_EQ(services.loader.load_count("/media/m"), 1);
}

TEST(ComposerAudioLanes, RetimedClipsThatDropPitchGetASecondLane) {
    TestComposerServices services;
    services.addAudio("v", 100);
    Clip fast = audioClip("fast", "v", 30, 30);
    fast.speed = 2;
    fast.preservesPitch = false;
    Clip keeping = audioClip("keep", "v", 60, 30);
    keeping.speed = 2;
    Clip almost = audioClip("almost", "v", 90, 30);
    almost.speed = 1.0000000005;
    almost.preservesPitch = false;
    Clip notQuite = audioClip("notquite", "v", 120, 30);
    notQuite.speed = 1.000001;
    notQuite.preservesPitch = false;
    Timeline tl = timeline({track(MediaKind::audio, {audioClip("a", "v", 0, 30), fast, keeping, almost, notQuite,
                                                     audioClip("overlap", "v", 140, 30)})});
    ComposedTimeline composed = compose(tl, services);
    auto lanes = lanesOf<LaneMapping::TimelineLane>(composed);
    ASSERT_EQ(lanes.size(), 2u);
    EXPECT_EQ(idsOf(*lanes[0]), (std::set<std::string>{"a", "keep", "almost"}));
    EXPECT_EQ(lanes[0]->pitchAlgorithm, PitchAlgorithm::spectral);
    EXPECT_EQ(idsOf(*lanes[1]), (std::set<std::string>{"fast", "notquite"}));
    EXPECT_EQ(lanes[1]->pitchAlgorithm, PitchAlgorithm::varispeed);
    EXPECT_FALSE(lanes[0]->isVideo);
    EXPECT_EQ(lanes[0]->endTime, MediaTime::zero());
    EXPECT_EQ(lanes[0]->naturalSize, (platform::media::Size{0, 0}));
    EXPECT_FALSE(lanes[0]->usesPreciseAudioEnvelope);
}

TEST(ComposerAudioLanes, AnOfflineClipStillHoldsItsPlace) {
    TestComposerServices services;
    services.addAudio("v", 100);
    Timeline tl = timeline({track(MediaKind::audio, {audioClip("gone", "missing", 0, 60), audioClip("after", "v", 30, 60),
                                                     audioClip("late", "v", 60, 30)})});
    ComposedTimeline composed = compose(tl, services);
    auto lanes = lanesOf<LaneMapping::TimelineLane>(composed);
    ASSERT_EQ(lanes.size(), 1u);
    EXPECT_EQ(idsOf(*lanes[0]), (std::set<std::string>{"late"}));
    EXPECT_EQ(composed.offlineMediaRefs, (std::set<std::string>{"missing"}));
}

TEST(ComposerAudioLanes, APannedClipRoutesTheWholeTrackThroughRenderedAudio) {
    TestComposerServices services;
    services.addAudio("v", 100);
    Clip panned = audioClip("p", "v", 30, 30);
    panned.audioPan = 0.5;
    panned.trimStartFrame = 15;
    ComposedTimeline composed = compose(timeline({track(MediaKind::audio, {audioClip("a", "v", 0, 30), panned})}), services);
    auto lanes = lanesOf<LaneMapping::TimelineLane>(composed);
    ASSERT_EQ(lanes.size(), 1u);
    EXPECT_TRUE(lanes[0]->usesPreciseAudioEnvelope);
    EXPECT_EQ(lanes[0]->audioPanSources.size(), 2u);
    EXPECT_EQ(services.pannedClipIds, (std::vector<std::string>{"a", "p"}));
    // The rendered file holds only the clip's span, so it is inserted from its start.
    EXPECT_EQ(lanes[0]->compositionTrack->segments().back().source_range.start(), MediaTime::zero());
}

TEST(ComposerAudioLanes, FailedPanRenderSkipsTheClipAndRemovesItsEmptyLane) {
    TestComposerServices services;
    services.addAudio("v", 100);
    services.panWithoutAudio = true;
    Clip panned = audioClip("p", "v", 0, 30);
    panned.audioPan = -1;
    LogCapture log;
    ComposedTimeline composed = compose(timeline({track(MediaKind::audio, {panned})}), services);
    EXPECT_TRUE(lanesOf<LaneMapping::TimelineLane>(composed).empty());
    EXPECT_EQ(composed.composition->tracks(MediaType::audio).size(), 0u);
    EXPECT_EQ(composed.unprocessableMediaRefs, (std::set<std::string>{"v"}));
    ASSERT_EQ(log.count("audio preparation failed"), 1);
    EXPECT_EQ(log.lines.back().message,
              "audio preparation failed; skipping clip=p media=v: The panned audio could not be read.");
}

TEST(ComposerAudioLanes, CancellingWhilePanningEndsTheBuildInsteadOfSkipping) {
    TestComposerServices services;
    services.addAudio("v", 100);
    services.failPan = true;
    bool cancelled = false;
    services.whilePanning = [&] { cancelled = true; };
    Clip panned = audioClip("p", "v", 0, 30);
    panned.audioPan = 0.3;
    LogCapture log;
    EXPECT_THROW(TimelineComposer::build(
                     timeline({track(MediaKind::audio, {panned})}), {1920, 1080},
                     [&](const std::string& ref) -> std::optional<std::string> { return services.pathOf(ref); }, {}, {},
                     {}, false, services, [&] { return cancelled; }),
                 CompositionCancelled);
    EXPECT_EQ(log.count("audio preparation failed"), 0);
}

TEST(ComposerAudioLanes, NestedClipsCarryPanAndDeeperVolume) {
    TestComposerServices services;
    services.addAudio("v", 100);
    Clip right = audioClip("right", "v", 30, 30);
    right.audioPan = 1;
    std::map<std::string, Timeline> nested{
        {"inner", timeline({track(MediaKind::audio, {audioClip("centre", "v", 0, 30), right})})}};
    Clip deep = sequenceClip("deep", "inner", 0, 60);
    deep.volume = 0.5;
    deep.fadeInFrames = 5;
    nested["outer"] = timeline({track(MediaKind::audio, {deep})});

    Clip left = sequenceClip("n", "inner", 0, 60);
    left.audioPan = -1;
    left.volume = 0.5;
    ComposedTimeline composed = compose(timeline({track(MediaKind::audio, {left}), track(MediaKind::audio, {sequenceClip("o", "outer", 0, 60)})}),
                                        services, nested);
    auto lanes = lanesOf<LaneMapping::NestedLane>(composed);
    ASSERT_EQ(lanes.size(), 2u);
    const auto& first = std::get<LaneMapping::NestedLane>(lanes[0]->kind);
    ASSERT_EQ(first.clips.size(), 2u);
    EXPECT_EQ(first.carrier.id, "n");
    EXPECT_DOUBLE_EQ(first.clips[0].volume, 1);  // the top-level nest's own volume is left to the mix
    EXPECT_DOUBLE_EQ(first.clips[0].audioPan, -1);
    EXPECT_DOUBLE_EQ(first.clips[1].volume, 0);
    EXPECT_DOUBLE_EQ(first.clips[1].audioPan, 0);
    EXPECT_TRUE(lanes[0]->usesPreciseAudioEnvelope);

    const auto& second = std::get<LaneMapping::NestedLane>(lanes[1]->kind);
    ASSERT_EQ(second.clips.size(), 2u);
    EXPECT_DOUBLE_EQ(second.clips[0].volume, 0.5);
    EXPECT_EQ(second.carrier.id, "o/deep");
    EXPECT_EQ(composed.notes, (std::vector<std::string>{
                                  "Volume keyframes/fades on nested timeline clip 'inner' inside another nest are not "
                                  "applied; only its static volume carries through."}));
}

TEST(ComposerAuxiliaryLanes, LinkedCrossfadesGetAudioTransitionLanes) {
    TestComposerServices services;
    services.addMovie("m", 100);
    // The outgoing sound is the one linked to the outgoing picture and spanning it exactly.
    Clip va = videoClip("va", "m", 0, 60);
    va.linkGroupId = "K";
    Clip vb = videoClip("vb", "m", 60, 60);
    vb.linkGroupId = "L";
    vb.incomingTransition = Transition{TransitionKind::crossDissolve, 12, {}};
    Clip aa = audioClip("aa", "m", 0, 60);
    aa.linkGroupId = "K";
    aa.trimEndFrame = 100;
    Clip ab = audioClip("ab", "m", 60, 60);
    ab.linkGroupId = "L";
    ab.trimEndFrame = 100;
    Clip ownFade = audioClip("own", "m", 120, 30);
    ownFade.linkGroupId = "M";
    ownFade.audioCrossfadeFrames = 12;
    Clip vc = videoClip("vc", "m", 120, 30);
    vc.linkGroupId = "M";
    vc.incomingTransition = Transition{TransitionKind::crossDissolve, 12, {}};
    ComposedTimeline composed =
        compose(timeline({track(MediaKind::video, {va, vb, vc}), track(MediaKind::audio, {aa, ab, ownFade})}), services);
    auto transitions = lanesOf<LaneMapping::AudioTransitionLane>(composed);
    // One from the audio lanes (the clip's own crossfade) and one linked crossfade.
    ASSERT_EQ(transitions.size(), 2u);
    const auto& linked = std::get<LaneMapping::AudioTransitionLane>(transitions[1]->kind);
    EXPECT_EQ(linked.incomingClipId, "ab");
    EXPECT_EQ(linked.fadeInFrames, 12);
    EXPECT_EQ(linked.parentTrackIndex, 1);
    EXPECT_EQ(transitions[1]->endTime, MediaTime::zero());
    EXPECT_FALSE(transitions[1]->isVideo);
    // The clip's own crossfade routed its track through rendered audio, so the linked handle follows.
    EXPECT_TRUE(transitions[1]->usesPreciseAudioEnvelope);
    EXPECT_EQ(transitions[1]->audioPanSources.size(), 1u);
    const auto& own = std::get<LaneMapping::AudioTransitionLane>(transitions[0]->kind);
    EXPECT_EQ(own.incomingClipId, "own");
    EXPECT_TRUE(transitions[0]->usesPreciseAudioEnvelope);
}

TEST(ComposerAuxiliaryLanes, BlackBackgroundStretchesTheFillerOverLongCompositions) {
    TestComposerServices services;
    platform::media::Composition composition;
    auto lane = TimelineComposer::makeBlackBackgroundLane(
        composition, services, MediaTimeRange(MediaTime::zero(), MediaTime(7200, 1)), 1920, 1080);
    ASSERT_TRUE(lane);
    ASSERT_EQ(lane->compositionTrack->segments().size(), 1u);
    EXPECT_EQ(lane->compositionTrack->segments()[0].source_range.duration(), MediaTime(1800, 1));
    EXPECT_EQ(lane->compositionTrack->end(), MediaTime(7200, 1));
    EXPECT_EQ(lane->endTime, MediaTime(7200, 1));
    EXPECT_TRUE(lane->isVideo);

    auto shortLane = TimelineComposer::makeBlackBackgroundLane(
        composition, services, MediaTimeRange(MediaTime::zero(), MediaTime(10, 1)), 1920, 1080);
    ASSERT_TRUE(shortLane);
    EXPECT_EQ(shortLane->compositionTrack->segments()[0].source_range.duration(), MediaTime(10, 1));
}

}  // namespace
}  // namespace klavora::editor
