// Copy and paste of clips and library items through the pasteboard, the lane mapping of a paste,
// and the canvas decision that may hold a media paste.
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "KlavoraEditor/persistence/document/SettingsConflictSession.h"
#include "platform/pasteboard/memory/memory_pasteboard.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using platform::pasteboard::MemoryPasteboard;
using testing::SessionFixture;
using testing::makeClip;
using testing::makeTrack;

Track videoTrack(const std::string& id) { return makeTrack(id, {}); }
Track audioTrack(const std::string& id) { return makeTrack(id, {}, MediaKind::audio); }

CopiedClip copied(MediaKind clipKind, int64_t offset, const std::string& lane, MediaKind laneKind) {
    return {makeClip("c" + lane, 0, 10, clipKind), 0, std::make_shared<ClipboardLaneOrigin>(ClipboardLaneOrigin{offset, lane, laneKind})};
}

TEST(PasteTrackMapping, LanesKeepTheirOrderAndTheirKindsSide) {
    const std::vector<Track> tracks = {videoTrack("V1"), videoTrack("V2"), audioTrack("A1")};
    // Two video lanes at track 0: tracks 0 and 1, nothing created.
    auto map = pasteTrackMapping(tracks, {copied(MediaKind::video, 0, "x", MediaKind::video),
                                          copied(MediaKind::video, 1, "y", MediaKind::video)}, 0);
    ASSERT_TRUE(map);
    EXPECT_EQ(map->tracks.size(), 3u);
    EXPECT_EQ(map->trackIdByLane, (std::map<std::string, std::string>{{"x", "V1"}, {"y", "V2"}}));
    // A video lane aimed at the first audio track gets a new video track right above the audio.
    map = pasteTrackMapping(tracks, {copied(MediaKind::video, 0, "x", MediaKind::video)}, 2);
    ASSERT_TRUE(map);
    ASSERT_EQ(map->tracks.size(), 4u);
    EXPECT_EQ(map->tracks[2].type, MediaKind::video);
    EXPECT_EQ(map->tracks[2].displayHeight, 60);
    EXPECT_EQ(map->trackIdByLane.at("x"), map->tracks[2].id);
    // An audio lane at track 0 goes to the audio track.
    map = pasteTrackMapping(tracks, {copied(MediaKind::audio, 0, "s", MediaKind::audio)}, 0);
    EXPECT_EQ(map->trackIdByLane.at("s"), "A1");
    // A video lane and an audio lane at the last video track.
    map = pasteTrackMapping(tracks, {copied(MediaKind::video, 0, "x", MediaKind::video),
                                     copied(MediaKind::audio, 1, "s", MediaKind::audio)}, 1);
    EXPECT_EQ(map->trackIdByLane, (std::map<std::string, std::string>{{"s", "A1"}, {"x", "V2"}}));
    // Without audio tracks an audio lane appends one.
    map = pasteTrackMapping({videoTrack("V1")}, {copied(MediaKind::audio, 0, "s", MediaKind::audio)}, 0);
    ASSERT_EQ(map->tracks.size(), 2u);
    EXPECT_EQ(map->tracks[1].type, MediaKind::audio);
    EXPECT_EQ(map->tracks[1].displayHeight, 46);
    // Refusals: a picture from a sound lane, indexes out of range, two lanes on one offset.
    EXPECT_FALSE(pasteTrackMapping(tracks, {copied(MediaKind::video, 0, "s", MediaKind::audio)}, 0));
    EXPECT_FALSE(pasteTrackMapping(tracks, {copied(MediaKind::video, 0, "x", MediaKind::video)}, -1));
    EXPECT_FALSE(pasteTrackMapping(tracks, {copied(MediaKind::video, 0, "x", MediaKind::video)}, 4));
    EXPECT_FALSE(pasteTrackMapping(tracks, {copied(MediaKind::video, 0, "x", MediaKind::video),
                                            copied(MediaKind::video, 0, "y", MediaKind::video)}, 0));
    EXPECT_FALSE(pasteTrackMapping(tracks, {}, 0));
}

class Clipboard : public SessionFixture, public ::testing::Test {
protected:
    void SetUp() override {
        Timeline timeline;
        timeline.id = "T";
        timeline.tracks = {videoTrack("V1"), makeTrack("V2", {makeClip("a", 250, 50)}), videoTrack("V3"),
                           makeTrack("V4", {makeClip("b", 100, 50)})};
        s().assignTimelines({timeline});
        s().assignActiveTimelineId("T");
        undo->removeAllActions();
    }
    EditorSession& s() { return *session; }
    MemoryPasteboard pasteboard;
};

