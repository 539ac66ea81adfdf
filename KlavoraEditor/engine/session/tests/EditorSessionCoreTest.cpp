#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::ChangeRecorder;
using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

TEST(EditorSessionCore, NewSessionHoldsOneDefaultTimelineAndDefaults) {
    SessionFixture f;
    EditorSession& s = *f.session;
    ASSERT_EQ(s.timelines.size(), 1u);
    const Timeline& t = s.timelines[0];
    EXPECT_EQ(t.name, "Timeline 1");
    EXPECT_EQ(t.fps, 30);
    EXPECT_EQ(t.width, 1920);
    EXPECT_EQ(t.height, 1080);
    EXPECT_EQ(s.activeTimelineId, t.id);
    EXPECT_EQ(s.openTimelineIds, std::vector<std::string>{t.id});
    EXPECT_EQ(s.projectRevision, 0);
    EXPECT_EQ(s.generationLog["version"], 1);
    EXPECT_TRUE(s.generationLog["entries"].empty());
    EXPECT_EQ((*s.mediaManifest)["version"], 2);
    EXPECT_EQ(s.zoomScale(), 3.0);
    EXPECT_EQ(s.canvasZoom(), 1.0);
    EXPECT_EQ(s.activePreviewTabId(), "stage.sequence");
    EXPECT_EQ(s.toolMode(), EditTool::pointer);
    EXPECT_TRUE(s.snappingEnabled());
    // Persisted settings without stored values.
    EXPECT_TRUE(s.productionDrawerVisible());
    EXPECT_TRUE(s.contextDockVisible());
    EXPECT_FALSE(s.trackControlsVisible());
    EXPECT_FALSE(s.colorsPaletteVisible());
    EXPECT_FALSE(s.keyframesPanelVisible());
    EXPECT_EQ(s.retimeRipple(), RetimeRipple::ripple);

    SessionFixture other;
    EXPECT_NE(other.session->editorSessionID, s.editorSessionID);
    EXPECT_NE(other.session->mediaAssetClipboardOwnerToken, s.mediaAssetClipboardOwnerToken);
    EXPECT_NE(other.session->timelines[0].id, t.id);
}

TEST(EditorSessionCore, PersistedSettingsReadStoredValuesAndWriteEveryAssignment) {
    auto defaults = std::make_shared<MemoryUserDefaults>();
    defaults->setValue("retimeRipple", std::string("Overwrite"));  // other case: not recognised
    defaults->setValue("keyframesPanelVisible", std::string("yes"));
    defaults->setValue("contextDockVisible", std::string("maybe"));  // unusable: default
    {
        EditorSession s(false, defaults);
        EXPECT_EQ(s.retimeRipple(), RetimeRipple::ripple);
        EXPECT_TRUE(s.keyframesPanelVisible());
        EXPECT_TRUE(s.contextDockVisible());
    }
    defaults->setValue("retimeRipple", std::string("overwrite"));
    EditorSession s(false, defaults);
    EXPECT_EQ(s.retimeRipple(), RetimeRipple::overwrite);

    ChangeRecorder changes(s.observation);
    const auto writes = defaults->writeCount("keyframesPanelVisible");
    s.setKeyframesPanelVisible(true);  // unchanged
    EXPECT_EQ(changes.count("keyframesPanelVisible"), 0);
    EXPECT_EQ(defaults->writeCount("keyframesPanelVisible"), writes + 1);
    s.setRetimeRipple(RetimeRipple::overwrite);
    EXPECT_EQ(changes.count("retimeRipple"), 0);
    s.setTrackControlsVisible(true);
    EXPECT_EQ(changes.count("trackControlsVisible"), 1);
    EXPECT_EQ(defaults->boolValue("timelineTrackControlsVisible"), true);
    s.setRetimeRipple(RetimeRipple::ripple);
    EXPECT_EQ(defaults->stringValue("retimeRipple"), "ripple");
}

