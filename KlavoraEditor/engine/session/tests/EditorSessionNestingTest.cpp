// Nesting selected clips into a new timeline, the refusals of nesting an existing one, and breaking
// a nest apart again, each with its undo.
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"
#include "KlavoraEditor/persistence/package/MakeProjectFormat.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

class Nesting : public SessionFixture, public ::testing::Test {
protected:
    void SetUp() override {
        Timeline timeline;
        timeline.id = "T";
        timeline.name = "Main";
        Clip picture = makeClip("p", 10, 40);
        picture.linkGroupId = "L";
        Clip sound = makeClip("s", 10, 40, MediaKind::audio);
        sound.linkGroupId = "L";
        timeline.tracks = {makeTrack("V0", {makeClip("x", 0, 100)}), makeTrack("V1", {picture, makeClip("q", 60, 20)}),
                           makeTrack("V2", {makeClip("keep", 200, 10)}), makeTrack("A0", {sound}, MediaKind::audio)};
        s().assignTimelines({timeline});
        s().assignActiveTimelineId("T");
        s().assignOpenTimelineIds({"T"});
        undo->removeAllActions();
    }
    EditorSession& s() { return *session; }
    const Track& track(std::size_t i) { return s().activeTimeline().tracks[i]; }
};

TEST_F(Nesting, SelectedClipsBecomeALinkedNestPairAndUndoRestoresTheCut) {
    int created = 0;
    s().usageRecorder = [&](const std::string& event, const std::map<std::string, std::string>& properties) {
        if (event == "nest_created" && properties.at("via") == "selection") ++created;
    };
    const auto before = s().timelines;
    s().selectedClipIds.set({"p", "q", "s"});
    s().nestSelection();
    EXPECT_EQ(created, 1);
    ASSERT_EQ(s().timelines.size(), 2u);
    const Timeline& nested = s().timelines[1];
    EXPECT_EQ(nested.name, "Nest 1");
    ASSERT_EQ(nested.tracks.size(), 2u);
    EXPECT_EQ(nested.tracks[0].type, MediaKind::video);
    EXPECT_EQ(nested.tracks[1].type, MediaKind::audio);
    EXPECT_EQ(nested.tracks[0].clips[0].startFrame, 0);
    EXPECT_EQ(nested.tracks[0].clips[1].startFrame, 50);  // the gap stays inside
    EXPECT_NE(nested.tracks[0].clips[0].id, "p");
    EXPECT_EQ(nested.tracks[0].clips[0].linkGroupId, nested.tracks[1].clips[0].linkGroupId);
    EXPECT_NE(nested.tracks[0].clips[0].linkGroupId, std::optional<std::string>("L"));

    ASSERT_EQ(track(1).clips.size(), 1u);
    const Clip& picture = track(1).clips[0];
    EXPECT_EQ(picture.sourceClipType, MediaKind::sequence);
    EXPECT_EQ(picture.mediaType, MediaKind::sequence);
    EXPECT_EQ(picture.mediaRef, nested.id);
    EXPECT_EQ(picture.startFrame, 10);
    EXPECT_EQ(picture.durationFrames, 70);
    const Clip& sound = track(3).clips[0];
    EXPECT_EQ(sound.mediaType, MediaKind::audio);
    EXPECT_EQ(sound.linkGroupId, picture.linkGroupId);
    EXPECT_EQ(s().selectedClipIds(), (std::set<std::string>{picture.id, sound.id}));
    EXPECT_EQ(s().openTimelineIds, (std::vector<std::string>{"T", nested.id}));
    EXPECT_EQ(s().timelineTabRenameRequest(), std::optional<std::string>(nested.id));
    EXPECT_EQ(undo->undoActionName(), "Nest Clips");

    undo->undo();  // the clip edit
    EXPECT_EQ(s().timelines[0], before[0]);
    EXPECT_EQ(s().timelines.size(), 2u);
    undo->undo();  // the nested timeline's addition
    EXPECT_EQ(s().timelines, before);
    EXPECT_EQ(s().openTimelineIds, std::vector<std::string>{"T"});
}

