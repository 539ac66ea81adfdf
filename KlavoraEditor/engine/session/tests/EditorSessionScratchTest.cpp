// Trial edits on a scratch copy landing as one undo step; the timeline's zoom and edit points.
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

class Scratch : public SessionFixture, public ::testing::Test {
protected:
    void SetUp() override {
        Timeline timeline;
        timeline.id = "T";
        timeline.tracks = {makeTrack("v", {makeClip("a", 0, 400), makeClip("b", 400, 600)}),
                           makeTrack("w", {makeClip("c", 100, 300)})};
        session->assignTimelines({timeline});
        session->assignActiveTimelineId("T");
        auto asset = std::make_shared<LibraryAsset>();
        asset->id = "A";
        asset->name = "Interview";
        session->addImportedAsset(asset);
        session->setMissingMediaRefs({"A"});
        undo->removeAllActions();
    }
    EditorSession& s() { return *session; }
};

TEST_F(Scratch, ACopyCarriesTheProjectAndItsEditsLandAsOneStep) {
    auto scratch = s().makeScratchCopy();
    EXPECT_EQ(scratch->timelines, s().timelines);
    EXPECT_EQ(scratch->activeTimelineId, "T");
    EXPECT_EQ(scratch->mediaManifest, s().mediaManifest);
    EXPECT_EQ(scratch->missingMediaRefSet(), std::set<std::string>{"A"});
    ASSERT_EQ(scratch->libraryAssets().size(), 1u);
    EXPECT_NE(scratch->libraryAssets()[0], s().libraryAssets()[0]);
    EXPECT_FALSE(scratch->projectURL);

    scratch->renameLibraryAsset("A", "Renamed");
    EXPECT_EQ(s().libraryAssets()[0]->name, "Interview");
    scratch->removeClipFromActiveTimeline("b");
    EXPECT_EQ(s().activeTimeline().tracks[0].clips.size(), 2u);

    const auto before = s().timelines;
    s().applyTimelines(s().timelines, "Apply Recipe");
    EXPECT_FALSE(undo->canUndo());
    s().applyTimelines(scratch->timelines, "Apply Recipe");
    EXPECT_EQ(s().timelines, scratch->timelines);
    EXPECT_EQ(undo->undoActionName(), "Apply Recipe");
    undo->undo();
    EXPECT_EQ(s().timelines, before);
    EXPECT_EQ(undo->redoActionName(), "Apply Recipe");
    undo->redo();
    EXPECT_EQ(s().timelines, scratch->timelines);
    EXPECT_EQ(s().activeTimelineId, "T");
}

TEST_F(Scratch, TheFitScaleShowsTheWholeTimelineWithinItsBounds) {
    EXPECT_EQ(s().fitZoomScale(), 0.1);  // no visible width yet
    s().timelineVisibleWidth.set(100);
    EXPECT_EQ(s().fitZoomScale(), 0.1);
    s().timelineVisibleWidth.set(1300);  // 1,000 frames in 1,200 points
    EXPECT_DOUBLE_EQ(s().fitZoomScale(), 1.0);

    s().zoomScale.set(0.5);
    s().zoomOut();  // below the fit scale: zooms in to fit
    EXPECT_DOUBLE_EQ(s().zoomScale(), 1.0);
    s().zoomIn();
    EXPECT_DOUBLE_EQ(s().zoomScale(), 1.5);
    s().zoomScale.set(80);
    s().zoomIn();
    EXPECT_EQ(s().zoomScale(), 80);
    s().timelineScrollRestoreX.set(250.0);
    s().zoomToFit();
    EXPECT_DOUBLE_EQ(s().zoomScale(), 1.0);
    EXPECT_EQ(s().timelineScrollRestoreX(), 0.0);

    s().timelineVisibleWidth.set(1e6);
    s().editActiveTimeline([](Timeline& t) { t.tracks = {makeTrack("v", {makeClip("one", 0, 1)})}; });
    EXPECT_EQ(s().fitZoomScale(), 80);
    s().editActiveTimeline([](Timeline& t) { t.tracks = {makeTrack("v", {makeClip("long", 0, 99'000'000)})}; });
    s().timelineVisibleWidth.set(200);
    EXPECT_EQ(s().fitZoomScale(), 0.00005);
}

TEST_F(Scratch, EditPointsStepToTheNeighbouringCutsAndStopAtTheEnds) {
    EXPECT_EQ(EditorSession::timelineEditPoints(s().activeTimeline()), (std::vector<int64_t>{0, 100, 400, 1000}));
    s().setCurrentFrame(0);
    s().goToPreviousEditPoint();
    EXPECT_EQ(s().currentFrame(), 0);
    s().goToNextEditPoint();
    EXPECT_EQ(s().currentFrame(), 100);
    s().setCurrentFrame(250);
    s().goToNextEditPoint();
    EXPECT_EQ(s().currentFrame(), 400);
    s().goToPreviousEditPoint();
    EXPECT_EQ(s().currentFrame(), 100);
    s().setCurrentFrame(1000);
    s().goToNextEditPoint();
    EXPECT_EQ(s().currentFrame(), 1000);
}

TEST_F(Scratch, ARecordingTimelineLandsActiveAndOpenAndItsUndoAndRedoTellTheInspector) {
    std::vector<std::string> told;
    s().recordingCompositionObservers.push_back([&](const std::string& id) { told.push_back(id); });
    s().assignOpenTimelineIds({"T"});
    s().commitRecordingTimelines(s().timelines, "T", "Compose Recording");
    EXPECT_FALSE(undo->canUndo());

    const auto before = s().timelines;
    Timeline recording;
    recording.id = "R";
    recording.tracks = {makeTrack("r", {makeClip("take", 0, 50)})};
    std::vector<Timeline> next = {recording};  // the old active timeline is gone from the new set
    s().assignOpenTimelineIds({"T", "gone"});
    s().commitRecordingTimelines(next, "R", "Compose Recording");
    EXPECT_EQ(s().activeTimelineId, "R");
    EXPECT_EQ(s().timelines, next);
    EXPECT_EQ(s().openTimelineIds, std::vector<std::string>{"R"});
    EXPECT_TRUE(told.empty());  // the agent tools announce the commit themselves
    EXPECT_EQ(undo->undoActionName(), "Compose Recording");

    undo->undo();
    EXPECT_EQ(s().timelines, before);
    EXPECT_EQ(s().activeTimelineId, "T");
    EXPECT_EQ(told, std::vector<std::string>{"T"});
    undo->redo();
    EXPECT_EQ(s().activeTimelineId, "R");
    EXPECT_EQ(told, (std::vector<std::string>{"T", "R"}));
}

} // namespace
} // namespace klavora::editor