TEST(EditorSessionCore, TrackedAssignmentsRaiseCountersEvenWhenEqual) {
    SessionFixture f;
    EditorSession& s = *f.session;
    ChangeRecorder changes(s.observation);

    s.assignTimelines(s.timelines);
    EXPECT_EQ(changes.count("timelines"), 0);
    EXPECT_EQ(s.timelineRenderRevision, 1);
    EXPECT_EQ(s.projectRevision, 1);

    s.assignActiveTimelineId(s.activeTimelineId);
    EXPECT_EQ(changes.count("activeTimelineId"), 0);
    EXPECT_EQ(s.projectRevision, 2);

    auto changed = s.timelines;
    changed[0].name = "Edit";
    s.revisionTrackingEnabled = false;
    s.assignTimelines(changed);
    EXPECT_EQ(changes.count("timelines"), 1);
    EXPECT_EQ(s.timelineRenderRevision, 2);
    EXPECT_EQ(s.projectRevision, 2);
    s.revisionTrackingEnabled = true;

    changes.reset();
    s.editTimelinesInPlace([](std::vector<Timeline>& all) { all[0].tracks.push_back(makeTrack("v1", {})); });
    EXPECT_EQ(changes.willCount("timelines"), 1);
    EXPECT_EQ(changes.count("timelines"), 1);
    EXPECT_EQ(s.timelineRenderRevision, 3);
    EXPECT_EQ(s.projectRevision, 3);

    s.assignProjectRevision(3);
    EXPECT_EQ(changes.count("projectRevision"), 1);  // only the in-place edit's raise
    s.assignProjectRevision(0);
    EXPECT_EQ(s.projectRevision, 0);
    EXPECT_EQ(changes.count("projectRevision"), 2);
}

TEST(EditorSessionCore, MediaHealthAndAssetsRaisePosterRevision) {
    SessionFixture f;
    EditorSession& s = *f.session;
    ChangeRecorder changes(s.observation);

    s.setOfflineMediaRefs({});
    EXPECT_EQ(s.posterMediaRevision(), 0);
    s.setOfflineMediaRefs({"a"});
    EXPECT_EQ(s.posterMediaRevision(), 1);
    s.setOfflineMediaRefs({"a"});
    EXPECT_EQ(s.posterMediaRevision(), 1);
    s.unreadableMediaRefs.set({"a"});
    EXPECT_EQ(s.posterMediaRevision(), 1);

    auto asset = std::make_shared<LibraryAsset>();
    asset->id = "a";
    asset->url = "/media/a.mov";
    auto duplicate = std::make_shared<LibraryAsset>();
    duplicate->id = "a";
    s.setMediaAssets({asset, duplicate});
    EXPECT_EQ(s.posterMediaRevision(), 2);
    EXPECT_EQ(s.mediaAssetsById().at("a"), asset);
    s.setMediaAssets(s.libraryAssets());
    EXPECT_EQ(s.posterMediaRevision(), 3);
    EXPECT_EQ(changes.count("mediaAssets"), 2);

    asset->renderIdentityChanged();
    EXPECT_EQ(s.posterMediaRevision(), 4);
    duplicate->renderIdentityChanged();  // not the indexed object
    EXPECT_EQ(s.posterMediaRevision(), 4);
    s.setMediaAssets({});
    asset->renderIdentityChanged();  // removed from the library
    EXPECT_EQ(s.posterMediaRevision(), 5);

    s.setMediaAssets({asset});
    s.setMissingMediaRefs({"a"});
    EXPECT_EQ(*s.mediaRenderSignature("a"),
              "/media/a.mov|revision:0|missing:true|pending:false|offline:true|unprocessable:false");
    s.bumpMediaRenderRevision("a");
    EXPECT_EQ(s.mediaRenderRevisionById().at("a"), 1);
    asset->generationStatus = LibraryAsset::GenerationStage::rendering;
    EXPECT_EQ(*s.mediaRenderSignature("a"),
              "/media/a.mov|revision:1|missing:true|pending:true|offline:true|unprocessable:false");
    EXPECT_FALSE(s.mediaRenderSignature("b"));
    EXPECT_TRUE(s.missingMediaRefs.count("a"));  // the document's copy follows
}

TEST(EditorSessionCore, ProjectLocationClearsRevisionStateAndLatchesExportId) {
    SessionFixture f;
    EditorSession& s = *f.session;
    std::optional<std::string> registered;
    s.projectIdForURL = [&](const std::filesystem::path&) { return registered; };

    EXPECT_EQ(s.exportQueueProjectID(), s.editorSessionID);
    EXPECT_FALSE(s.latchedExportQueueProjectID);

    s.revisionCatalog.set(RevisionCatalog{1, 1, {}, std::nullopt});
    s.setProjectURL(std::filesystem::path("/p/One.klproject"));
    EXPECT_FALSE(s.revisionCatalog());
    EXPECT_EQ(s.exportQueueProjectID(), "/p/One.klproject");

    s.revisionCatalog.set(RevisionCatalog{1, 2, {}, std::nullopt});
    s.setProjectURL(std::filesystem::path("/p/./One.klproject"));  // same location
    EXPECT_TRUE(s.revisionCatalog());

    registered = "ID-1";
    s.setProjectURL(std::filesystem::path("/p/Two.klproject"));
    EXPECT_EQ(s.projectId(), std::optional<std::string>("ID-1"));
    EXPECT_EQ(s.exportQueueProjectID(), "/p/One.klproject");  // latched for good
    s.setProjectURL(std::nullopt);
    EXPECT_FALSE(s.projectId());

    ChangeRecorder changes(s.observation);
    s.revisionCatalog.set(std::nullopt);
    s.revisionCatalog.set(std::nullopt);
    EXPECT_EQ(changes.count("revisionCatalog"), 2);  // no equality: every assignment announces
}