TEST_F(Nesting, ClipsOnSeveralLanesWithTitlesNestAndUndoRestoresTheSameProjectBytes) {
    Timeline timeline = s().activeTimeline();
    Clip title = makeClip("t", 90, 30, MediaKind::text);
    title.textContent = "Opening";
    title.captionGroupId = "C";
    Clip later = makeClip("t2", 150, 20, MediaKind::text);
    later.captionGroupId = "C";
    timeline.tracks.insert(timeline.tracks.begin() + 3, makeTrack("V3", {title, later}));
    s().assignTimelines({timeline});
    undo->removeAllActions();
    auto projectBytes = [&] { return ProjectFormat::encode(makeProjectFormat(s().sequenceBook(), {})); };
    const std::string before = projectBytes();

    s().selectedClipIds.set({"p", "q", "s", "t", "t2"});
    s().nestSelection();
    ASSERT_EQ(s().timelines.size(), 2u);
    const Timeline& nested = s().timelines[1];
    ASSERT_EQ(nested.tracks.size(), 3u);  // V1, V3 and A0; V0 and V2 held nothing selected
    const auto& titles = nested.tracks[1].clips;
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_EQ(titles[0].startFrame, 80);
    EXPECT_EQ(titles[1].startFrame, 140);  // the gap between the titles stays
    EXPECT_EQ(titles[0].textContent, std::optional<std::string>("Opening"));
    EXPECT_EQ(titles[0].captionGroupId, titles[1].captionGroupId);
    EXPECT_EQ(nested.tracks[0].clips[0].linkGroupId, nested.tracks[2].clips[0].linkGroupId);
    EXPECT_EQ(nested.tracks[2].displayHeight, 46);
    const Clip& picture = track(1).clips[0];
    EXPECT_EQ(picture.startFrame, 10);
    EXPECT_EQ(picture.durationFrames, 160);  // from the picture's start to the last title's end
    EXPECT_EQ(track(2).clips[0].id, "keep");

    undo->undo();
    undo->undo();
    EXPECT_FALSE(undo->canUndo());
    EXPECT_EQ(projectBytes(), before);
}

TEST_F(Nesting, AnOccupiedTrackGetsANewTrackAndNamesSkipTakenOnes) {
    Timeline named;
    named.id = "N";
    named.name = "Nest 1";
    Timeline timeline = s().activeTimeline();
    timeline.tracks[0].clips.push_back(makeClip("late", 150, 10));
    s().assignTimelines({timeline, named});
    s().selectedClipIds.set({"q", "late"});  // tracks 0 and 1; x stays on track 0 inside the nest's range
    s().nestSelection();
    EXPECT_EQ(s().timelines.back().name, "Nest 2");
    // The picture lane was track 0, occupied by x in 60...160: a new video track at 0 holds the nest.
    EXPECT_EQ(track(0).clips.size(), 1u);
    EXPECT_EQ(track(0).clips[0].sourceClipType, MediaKind::sequence);
    EXPECT_EQ(track(1).clips[0].id, "x");
    EXPECT_FALSE(track(0).clips[0].linkGroupId);  // a lone nest clip has no group
}

TEST_F(Nesting, ExistingTimelinesAreRefusedWhenEmptyOrWhenTheyWouldContainThemselves) {
    Timeline empty;
    empty.id = "E";
    empty.name = "Empty";
    Timeline outer;
    outer.id = "O";
    outer.name = "Outer";
    Clip nest = makeClip("n", 0, 10, MediaKind::sequence);
    nest.mediaRef = "T";
    outer.tracks = {makeTrack("OV", {nest})};
    Clip loop = makeClip("gone", 0, 10, MediaKind::sequence);
    loop.mediaRef = "deleted";
    outer.tracks[0].clips.push_back(loop);
    s().assignTimelines({s().timelines[0], empty, outer});
    EXPECT_EQ(s().nestRefusal("E"), std::optional<std::string>("\"Empty\" holds nothing yet. Put clips in it before nesting it."));
    EXPECT_EQ(s().nestRefusal("O"),
              std::optional<std::string>("\"Outer\" cannot be nested here. It would end up containing itself."));
    EXPECT_EQ(s().nestRefusal("T"), std::optional<std::string>("\"Main\" cannot be nested here. It would end up containing itself."));
    EXPECT_FALSE(s().nestRefusal("unknown"));
    s().switchToTimeline("O");
    EXPECT_TRUE(s().activeTimelineShows("T"));
    EXPECT_FALSE(s().activeTimelineShows("E"));
}