TEST_F(Clipboard, CopiedClipsRememberTheirLanesAndPasteRelativeToThePlayhead) {
    s().selectedClipIds.set({"b", "a", "not-here"});
    ASSERT_TRUE(s().copySelectedClips(pasteboard));
    const auto& copiedClips = s().clipClipboard();
    ASSERT_EQ(copiedClips.size(), 2u);
    EXPECT_EQ(copiedClips[0].clip.id, "a");
    EXPECT_EQ(copiedClips[0].lane->offset, 0);
    EXPECT_EQ(copiedClips[0].frameOffset, 150);
    EXPECT_EQ(copiedClips[1].lane->offset, 2);
    EXPECT_EQ(copiedClips[1].frameOffset, 0);

    s().setCurrentFrame(500);
    s().pasteClipsAtPlayhead(pasteboard);
    EXPECT_EQ(undo->undoActionName(), "Paste Clips");
    const auto& tracks = s().activeTimeline().tracks;
    ASSERT_EQ(tracks.size(), 2u);  // the paste's edit drops the empty tracks
    ASSERT_EQ(tracks[0].clips.size(), 2u);
    EXPECT_EQ(tracks[0].id, "V2");
    EXPECT_EQ(tracks[0].clips[1].startFrame, 650);
    EXPECT_EQ(tracks[1].clips[1].startFrame, 500);
    EXPECT_EQ(s().selectedClipIds().size(), 2u);
    EXPECT_FALSE(s().selectedClipIds().count("a"));
    s().pasteClipsAtPlayhead(pasteboard);  // again: new clips each time
    EXPECT_EQ(s().activeTimeline().tracks[0].clips.size(), 2u);  // same place: the first paste gave way
    EXPECT_EQ(s().activeTimeline().tracks.size(), 3u);  // the lower lane keeps its distance of two tracks

    // Another program copies: the clips go stale, silently.
    pasteboard.clear_contents();
    pasteboard.set_string("hello", platform::pasteboard::kPlainTextType);
    EXPECT_FALSE(s().canPasteCopiedClips(pasteboard));
    const Timeline before = s().activeTimeline();
    s().pasteClipsAtPlayhead(pasteboard);
    EXPECT_EQ(s().activeTimeline(), before);
}

TEST_F(Clipboard, EmptyTimelinesPasteAtZeroAndRefusalsChangeNothing) {
    s().selectedClipIds.set({"b"});
    ASSERT_TRUE(s().copySelectedClips(pasteboard));
    Timeline empty;
    empty.id = "E";
    empty.tracks = {videoTrack("W")};
    s().assignTimelines({s().activeTimeline(), empty});
    s().switchToTimeline("E");
    s().setCurrentFrame(300);
    s().pasteClipsAtPlayhead(pasteboard);
    EXPECT_EQ(undo->undoActionName(), "Paste Clip");
    EXPECT_EQ(s().activeTimeline().tracks[0].clips[0].startFrame, 0);

    const Timeline before = s().activeTimeline();
    s().pasteCopiedClips(0, 100'000'000 - 10, pasteboard);
    EXPECT_EQ(s().mediaPanelToast->message, "Not enough room left on the timeline to place that here.");
    s().pasteCopiedClips(7, 0, pasteboard);
    EXPECT_EQ(s().mediaPanelToast->message, "These clips cannot be pasted at that track.");
    EXPECT_EQ(s().activeTimeline(), before);

    pasteboard.refuses_writes = true;
    EXPECT_FALSE(s().copySelectedClips(pasteboard));
    EXPECT_TRUE(s().clipClipboard().empty());
    EXPECT_FALSE(s().clipClipboardPasteboardToken());
}

TEST_F(Clipboard, ANestOfATimelineIsNotPastedIntoItself) {
    Clip nest = makeClip("n", 0, 50, MediaKind::sequence);
    nest.mediaRef = "T";
    Timeline host;
    host.id = "H";
    host.name = "Host";
    host.tracks = {makeTrack("HV", {nest})};
    Timeline inner = s().activeTimeline();
    inner.name = "Inner";
    s().assignTimelines({inner, host});
    s().switchToTimeline("H");
    s().selectedClipIds.set({"n"});
    ASSERT_TRUE(s().copySelectedClips(pasteboard));
    s().switchToTimeline("T");
    const Timeline before = s().activeTimeline();
    s().pasteCopiedClips(0, 0, pasteboard);
    EXPECT_EQ(s().mediaPanelToast->message, "Choose a different timeline. Pasting \"Inner\" here would create a nesting loop.");
    EXPECT_EQ(s().activeTimeline(), before);
}

