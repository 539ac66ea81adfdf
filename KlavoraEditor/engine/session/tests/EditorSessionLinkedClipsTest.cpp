// Linked clips on a real session: the folded audio index and its cache, the link predicates, unlink
// and detach as undo steps, edge trims carried to partners, and the sync offsets of partners.
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

Clip linked(const std::string& id, int64_t start, int64_t duration, MediaKind kind, const std::string& group) {
    Clip clip = makeClip(id, start, duration, kind);
    clip.mediaRef = "M";
    clip.linkGroupId = group;
    return clip;
}

class LinkedClips : public SessionFixture, public ::testing::Test {
public:
    EditorSession& s() { return *session; }
    // A picture with its sound folded in (group L), a title and an image, an unlinked sound.
    void SetUp() override {
        Clip picture = linked("v", 50, 100, MediaKind::video, "L");
        picture.audioAttached = true;
        Timeline timeline;
        timeline.id = "T";
        timeline.tracks = {makeTrack("v1", {picture, makeClip("title", 200, 30, MediaKind::text)}),
                           makeTrack("v2", {makeClip("still", 0, 40, MediaKind::image)}),
                           makeTrack("a1", {linked("s", 50, 100, MediaKind::audio, "L"), makeClip("loose", 200, 20, MediaKind::audio)},
                                     MediaKind::audio)};
        s().assignTimelines({timeline});
        s().assignActiveTimelineId("T");
        undo->removeAllActions();
    }
    void edit(const std::string& id, const std::function<void(Clip&)>& change) {
        s().editActiveTimeline([&](Timeline& timeline) {
            for (Track& track : timeline.tracks)
                for (Clip& clip : track.clips)
                    if (clip.id == id) change(clip);
        });
        s().bumpRenderRevision();
    }
    const Clip& at(const std::string& id) { return *s().findClip(id); }
};

TEST_F(LinkedClips, AudioFoldsOnlyWhileItSitsExactlyUnderItsPicture) {
    EXPECT_EQ(s().clipIdsWithAttachedAudio("v"), (std::set<std::string>{"v", "s"}));
    EXPECT_EQ(s().attachedAudioIndex().foldedAudioIds, (std::set<std::string>{"s"}));
    EXPECT_EQ(s().clipIdsWithAttachedAudio("gone"), (std::set<std::string>{"gone"}));

    struct Case {
        const char* what;
        std::function<void(LinkedClips&)> change;
        bool folded;
    };
    const std::vector<Case> cases = {
        {"sound trimmed one frame", [](LinkedClips& t) { t.edit("s", [](Clip& c) { c.trimEndFrame = 1; }); }, false},
        {"trimmed back", [](LinkedClips& t) { t.edit("s", [](Clip& c) { c.trimEndFrame = 0; }); }, true},
        {"other speed", [](LinkedClips& t) { t.edit("s", [](Clip& c) { c.speed = 2; }); }, false},
        {"same speed again", [](LinkedClips& t) { t.edit("s", [](Clip& c) { c.speed = 1; }); }, true},
        {"a curve on one side",
         [](LinkedClips& t) { t.edit("v", [](Clip& c) { c.speedCurve = SpeedCurve{{{0, 1}, {1, 2}}, std::nullopt}; }); },
         false},
        {"the same curve on both",
         [](LinkedClips& t) { t.edit("s", [](Clip& c) { c.speedCurve = SpeedCurve{{{0, 1}, {1, 2}}, std::nullopt}; }); },
         true},
        {"pitch and volume play no part",
         [](LinkedClips& t) { t.edit("s", [](Clip& c) { c.volume = 0.2; c.preservesPitch = false; }); }, true},
        {"a second audio clip in the group",
         [](LinkedClips& t) { t.edit("loose", [](Clip& c) { c.linkGroupId = "L"; c.mediaRef = "M"; }); }, false},
    };
    for (const Case& c : cases) {
        c.change(*this);
        EXPECT_EQ(s().attachedAudioPartner(at("v")).has_value(), c.folded) << c.what;
        EXPECT_EQ(s().clipIdsWithAttachedAudio("v").size(), c.folded ? 2u : 1u) << c.what;
        EXPECT_EQ(at("v").audioAttached, std::optional<bool>(true)) << c.what;
    }
}