TEST_F(Nesting, BreakingApartBringsBackTheClipsWithTheNestsSoundSettings) {
    s().selectedClipIds.set({"p", "q", "s"});
    s().nestSelection();
    const Timeline nested = s().timelines[1];
    Timeline host = s().activeTimeline();
    Clip& sound = host.tracks[3].clips[0];
    sound.volume = 0.5;
    sound.audioPan = -1;
    s().assignTimelines({host, nested});
    undo->removeAllActions();
    const Timeline before = s().activeTimeline();
    const std::string pictureId = s().activeTimeline().tracks[1].clips[0].id;

    s().breakApartNest(pictureId);
    EXPECT_EQ(undo->undoActionName(), "Break Apart Nest");
    EXPECT_FALSE(s().mediaPanelToast);  // the nest clip carried nothing that was dropped
    const auto& tracks = s().activeTimeline().tracks;
    ASSERT_EQ(tracks[1].clips.size(), 2u);
    EXPECT_EQ(tracks[1].clips[0].startFrame, 10);
    EXPECT_EQ(tracks[1].clips[1].startFrame, 60);
    ASSERT_EQ(tracks[3].clips.size(), 1u);
    EXPECT_DOUBLE_EQ(tracks[3].clips[0].volume, 0.5);
    EXPECT_DOUBLE_EQ(tracks[3].clips[0].audioPan, -1);
    EXPECT_EQ(tracks[1].clips[0].linkGroupId, tracks[3].clips[0].linkGroupId);
    EXPECT_EQ(s().timelines.size(), 2u);  // the nested timeline stays
    undo->undo();
    EXPECT_EQ(s().activeTimeline(), before);

    Timeline custom = before;
    custom.tracks[1].clips[0].opacity = 0.5;
    s().assignTimelines({custom, nested});
    s().breakApartNest(pictureId);
    ASSERT_TRUE(s().mediaPanelToast);
    EXPECT_EQ(s().mediaPanelToast->message, "Nest settings were dropped. Undo brings them back.");
    undo->undo();
    EXPECT_EQ(s().activeTimeline().tracks[1].clips[0].opacity, 0.5);

    // Fades on the sound part are lost too, even under a plain picture part.
    Timeline faded = before;
    faded.tracks[3].clips[0].fadeOutFrames = 5;
    s().assignTimelines({faded, nested});
    s().dismissMediaPanelToast();
    s().breakApartNest(pictureId);
    ASSERT_TRUE(s().mediaPanelToast);
    undo->undo();

    undo->removeAllActions();
    s().breakApartNest("x");  // not a nest
    EXPECT_FALSE(undo->canUndo());
}

TEST(NestClipCopy, PanAndVolumeOfTheNestAreFoldedIntoTheCopies) {
    std::map<std::string, std::string> groups;
    Clip centred = makeClip("c", 0, 10, MediaKind::audio);
    centred.volume = 0.8;
    Clip copy = EditorSession::nestClipCopy(centred, groups, 0.5, 0);
    EXPECT_DOUBLE_EQ(copy.volume, 0.4);
    copy = EditorSession::nestClipCopy(centred, groups, 1, -1);
    EXPECT_DOUBLE_EQ(copy.volume, 0.8);
    EXPECT_DOUBLE_EQ(copy.audioPan, -1);
    Clip right = centred;
    right.audioPan = 1;
    copy = EditorSession::nestClipCopy(right, groups, 1, -1);
    EXPECT_DOUBLE_EQ(copy.volume, 0);
    EXPECT_DOUBLE_EQ(copy.audioPan, 0);
}

} // namespace
} // namespace klavora::editor