TEST_F(Clipboard, LibraryItemsGoOutAsFilesAndComeBackOnlyToTheirOwnSession) {
    auto a = std::make_shared<LibraryAsset>();
    a->id = "A";
    a->url = "/media/a.mov";
    a->durationSeconds = 2;
    auto b = std::make_shared<LibraryAsset>();
    b->id = "B";
    b->url = "/media/b.wav";
    b->type = MediaKind::audio;
    b->durationSeconds = 1;
    s().setMediaAssets({a, b});
    s().selectedMediaAssetIds.set({"A", "B"});
    s().selectedClipIds.set({"a"});
    ASSERT_TRUE(s().copySelectedClips(pasteboard));
    ASSERT_TRUE(s().copySelectedMediaAssets(pasteboard));
    EXPECT_TRUE(s().clipClipboard().empty());  // copying items empties the clip clipboard
    EXPECT_EQ(pasteboard.file_urls(), (std::vector<std::filesystem::path>{"/media/a.mov", "/media/b.wav"}));
    EXPECT_EQ(s().clipboardMediaAssets(pasteboard).size(), 2u);
    EXPECT_TRUE(s().canPasteMedia(pasteboard));

    EditorSession other(false, defaults);
    other.setMediaAssets({a, b});
    EXPECT_TRUE(other.clipboardMediaAssets(pasteboard).empty());  // another window's payload
    s().setMediaAssets({b});
    EXPECT_EQ(s().clipboardMediaAssets(pasteboard).size(), 1u);  // A left the library
    pasteboard.set_data(std::string(8'388'609, ' '), EditorSession::kMediaSelectionPasteboardType);
    EXPECT_TRUE(s().clipboardMediaAssets(pasteboard).empty());
    pasteboard.set_data("{not json", EditorSession::kMediaSelectionPasteboardType);
    EXPECT_TRUE(s().clipboardMediaAssets(pasteboard).empty());
}

TEST_F(Clipboard, PastedMediaLandsAtTheAnchorTrackAsOneStep) {
    auto a = std::make_shared<LibraryAsset>();
    a->id = "A";
    a->durationSeconds = 2;
    a->hasAudio = true;
    a->sourceWidth = 1920;
    a->sourceHeight = 1080;
    a->sourceFPS = 30;
    s().setMediaAssets({a});
    Timeline timeline = s().activeTimeline();
    timeline.settingsConfigured = true;
    s().assignTimelines({timeline});
    s().selectedClipIds.set({"b"});
    EXPECT_EQ(s().mediaPasteAnchorTrack({a}), (std::pair<int64_t, bool>{3, false}));
    s().selectedClipIds.set({});
    EXPECT_EQ(s().mediaPasteAnchorTrack({a}), (std::pair<int64_t, bool>{0, false}));

    s().pasteMediaAssets({a}, 400);
    EXPECT_EQ(undo->undoActionName(), "Paste Media");
    const auto& tracks = s().activeTimeline().tracks;
    // The picture on track 0, its sound on a new audio track; the empty third track went.
    ASSERT_EQ(tracks.size(), 4u);
    ASSERT_EQ(tracks[0].clips.size(), 1u);
    EXPECT_EQ(tracks[0].clips[0].startFrame, 400);
    EXPECT_EQ(tracks[0].clips[0].durationFrames, 60);
    EXPECT_EQ(tracks[3].type, MediaKind::audio);
    EXPECT_EQ(tracks[3].clips[0].linkGroupId, tracks[0].clips[0].linkGroupId);
    undo->undo();
    EXPECT_EQ(s().activeTimeline().tracks.size(), 4u);
    EXPECT_TRUE(s().activeTimeline().tracks[0].clips.empty());
}

TEST_F(Clipboard, AVideoOfOtherSettingsIsHeldForTheCanvasDecision) {
    Timeline empty;
    empty.id = "T";
    empty.settingsConfigured = true;
    empty.tracks = {videoTrack("V1")};
    s().assignTimelines({empty});
    auto portrait = std::make_shared<LibraryAsset>();
    portrait->id = "P";
    portrait->durationSeconds = 1;
    portrait->sourceWidth = 1080;
    portrait->sourceHeight = 1920;
    portrait->sourceFPS = 59.94;
    s().setMediaAssets({portrait});

    s().pasteMediaAssets({portrait}, 0);
    ASSERT_TRUE(s().pendingSettingsMismatch());
    EXPECT_EQ(s().pendingSettingsMismatch()->clipFPS, 60);
    EXPECT_EQ(s().pendingSettingsMismatch()->clipWidth, 1080);
    EXPECT_TRUE(s().activeTimeline().tracks[0].clips.empty());
    s().resolveSettingsMismatch(s().pendingSettingsMismatch()->id, true);
    EXPECT_EQ(s().activeTimeline().fps, 60);
    EXPECT_EQ(s().activeTimeline().height, 1920);
    ASSERT_EQ(s().activeTimeline().tracks[0].clips.size(), 1u);
    EXPECT_EQ(s().activeTimeline().tracks[0].clips[0].durationFrames, 60);

    // Unconfigured settings are adopted without asking.
    Timeline fresh;
    fresh.id = "F";
    s().assignTimelines({fresh});
    s().assignActiveTimelineId("F");
    EXPECT_FALSE(s().clipSettingsMismatch({portrait}, true));
    EXPECT_EQ(s().activeTimeline().fps, 60);
    EXPECT_EQ(s().activeTimeline().width, 1080);
    EXPECT_TRUE(s().activeTimeline().settingsConfigured);
    EXPECT_EQ(undo->undoActionName(), "Edit Project Settings");
}

} // namespace
} // namespace klavora::editor