TEST_F(LinkedClips, TheIndexIsCachedPerRenderRevision) {
    const AttachedAudioIndex* first = &s().attachedAudioIndex();
    EXPECT_EQ(&s().attachedAudioIndex(), first);
    // An audio clip of the group on a picture track is never a partner.
    s().editActiveTimeline([](Timeline& timeline) { std::swap(timeline.tracks[1].clips, timeline.tracks[2].clips); });
    s().bumpRenderRevision();
    EXPECT_TRUE(s().attachedAudioIndex().partnerByVideoId.empty());
    EXPECT_EQ(s().attachedAudioIndexCache->first, s().timelineRenderRevision);
    EXPECT_FALSE(s().alignedAudioPartnerOf(at("v")));
}

TEST_F(LinkedClips, DetachRemovesTheFlagAndAttachOffersItAgain) {
    s().setAudioAttached("v", false);
    EXPECT_EQ(undo->undoActionName(), "Detach Audio");
    EXPECT_FALSE(at("v").audioAttached.has_value());
    EXPECT_FALSE(s().attachedAudioPartner(at("v")));
    ASSERT_TRUE(s().alignedAudioPartnerOf(at("v")));
    EXPECT_EQ(s().alignedAudioPartnerOf(at("v"))->id, "s");
    s().setAudioAttached("v", true);
    EXPECT_EQ(undo->undoActionName(), "Attach Audio");
    EXPECT_EQ(s().clipIdsWithAttachedAudio("v"), (std::set<std::string>{"v", "s"}));
    undo->undo();
    EXPECT_FALSE(at("v").audioAttached.has_value());
}

TEST_F(LinkedClips, LinkPredicatesFollowTheSelection) {
    struct Case {
        std::set<std::string> selected;
        bool canLink;
        bool hasLinked;
    };
    const std::vector<Case> cases = {
        {{}, false, false},
        {{"v"}, false, true},
        {{"v", "s"}, false, true},             // one shared group already
        {{"v", "s", "still"}, true, true},     // an unlinked clip joins
        {{"still", "title"}, true, false},     // two kinds, none linked
        {{"s", "loose"}, false, true},         // one kind only
        {{"v", "nowhere"}, false, true},       // unknown ids are not clips
    };
    for (const Case& c : cases) {
        s().selectedClipIds.set(c.selected);
        EXPECT_EQ(s().canLinkSelection(), c.canLink) << ::testing::PrintToString(c.selected);
        EXPECT_EQ(s().selectionHasLinkedClip(), c.hasLinked) << ::testing::PrintToString(c.selected);
    }
    EXPECT_TRUE(s().isClipLinked("s"));
    EXPECT_FALSE(s().isClipLinked("loose"));
    EXPECT_FALSE(s().isClipLinked("nowhere"));
    EXPECT_EQ(s().linkedPartnersOutside({"v"}), (std::set<std::string>{"s"}));
    EXPECT_TRUE(s().linkedPartnersOutside({"v", "s", "still"}).empty());
}

TEST_F(LinkedClips, UnlinkClearsTheWholeGroupAsOneStepAndAlwaysClearsTheSelection) {
    s().selectedClipIds.set({"v", "loose"});
    s().unlinkSelection(s().selectedClipIds());
    EXPECT_FALSE(at("v").linkGroupId);
    EXPECT_FALSE(at("s").linkGroupId);
    EXPECT_TRUE(s().selectedClipIds().empty());
    EXPECT_EQ(undo->undoActionName(), "Unlink");
    undo->undo();
    EXPECT_EQ(at("s").linkGroupId, std::optional<std::string>("L"));
    EXPECT_EQ(at("v").linkGroupId, std::optional<std::string>("L"));

    undo->removeAllActions();
    s().selectedClipIds.set({"loose"});
    s().unlinkSelection(s().selectedClipIds());
    EXPECT_TRUE(s().selectedClipIds().empty());
    EXPECT_FALSE(undo->canUndo());
}

