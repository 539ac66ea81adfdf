// Clip edits of the active timeline as undo steps: blade with linked partners, replace with gap,
// trim to the playhead, duplicates, deleting library items with their clips, media swap; and the
// stage's preview tabs.
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "KlavoraEditor/engine/session/AssetManifestEntry.h"
#include "KlavoraEditor/engine/session/ClipGroups.h"
#include "KlavoraEditor/persistence/package/MakeProjectFormat.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

Clip linkedClip(const std::string& id, int64_t start, int64_t duration, MediaKind kind, const std::string& media,
                const std::string& group) {
    Clip clip = makeClip(id, start, duration, kind);
    clip.mediaRef = media;
    clip.sourceClipType = MediaKind::video;
    clip.linkGroupId = group;
    return clip;
}

class ClipEdits : public SessionFixture, public ::testing::Test {
protected:
    void SetUp() override {
        Timeline timeline;
        timeline.id = "T";
        timeline.tracks = {makeTrack("v1", {makeClip("a", 0, 100), makeClip("b", 100, 100)}),
                           makeTrack("v2", {linkedClip("v", 50, 100, MediaKind::video, "M", "L")}),
                           makeTrack("a1", {linkedClip("s", 50, 100, MediaKind::audio, "M", "L")}, MediaKind::audio)};
        s().assignTimelines({timeline});
        s().assignActiveTimelineId("T");
        undo->removeAllActions();
    }
    EditorSession& s() { return *session; }
    const Track& track(std::size_t i) { return s().activeTimeline().tracks[i]; }
    std::vector<std::string> ids(std::size_t i) {
        std::vector<std::string> out;
        for (const Clip& clip : track(i).clips) out.push_back(clip.id);
        return out;
    }
};

TEST(ClipEditNames, CountedNounsAndBladeNames) {
    EXPECT_EQ(countedNoun(1, "Clip"), "Clip");
    EXPECT_EQ(countedNoun(3, "Clip"), "3 Clips");
    EXPECT_EQ(countedNoun(0, "Clip"), "Clips");
    EXPECT_EQ(bladeActionName(1), "Blade");
    EXPECT_EQ(bladeActionName(3), "Blade at 3 Points");
}