TEST(EditorSessionCore, AgentEditNamesCount) {
    SessionFixture f;
    EXPECT_EQ(f.session->nextAgentEditActionName(), "Apply Edit Recipe 1");
    EXPECT_EQ(f.session->nextAgentEditActionName(), "Apply Edit Recipe 2");
}

TEST(EditorSessionCore, ViewStateAnnouncesOnlyRealChanges) {
    SessionFixture f;
    EditorSession& s = *f.session;
    ChangeRecorder changes(s.observation);

    s.selectedClipIds.set({"a"});
    s.selectedClipIds.set({"a"});
    EXPECT_EQ(changes.count("selectedClipIds"), 1);

    s.hasPlaybackEngine = true;
    s.setSelectedTimelineRange(SequenceRangeSelection{1, 5});
    s.setSelectedTimelineRange(SequenceRangeSelection{1, 5});
    EXPECT_EQ(changes.count("selectedTimelineRange"), 1);
    EXPECT_EQ(s.playerSyncCount, 2u);
    s.setLoopPlaybackEnabled(false);
    EXPECT_EQ(s.playerSyncCount, 3u);

    s.canvasOffset.set({10, 5});
    s.setCanvasZoom(1.5);
    EXPECT_EQ(s.canvasOffset(), (CanvasOffset{10, 5}));
    s.setCanvasZoom(1);
    EXPECT_EQ(s.canvasOffset(), CanvasOffset{});
    changes.reset();
    s.setCanvasZoom(0.5);
    EXPECT_EQ(changes.count("canvasOffset"), 0);

    s.setMediaPanelToast(LibraryToast{LibraryToast::Kind::warning, "m"});
    s.setMediaPanelToast(LibraryToast{LibraryToast::Kind::warning, "m"});
    s.setMediaPanelToast(LibraryToast{LibraryToast::Kind::info, "m"});
    EXPECT_EQ(changes.count("mediaPanelToast"), 2);

    EditorSession::raiseRequest(s.mediaPanelImportRequestTick);
    EditorSession::raiseRequest(s.mediaPanelImportRequestTick);
    EXPECT_EQ(changes.count("mediaPanelImportRequestTick"), 2);

    s.setCurrentFrame(42);
    EXPECT_EQ(s.playheadState().timelineFrame, 42);
    s.setSourcePlayheadFrame(7);
    EXPECT_EQ(s.playheadState().sourceFrame, 7);

    s.setContextDockVisible(false);
    s.revealInspector(InspectorDestination::audio);
    EXPECT_TRUE(s.contextDockVisible());
    EXPECT_EQ(s.inspectorRevealRequest(), (InspectorRevealRequest{1, InspectorDestination::audio}));
}

TEST(EditorSessionCore, AppActivationReachesOnlyObservingSessions) {
    auto defaults = std::make_shared<MemoryUserDefaults>();
    EditorSession observing(true, defaults);
    EditorSession quiet(false, defaults);
    EditorSession::postApplicationDidBecomeActive();
    EditorSession::postApplicationDidBecomeActive();
    EXPECT_EQ(observing.missingMediaRefreshCount, 2u);
    EXPECT_EQ(quiet.missingMediaRefreshCount, 0u);
}