TEST(LinkedClipTrims, SourceRangeOfAnEdgeMove) {
    struct Case {
        const char* what;
        MediaKind kind;
        double speed;
        TrimSide side;
        int64_t delta;
        int64_t trimStart, trimEnd;
        std::pair<int64_t, int64_t> expected;
    };
    const std::vector<Case> cases = {
        {"right +10 at speed 2", MediaKind::video, 2, TrimSide::right, 10, 5, 30, {5, 10}},
        {"right past the source floors at 0", MediaKind::video, 2, TrimSide::right, 10, 5, 0, {5, 0}},
        {"an image may trim below 0", MediaKind::image, 2, TrimSide::right, 10, 0, 0, {0, -20}},
        {"a title too, on the left", MediaKind::text, 1, TrimSide::left, -4, 0, 0, {-4, 0}},
        {"left +3 at speed 1.5 rounds half away", MediaKind::audio, 1.5, TrimSide::left, 3, 0, 0, {5, 0}},
        {"left -3 at speed 1.5", MediaKind::audio, 1.5, TrimSide::left, -3, 10, 0, {5, 0}},
    };
    for (const Case& c : cases) {
        Clip clip = makeClip("c", 0, 100, c.kind);
        clip.speed = c.speed;
        clip.trimStartFrame = c.trimStart;
        clip.trimEndFrame = c.trimEnd;
        EXPECT_EQ(trimmedSourceRange(clip, c.side, c.delta), c.expected) << c.what;
    }
    // Through a curve the edges move by the source the curve spends there: a ramp from 1x to 3x
    // spends less source at its slow head than at its fast tail.
    Clip ramp = makeClip("r", 0, 100);
    ramp.speed = 2;
    ramp.speedCurve = SpeedCurve{{{0, 1}, {1, 3}}, std::nullopt};
    const int64_t head = sourceFrameDelta(ramp, TrimSide::left, 10);
    const int64_t tail = sourceFrameDelta(ramp, TrimSide::right, -10);
    EXPECT_GT(head, 0);
    EXPECT_LT(head, 20);
    EXPECT_LT(tail, -20);
    EXPECT_EQ(sourceFrameDelta(ramp, TrimSide::left, 0), 0);
    EXPECT_EQ(sourceFrameDelta(ramp, TrimSide::right, 0), 0);
}

TEST_F(LinkedClips, AnEdgeTrimCarriesToPartnersAtTheirOwnSpeedAsOneStep) {
    edit("s", [](Clip& c) { c.speed = 2; c.durationFrames = 100; c.trimEndFrame = 40; });
    edit("v", [](Clip& c) { c.trimEndFrame = 40; });
    s().trimWithLinkedClips("v", TrimSide::right, -10, true);
    EXPECT_EQ(undo->undoActionName(), "Trim 2 Clips");
    EXPECT_EQ(at("v").trimEndFrame, 50);
    EXPECT_EQ(at("v").durationFrames, 90);
    EXPECT_EQ(at("s").trimEndFrame, 60);
    EXPECT_EQ(at("s").durationFrames, 90);
    undo->undo();
    EXPECT_EQ(at("v").trimEndFrame, 40);
    EXPECT_EQ(at("s").trimEndFrame, 40);

    s().trimWithLinkedClips("v", TrimSide::right, -10, false);
    EXPECT_EQ(undo->undoActionName(), "Trim Clip");
    EXPECT_EQ(at("s").trimEndFrame, 40);

    undo->removeAllActions();
    const Timeline before = s().activeTimeline();
    s().trimWithLinkedClips("nowhere", TrimSide::left, 5, true);
    EXPECT_EQ(s().activeTimeline(), before);
    EXPECT_FALSE(undo->canUndo());
}

TEST(LinkOffsets, PartnersAfterTheEarliestSourceAnchorGetTheirDistance) {
    Timeline timeline;
    Clip picture = linked("v", 100, 50, MediaKind::video, "L");
    picture.trimStartFrame = 20;
    Clip sound = linked("s", 80, 50, MediaKind::audio, "L");
    Clip alone = linked("alone", 300, 10, MediaKind::video, "solo");
    timeline.tracks = {makeTrack("v1", {picture, alone, makeClip("free", 0, 10)}),
                       makeTrack("a1", {sound}, MediaKind::audio)};
    LinkOffsetScanner scanner{timeline, {}};
    EXPECT_TRUE(scanner.scan().empty());  // 100 - 20 equals 80 - 0

    scanner.timeline.tracks[0].clips[0].startFrame = 103;
    EXPECT_EQ(scanner.scan(), (std::map<std::string, int64_t>{{"v", 3}}));
    // A copy that runs 5 frames ahead of its source pulls its anchor back by 5.
    scanner.copyLeadFrames = {{"M", 5}};
    EXPECT_EQ(scanner.scan(), (std::map<std::string, int64_t>{{"v", 3}}));
    scanner.timeline.tracks[1].clips[0].mediaRef = "copy";
    scanner.copyLeadFrames = {{"copy", 5}};
    EXPECT_EQ(scanner.scan(), (std::map<std::string, int64_t>{{"v", 8}}));
}

} // namespace
} // namespace klavora::editor