TEST_F(ClipEdits, TheBladeCutsSelectedClipsUnderThePlayheadWithTheirLinkedPartners) {
    const Timeline before = s().activeTimeline();
    s().setCurrentFrame(100);  // the boundary of a and b, inside v and s
    s().selectedClipIds.set({"v"});
    s().bladeAtPlayhead();
    EXPECT_EQ(undo->undoActionName(), "Blade");
    EXPECT_EQ(ids(0), (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(track(1).clips.size(), 2u);
    ASSERT_EQ(track(2).clips.size(), 2u);
    EXPECT_EQ(track(1).clips[0].id, "v");
    EXPECT_EQ(track(1).clips[0].durationFrames, 50);
    EXPECT_EQ(track(1).clips[1].startFrame, 100);
    EXPECT_EQ(track(1).clips[1].trimStartFrame, 50);
    const auto rightGroup = track(1).clips[1].linkGroupId;
    ASSERT_TRUE(rightGroup);
    EXPECT_NE(*rightGroup, "L");
    EXPECT_EQ(track(2).clips[1].linkGroupId, rightGroup);
    EXPECT_EQ(track(2).clips[0].linkGroupId, std::optional<std::string>("L"));
    undo->undo();
    EXPECT_EQ(s().activeTimeline(), before);
    undo->redo();
    EXPECT_EQ(track(1).clips.size(), 2u);

    // Without a selected clip under it, every track under the playhead is cut: one point per track.
    s().selectedClipIds.set({});
    s().setCurrentFrame(150);
    s().bladeAtPlayhead();
    EXPECT_EQ(undo->undoActionName(), "Blade");  // only track 0 has a clip strictly under 150
    EXPECT_EQ(track(0).clips.size(), 3u);
    s().setCurrentFrame(10);
    s().selectedClipIds.set({});
    s().bladeAtPlayhead();
    EXPECT_EQ(track(0).clips.size(), 4u);

    EXPECT_TRUE(s().bladeClip("a", 0).empty());  // on its first frame
    EXPECT_TRUE(s().bladeClip("nowhere", 5).empty());
}

TEST_F(ClipEdits, BladeAtSeveralPointsNamesThemAndAPartnerOutsideTheFrameStaysWhole) {
    Timeline timeline = s().activeTimeline();
    timeline.tracks[2].clips[0].startFrame = 130;  // the sound starts after the cut
    timeline.tracks[2].clips[0].durationFrames = 20;
    s().assignTimelines({timeline});
    s().setCurrentFrame(120);
    s().selectedClipIds.set({"b", "v"});
    s().bladeAtPlayhead();
    EXPECT_EQ(undo->undoActionName(), "Blade at 2 Points");
    EXPECT_EQ(track(0).clips.size(), 3u);
    EXPECT_EQ(track(1).clips.size(), 2u);
    ASSERT_EQ(track(2).clips.size(), 1u);
    EXPECT_TRUE(track(1).clips[1].linkGroupId);  // a lone right piece of a linked cut gets a group of its own
    EXPECT_NE(track(1).clips[1].linkGroupId, std::optional<std::string>("L"));
}

TEST_F(ClipEdits, ReplaceWithGapLeavesTheRestInPlaceAndPrunesEmptyTracks) {
    s().selectedClipIds.set({"a", "s"});
    const int64_t renders = s().timelineRenderRevision;
    s().mutateClips({"a", "s"}, true);
    EXPECT_EQ(undo->undoActionName(), "Replace 2 Clips with Gap");
    EXPECT_TRUE(s().selectedClipIds().empty());
    EXPECT_EQ(ids(0), std::vector<std::string>{"b"});
    EXPECT_EQ(track(0).clips[0].startFrame, 100);
    EXPECT_EQ(s().activeTimeline().tracks.size(), 2u);  // the sound track was left empty
    EXPECT_GE(s().timelineRenderRevision, renders + 3);  // one write per track
    undo->undo();
    EXPECT_EQ(s().activeTimeline().tracks.size(), 3u);
    EXPECT_TRUE(s().selectedClipIds().empty());  // the selection is not part of the step

    EXPECT_FALSE(undo->canUndo());
    s().mutateClips({"elsewhere"}, true);
    EXPECT_FALSE(undo->canUndo());
    s().mutateClips({"b"}, false);
    EXPECT_EQ(undo->undoActionName(), "Replace Clip with Gap");
}

TEST_F(ClipEdits, TrimToPlayheadRipplesTheRestOfTheTrack) {
    Timeline timeline = s().activeTimeline();
    timeline.tracks[0].clips[0].speed = 2;
    timeline.tracks[0].clips[0].trimEndFrame = 100;
    s().assignTimelines({timeline});
    s().selectedClipIds.set({"a"});
    s().setCurrentFrame(10);
    s().trimStartToPlayhead();
    EXPECT_EQ(undo->undoActionName(), "Trim Clip");
    EXPECT_EQ(track(0).clips[0].trimStartFrame, 20);  // 10 frames at speed 2
    EXPECT_EQ(track(0).clips[0].trimEndFrame, 100);
    EXPECT_EQ(track(0).clips[0].durationFrames, 90);
    EXPECT_EQ(track(0).clips[1].startFrame, 90);  // b follows

    s().selectedClipIds.set({"b"});
    s().setCurrentFrame(150);
    s().trimEndToPlayhead();
    EXPECT_EQ(track(0).clips[1].durationFrames, 60);
    EXPECT_EQ(track(0).clips[1].trimEndFrame, 40);
    undo->undo();
    undo->undo();
    EXPECT_EQ(track(0).clips[0].trimStartFrame, 0);
    EXPECT_EQ(track(0).clips[1].startFrame, 100);

    s().setCurrentFrame(100);  // on b's first frame: nothing
    s().trimStartToPlayhead();
    EXPECT_EQ(track(0).clips[1].trimStartFrame, 0);
}

TEST_F(ClipEdits, DuplicatesFitTheirTrackKindGetFreshGroupsAndOverwriteWhatIsThere) {
    s().duplicateClips({{"v", 0, 180}, {"s", 2, 180}, {"a", 2, -5}});  // a video clip onto the sound track: skipped
    EXPECT_EQ(undo->undoActionName(), "Duplicate 2 Clips");
    ASSERT_EQ(s().selectedClipIds().size(), 2u);
    ASSERT_EQ(track(0).clips.size(), 3u);
    const Clip& picture = track(0).clips.back();
    const Clip& sound = track(2).clips.back();
    EXPECT_EQ(picture.startFrame, 180);
    EXPECT_EQ(track(0).clips[1].durationFrames, 80);  // b gave way to the clone
    EXPECT_TRUE(picture.linkGroupId);
    EXPECT_NE(picture.linkGroupId, std::optional<std::string>("L"));
    EXPECT_EQ(picture.linkGroupId, sound.linkGroupId);

    s().duplicateClips({{"v", 1, 400}});
    EXPECT_EQ(undo->undoActionName(), "Duplicate Clip");
    EXPECT_FALSE(track(1).clips.back().linkGroupId);  // one clip of a group alone keeps none

    const auto before = s().activeTimeline();
    s().duplicateClips({{"a", 0, 100'000'000 - 99}});
    EXPECT_EQ(s().activeTimeline(), before);
    EXPECT_EQ(s().mediaPanelToast->message, "Not enough room left on the timeline to place that here.");
    s().duplicateClips({{"a", 0, 100'000'000 - 100}});
    EXPECT_EQ(track(0).clips.back().startFrame, 100'000'000 - 100);
}

TEST_F(ClipEdits, ClonesThatWouldLandOnEachOtherAreRefusedSoTheProjectStillSavesAndReopens) {
    const Timeline before = s().activeTimeline();
    // a (100 frames) at 300 and b (100 frames) at 350 on one track would overlap by 50 frames.
    s().duplicateClips({{"a", 1, 300}, {"b", 1, 350}});
    const std::string saved = ProjectFormat::encode(makeProjectFormat(s().sequenceBook(), {}));
    EXPECT_NO_THROW(ProjectFormat::decode(saved));
    EXPECT_EQ(s().activeTimeline(), before);
    EXPECT_FALSE(undo->canUndo());
    ASSERT_TRUE(s().mediaPanelToast);
    EXPECT_EQ(s().mediaPanelToast->message, EditorSession::kClonesOverlapMessage);

    // Side by side on one track they land together.
    s().duplicateClips({{"a", 1, 300}, {"b", 1, 400}});
    EXPECT_EQ(undo->undoActionName(), "Duplicate 2 Clips");
    EXPECT_EQ(track(1).clips.size(), 3u);
    EXPECT_NO_THROW(ProjectFormat::decode(ProjectFormat::encode(makeProjectFormat(s().sequenceBook(), {}))));
}

TEST_F(ClipEdits, DeletingMediaRemovesItsClipsEverywhereAndUndoBringsThemBack) {
    auto media = std::make_shared<LibraryAsset>();
    media->id = "M";
    media->url = "/m.mov";
    auto other = std::make_shared<LibraryAsset>();
    other->id = "O";
    other->url = "/o.mov";
    s().addImportedAsset(media);
    s().addImportedAsset(other);
    Timeline second = s().activeTimeline();
    second.id = "T2";
    s().assignTimelines({s().activeTimeline(), second});
    s().openMediaPreviewTab(*media, 0);
    s().selectedClipIds.set({"v", "a"});
    s().selectedMediaAssetIds.set({"M"});
    const auto before = s().librarySelectionSnapshot();

    s().deleteMediaAssets({"M", "unknown"});
    EXPECT_EQ(undo->undoActionName(), "Delete Media");
    EXPECT_EQ(s().libraryAssets().size(), 1u);
    EXPECT_EQ(manifestEntries(s().mediaManifest).size(), 1u);
    EXPECT_TRUE(s().timelines[1].tracks[1].clips.empty());
    EXPECT_EQ(s().selectedClipIds(), std::set<std::string>{"a"});
    EXPECT_EQ(s().activePreviewTabId(), StageTab::kTimelineTabId);
    EXPECT_TRUE(s().selectedMediaAssetIds().empty());

    undo->undo();
    EXPECT_EQ(s().timelines, before.timelines);
    EXPECT_EQ(s().mediaManifest, before.mediaManifest);
    EXPECT_EQ(s().libraryAssets().size(), 2u);
    EXPECT_EQ(s().selectedClipIds(), (std::set<std::string>{"a", "v"}));
    EXPECT_TRUE(s().selectedMediaAssetIds().empty());

    undo->removeAllActions();
    s().deleteMediaAssets({"nothing"});
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(ClipEdits, AMediaSwapKeepsTheClipAndItsLinkedSoundTogether) {
    auto image = std::make_shared<LibraryAsset>();
    image->id = "I";
    image->type = MediaKind::image;
    auto video = std::make_shared<LibraryAsset>();
    video->id = "V2";
    video->name = "Take 2";
    auto current = std::make_shared<LibraryAsset>();
    current->id = "M";
    current->name = "Take 1";
    s().setMediaAssets({image, video, current});

    s().completeMediaSwap(*video);  // nothing pending
    EXPECT_FALSE(undo->canUndo());
    s().beginMediaSwap("v");
    EXPECT_EQ(s().pendingSwapClipMediaName(), std::optional<std::string>("Take 1"));
    s().completeMediaSwap(*image);
    EXPECT_EQ(s().mediaPanelToast->message, "Can't replace this clip's media with that. Pick video media instead.");
    EXPECT_TRUE(s().pendingSwapClipId());
    const Timeline before = s().activeTimeline();
    s().completeMediaSwap(*video);
    EXPECT_FALSE(s().pendingSwapClipId());
    EXPECT_EQ(undo->undoActionName(), "Replace Media");
    EXPECT_EQ(track(1).clips[0].mediaRef, "V2");
    EXPECT_EQ(track(2).clips[0].mediaRef, "V2");
    EXPECT_EQ(track(1).clips[0].startFrame, 50);
    undo->undo();
    EXPECT_EQ(s().activeTimeline(), before);

    s().beginMediaSwap("v");
    s().completeMediaSwap(*current);  // what it already plays
    EXPECT_FALSE(s().pendingSwapClipId());
    EXPECT_FALSE(undo->canUndo());
}

TEST_F(ClipEdits, PreviewTabsKeepAHistoryAndCloseBackToWhatCameBefore) {
    LibraryAsset a;
    a.id = "A";
    LibraryAsset b;
    b.id = "B";
    s().setMediaAssets({std::make_shared<LibraryAsset>(a), std::make_shared<LibraryAsset>(b)});
    s().openMediaPreviewTab(a, 0);
    s().openMediaPreviewTab(a, 5);
    EXPECT_EQ(s().previewTabs().size(), 2u);
    EXPECT_EQ(s().previewTabHistory(), (std::vector<std::string>{"stage.sequence", "media_A"}));
    EXPECT_EQ(s().sourcePlayheadFrame(), 5);
    s().openMediaPreviewTab(b, 0);
    s().selectPreviewTab("media_A");
    EXPECT_EQ(s().previewTabHistory(), (std::vector<std::string>{"stage.sequence", "media_A", "media_B", "media_A"}));
    EXPECT_EQ(s().previewTabHistoryIndex(), 3);
    EXPECT_EQ(s().selectedMediaAssetIds(), std::set<std::string>{"A"});
    s().closePreviewTab("media_B");
    EXPECT_EQ(s().previewTabHistory(), (std::vector<std::string>{"stage.sequence", "media_A", "media_A"}));
    EXPECT_EQ(s().previewTabHistoryIndex(), 2);
    EXPECT_EQ(s().activePreviewTabId(), "media_A");
    s().closePreviewTab(StageTab::kTimelineTabId);
    EXPECT_EQ(s().previewTabs().size(), 2u);

    s().previewTabHistoryIndex.set(0);
    LibraryAsset c;
    c.id = "C";
    s().openMediaPreviewTab(c, 0);
    EXPECT_EQ(s().previewTabHistory(), (std::vector<std::string>{"stage.sequence", "media_C"}));
    s().setMediaAssets({});
    EXPECT_EQ(s().activePreviewFrameCount(), 0);
    s().resetPreviewTabs();
    EXPECT_EQ(s().previewTabs().size(), 1u);
    EXPECT_EQ(s().activePreviewTabId(), StageTab::kTimelineTabId);
}

} // namespace
} // namespace klavora::editor