TEST(EditorSessionCore, AgentActivityLingersAfterTheLastEnd) {
    SessionFixture f;
    EditorSession& s = *f.session;
    s.beginAgentActivity("L1");
    s.endAgentActivity();
    EXPECT_EQ(s.agentActivityCount(), 0);
    EXPECT_TRUE(s.agentActivityLingering());
    EXPECT_EQ(s.agentActivityLabel(), std::optional<std::string>("L1"));
    f.clock.advance(1.0);
    s.beginAgentActivity("L2");  // within the linger: continues without a gap
    EXPECT_FALSE(s.agentActivityLingering());
    f.clock.advance(1.0);  // the old linger task clears nothing
    EXPECT_EQ(s.agentActivityLabel(), std::optional<std::string>("L2"));
    EXPECT_EQ(s.agentActivityCount(), 1);

    s.endAgentActivity();
    f.clock.advance(1.0);
    s.endAgentActivity();  // extra end: count stays 0, linger restarts
    EXPECT_EQ(s.agentActivityCount(), 0);
    f.clock.advance(1.0);
    EXPECT_TRUE(s.agentActivityLingering());
    f.clock.advance(0.5);
    EXPECT_FALSE(s.agentActivityLingering());
    EXPECT_FALSE(s.agentActivityLabel());
}

TEST(EditorSessionCore, AgentActivityTaskOutlivingTheSessionDoesNothing) {
    test_support::ManualClock clock;
    {
        EditorSession s(false, std::make_shared<MemoryUserDefaults>());
        clock.install(s);
        s.endAgentActivity();
    }
    clock.advance(2);  // must not touch the released session
    EXPECT_EQ(clock.pending(), 0u);
}

class SessionClipEdit : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<Track> tracks;
        tracks.push_back(makeTrack("v1", {makeClip("a", 0, 30), makeClip("b", 30, 30)}));
        tracks.push_back(makeTrack("a1", {makeClip("c", 0, 60, MediaKind::audio)}, MediaKind::audio));
        auto all = f.session->timelines;
        all[0].tracks = tracks;
        f.session->assignTimelines(all);
    }
    SessionFixture f;
};

TEST_F(SessionClipEdit, OneEditIsOneUndoStepOverItsTrack) {
    EditorSession& s = *f.session;
    const auto before = s.timelines;
    const auto revision = s.projectRevision;
    ASSERT_TRUE(s.editClip("b", "Set Opacity", [](Clip& c) { c.opacity = 0.5; }));
    EXPECT_EQ(s.findClip("b")->opacity, 0.5);
    EXPECT_EQ(s.projectRevision, revision + 1);
    EXPECT_EQ(f.undo->undoCount(), 1u);
    EXPECT_EQ(f.undo->undoActionName(), "Set Opacity");
    const auto after = s.timelines;

    f.undo->undo();
    EXPECT_EQ(s.timelines, before);
    EXPECT_EQ(f.undo->redoActionName(), "Set Opacity");
    f.undo->redo();
    EXPECT_EQ(s.timelines, after);
}

TEST_F(SessionClipEdit, UnchangedOrFailingEditsRecordNothing) {
    EditorSession& s = *f.session;
    const auto before = s.timelines;
    const auto revision = s.projectRevision;
    EXPECT_FALSE(s.editClip("a", "Nothing", [](Clip& c) { c.opacity = 1; }));
    EXPECT_FALSE(s.editClip("missing", "Nothing", [](Clip& c) { c.opacity = 0; }));
    EXPECT_THROW(s.editClip("a", "Broken",
                            [](Clip& c) {
                                c.opacity = 0;
                                throw std::runtime_error("refused");
                            }),
                 std::runtime_error);
    EXPECT_THROW(s.applyTrackMutation({"v1"}, "Broken",
                                      [](std::vector<Track>& tracks) {
                                          tracks[0].clips.clear();
                                          throw std::runtime_error("refused");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(s.timelines, before);
    EXPECT_EQ(s.projectRevision, revision);
    EXPECT_EQ(f.undo->undoCount(), 0u);
}

TEST_F(SessionClipEdit, IndexFollowsClipsThatMoved) {
    EditorSession& s = *f.session;
    ASSERT_TRUE(s.indexedClipLocation("b"));
    // Reorder behind the index's back: the stale entry is detected and rebuilt.
    s.editTimelinesInPlace([](std::vector<Timeline>& all) {
        auto& clips = all[0].tracks[0].clips;
        std::swap(clips[0], clips[1]);
    });
    EXPECT_EQ(s.indexedClipLocation("b"), (ClipLocation{0, 0}));
    ASSERT_TRUE(s.applyTrackMutation({"a1"}, "Delete", [](std::vector<Track>& tracks) { tracks[0].clips.clear(); }));
    EXPECT_FALSE(s.indexedClipLocation("c"));
    f.undo->undo();
    EXPECT_EQ(s.indexedClipLocation("c"), (ClipLocation{1, 0}));
}

} // namespace
} // namespace klavora::editor
