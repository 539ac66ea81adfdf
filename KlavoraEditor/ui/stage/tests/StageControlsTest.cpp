// The stage's control groups over a real session: tools enabled by the selection and exclusive of
// each other, frame capture only for the sequence or a video, zoom texts and recentring steps.
#include "KlavoraEditor/ui/stage/StageControls.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"

#include <QMenu>
#include <QToolButton>

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using testing::SessionFixture;
using testing::makeClip;
using testing::makeTrack;

class StageControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        documenttest::ensureApplication();
        Timeline timeline;
        timeline.id = "T";
        timeline.tracks = {makeTrack("v1", {makeClip("v", 0, 100)}),
                           makeTrack("a1", {makeClip("a", 0, 100, MediaKind::audio)}, MediaKind::audio)};
        session.assignTimelines({timeline});
        session.assignActiveTimelineId("T");
    }
    void openMedia(const std::string& id, MediaKind kind) {
        LibraryAsset asset;
        asset.id = id;
        asset.type = kind;
        session.openMediaPreviewTab(asset, 0);
    }
    SessionFixture fixture;
    EditorSession& session = *fixture.session;
};

TEST_F(StageControlsTest, ToolsFollowTheSelectionAndExcludeEachOther) {
    StageCanvasTools tools(session);
    EXPECT_FALSE(tools.transformButton()->isEnabled());
    EXPECT_FALSE(tools.cropButton()->isEnabled());
    session.selectedClipIds.set({"a"});
    EXPECT_FALSE(tools.transformButton()->isEnabled());  // sound has no frame to move
    session.selectedClipIds.set({"v"});
    ASSERT_TRUE(tools.transformButton()->isEnabled());
    ASSERT_TRUE(tools.cropButton()->isEnabled());

    tools.transformButton()->click();
    EXPECT_TRUE(session.transformEditingActive());
    tools.cropButton()->click();
    EXPECT_TRUE(session.cropEditingActive());
    EXPECT_FALSE(session.transformEditingActive());
    tools.cropButton()->click();  // off again: the other stays as it was
    EXPECT_FALSE(session.cropEditingActive());
    EXPECT_FALSE(session.transformEditingActive());

    openMedia("I", MediaKind::image);
    EXPECT_TRUE(tools.isHidden());  // a media tab leaves no room for the tools
}

TEST_F(StageControlsTest, FrameCaptureOnlyForTheSequenceOrAVideo) {
    StageViewControls controls(session);
    EXPECT_FALSE(controls.captureButton()->isHidden());
    openMedia("A", MediaKind::audio);
    EXPECT_TRUE(controls.captureButton()->isHidden());
    openMedia("V", MediaKind::video);
    EXPECT_FALSE(controls.captureButton()->isHidden());
    EXPECT_EQ(controls.captureButton()->toolTip(), "Save Frame to Media");
}

TEST_F(StageControlsTest, ZoomTextsAndStepsThatRecentre) {
    const struct { double zoom; const char* text; } cases[] = {{0.995, "Fit"}, {1.234, "123%"}, {8, "800%"}, {0.25, "25%"}};
    for (const auto& c : cases) EXPECT_EQ(stageZoomText(c.zoom), c.text);

    PreviewZoomMenu menu(session);
    session.setCanvasZoom(2);
    session.canvasOffset.set(CanvasOffset{40, -12});
    EXPECT_TRUE(menu.button()->text().contains("200%"));
    EXPECT_TRUE(menu.button()->menu()->actions()[6]->isChecked());
    menu.button()->menu()->actions()[3]->trigger();  // Fit
    EXPECT_EQ(session.canvasZoom(), 1);
    EXPECT_EQ(session.canvasOffset(), CanvasOffset{});
    EXPECT_TRUE(menu.button()->text().contains("Fit"));
    session.setCanvasZoom(1.234);
    for (QAction* action : menu.button()->menu()->actions()) EXPECT_FALSE(action->isChecked());
}

}  // namespace
}  // namespace klavora::editor
