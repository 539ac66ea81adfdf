// Library drag texts (reading and writing them) and where a library item lands under the pointer.
#include "KlavoraEditor/ui/timeline/drops/TimelineLibraryDrop.h"

#include <gtest/gtest.h>

#include <string>

namespace klavora::editor {
namespace {

using P = TimelineLibraryDragPayload;
using T = TimelineLibraryDropTarget;
namespace L = TimelineLibraryDrop;

std::optional<P> color(const std::string& hex, MatteAspect aspect, const std::string& name) {
    return P{P::SolidColorItem{hex, aspect, name}};
}

TEST(TimelineLibraryDrop, ReadsTheDragTexts) {
    const std::string hundred(100, 'a');
    const struct {
        std::string text;
        std::optional<P> expected;
    } cases[] = {
        {"klavora-effect://", std::nullopt},
        {"klavora-effect://no.such.rule", P{P::EffectItem{"no.such.rule"}}},
        {"klavora-transition://none", P{P::TransitionItem{std::nullopt}}},
        {"klavora-transition://whipPan", P{P::TransitionItem{TransitionKind::whipPan}}},
        {"klavora-transition://Push", std::nullopt},
        {"klavora-transition://", std::nullopt},
        {"klavora-title://lower-third", P{P::TitleItem{"lower-third"}}},
        {"klavora-title://Lower-Third", std::nullopt},
        {"klavora-title://", std::nullopt},
        {"klavora-color://solid?hex=FF0000&aspect=16:9&name=" + hundred, color("FF0000", MatteAspect::sixteenNine, hundred)},
        {"klavora-color://solid?hex=FF0000&aspect=16:9&name=" + hundred + "a", std::nullopt},
        {"klavora-color://solid?hex=0F0&aspect=Project&name=%20%20Lime%0A", color("0F0", MatteAspect::project, "Lime")},
        {"klavora-color://solid?hex=0F0&aspect=Project&name=%20%20", std::nullopt},
        {"klavora-color://solid?hex=%23FF0000&aspect=1:1&name=Red", color("#FF0000", MatteAspect::oneOne, "Red")},
        {"klavora-color://solid?hex=ABCD&aspect=1:1&name=Red", std::nullopt},
        {"klavora-color://solid?hex=000&hex=FFFFFF&aspect=2.39:1&name=W", color("FFFFFF", MatteAspect::twoPointFourOne, "W")},
        {"klavora-color://solid?hex=FF0000&name=Red", std::nullopt},
        {"klavora-color://other?hex=FF0000&aspect=1:1&name=Red", std::nullopt},
        {"klavora-asset://abc", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(L::parse(c.text), c.expected) << c.text;
}

TEST(TimelineLibraryDrop, WrittenTextsReadBack) {
    const P payloads[] = {
        P{P::EffectItem{"defocus.gaussian"}},
        P{P::TransitionItem{TransitionKind::crossZoom}},
        P{P::TransitionItem{std::nullopt}},
        P{P::TitleItem{"credits"}},
        P{P::SolidColorItem{"#1A2B3C", MatteAspect::nineSixteen, "Deep Blue 2"}},
        P{P::SolidColorItem{"FFF", MatteAspect::fourFive, "Snow"}},
    };
    for (const P& payload : payloads) {
        const std::string text = L::pasteboardString(payload);
        EXPECT_EQ(L::parse(text), payload) << text;
    }
    EXPECT_EQ(L::pasteboardString(P{P::TransitionItem{std::nullopt}}), "klavora-transition://none");
    EXPECT_EQ(L::pasteboardString(P{P::SolidColorItem{"#1A2B3C", MatteAspect::twoPointFourOne, "A&B"}}),
              "klavora-color://solid?hex=%231A2B3C&aspect=2.39:1&name=A%26B");
}

Clip clipAt(const std::string& id, int64_t start, int64_t duration, MediaKind kind = MediaKind::video) {
    Clip clip;
    clip.id = id;
    clip.startFrame = start;
    clip.durationFrames = duration;
    clip.mediaType = kind;
    return clip;
}

// Two lanes of 60 points (tops 52 and 118) at one point per frame, header 12: frame f is at x 12 + f.
struct Lanes {
    Timeline timeline;
    TimelineMath geometry = TimelineMath::fromHeights(1, {60, 60}, QRectF(0, 0, 2000, 400), 12);
    Lanes() {
        Track video;
        video.type = MediaKind::video;
        video.clips = {clipAt("a", 0, 100), clipAt("b", 100, 48), clipAt("c", 148, 50), clipAt("t", 300, 40, MediaKind::text)};
        Track audio;
        audio.type = MediaKind::audio;
        audio.clips = {clipAt("s", 0, 200, MediaKind::audio)};
        timeline.tracks = {video, audio};
    }
    std::optional<T> at(const P& payload, double x, double y) const {
        return L::resolve(payload, timeline, geometry, QPointF(x, y));
    }
};

TEST(TimelineLibraryDrop, TransitionsFindTheNearestCutWithinReach) {
    const Lanes lanes;
    const P transition{P::TransitionItem{TransitionKind::crossDissolve}};
    EXPECT_EQ(lanes.at(transition, 112 + 24 + 0.0, 80), (T{T::TransitionTarget{"b", 0, 100}}));
    // Between the starts of b (x 112) and c (x 160), as near to both: the earlier stays.
    EXPECT_EQ(lanes.at(transition, 136, 80), (T{T::TransitionTarget{"b", 0, 100}}));
    EXPECT_EQ(lanes.at(transition, 160 + 25, 80), std::nullopt);
    EXPECT_EQ(lanes.at(transition, 160 + 24, 80), (T{T::TransitionTarget{"c", 0, 148}}));
    EXPECT_EQ(lanes.at(transition, 312, 80), std::nullopt) << "a text clip is no cut";
    EXPECT_EQ(lanes.at(transition, 12, 150), std::nullopt) << "sound clips take no transition";
    EXPECT_EQ(lanes.at(transition, 112, 115), std::nullopt) << "the gap between the lanes";
    EXPECT_EQ(lanes.at(transition, 112, 112), (T{T::TransitionTarget{"b", 0, 100}})) << "a lane's bottom edge";
    EXPECT_EQ(lanes.at(transition, 112, 30), std::nullopt) << "the ruler";
}

TEST(TimelineLibraryDrop, EffectsLandOnPictureClipsUnderThePointer) {
    const Lanes lanes;
    const P effect{P::EffectItem{"defocus.gaussian"}};
    EXPECT_EQ(lanes.at(effect, 130, 80), (T{T::EffectTarget{"b", 0}}));
    EXPECT_EQ(lanes.at(effect, 250, 80), std::nullopt) << "over a gap";
    EXPECT_EQ(lanes.at(effect, 320, 80), std::nullopt) << "over a text clip";
    EXPECT_EQ(lanes.at(effect, 50, 150), std::nullopt) << "over a sound clip";
    EXPECT_EQ(lanes.at(effect, 130, 115), std::nullopt) << "between lanes";
    EXPECT_EQ(lanes.at(P{P::EffectItem{"no.such.rule"}}, 130, 80), std::nullopt);
}

TEST(TimelineLibraryDrop, ColoursAndTitlesLandOnTheLaneUnderThePointer) {
    Lanes lanes;
    const P solid{P::SolidColorItem{"FF0000", MatteAspect::project, "Red"}};
    EXPECT_EQ(lanes.at(solid, 212, 80), (T{T::SolidColorTarget{LaneDropTarget::existingTrack(0), 200}}));
    EXPECT_EQ(lanes.at(solid, 2, 40), (T{T::SolidColorTarget{LaneDropTarget::newTrackAt(0), 0}}));
    EXPECT_EQ(lanes.at(P{P::TitleItem{"quote"}}, 212, 150),
              (T{T::TitleTarget{"quote", LaneDropTarget::existingTrack(1), 200}}));
    EXPECT_EQ(lanes.at(P{P::TitleItem{"no-such-preset"}}, 212, 80), std::nullopt);

    // A title takes the picture lane for the pointer, or a lane of its own above a busy one.
    const Timeline& t = lanes.timeline;
    EXPECT_EQ(L::titleLane(LaneDropTarget::existingTrack(0), t, 200, 90), LaneDropTarget::existingTrack(0));
    EXPECT_EQ(L::titleLane(LaneDropTarget::existingTrack(0), t, 100, 120), LaneDropTarget::newTrackAt(0));
    EXPECT_EQ(L::titleLane(LaneDropTarget::existingTrack(1), t, 200, 90), LaneDropTarget::existingTrack(0))
        << "the sound lane's mirror";
    EXPECT_EQ(L::titleLane(LaneDropTarget::newTrackAt(1), t, 0, 120), LaneDropTarget::newTrackAt(1));
    for (Track& track : lanes.timeline.tracks) track.clips.clear();
    EXPECT_EQ(lanes.at(solid, 612, 80), (T{T::SolidColorTarget{LaneDropTarget::existingTrack(0), 0}}))
        << "an empty timeline takes everything at its start";
}

TEST(TimelineLibraryDrop, SessionReportsChangesOnly) {
    TimelineLibraryDropSession session;
    EXPECT_FALSE(session.clear());
    const P effect{P::EffectItem{"defocus.gaussian"}};
    const T target{T::EffectTarget{"b", 0}};
    EXPECT_TRUE(session.update(effect, std::nullopt));
    EXPECT_FALSE(session.update(effect, std::nullopt));
    EXPECT_TRUE(session.update(effect, target));
    EXPECT_FALSE(session.update(effect, target));
    EXPECT_TRUE(session.update(effect, T{T::EffectTarget{"c", 0}}));
    EXPECT_TRUE(session.update(P{P::EffectItem{"texture.sharpen"}}, T{T::EffectTarget{"c", 0}}));
    EXPECT_TRUE(session.clear());
    EXPECT_EQ(session, TimelineLibraryDropSession{});
}

}  // namespace
}  // namespace klavora::editor
