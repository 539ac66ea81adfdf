// The text palette over a real session: its sections, a click adding a title at the playhead as
// one named step, thumbnails drawn by the title rasteriser with their key and cache, and skimming.
#include "KlavoraEditor/ui/textpalette/TextPalette.h"
#include "KlavoraEditor/ui/textpalette/TitlePreviewImages.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using testing::SessionFixture;
using testing::makeClip;
using testing::makeTrack;

class TextPaletteTest : public ::testing::Test {
protected:
    void SetUp() override {
        documenttest::ensureApplication();
        Timeline timeline;
        timeline.id = "T";
        timeline.fps = 30;
        timeline.width = 1920;
        timeline.height = 1080;
        timeline.tracks = {makeTrack("v1", {makeClip("a", 0, 300)})};
        session.assignTimelines({timeline});
        session.assignActiveTimelineId("T");
    }
    static void click(QWidget* w) {
        const QPointF at(20, 20);
        QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
        QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
    SessionFixture fixture;
    EditorSession& session = *fixture.session;
};

TEST_F(TextPaletteTest, SectionsHoldThePresetsInCatalogueOrder) {
    TextPalette palette(session);
    EXPECT_EQ(palette.buttons("Titles").size(), 9u);
    EXPECT_EQ(palette.buttons("Styles").size(), 2u);
    ASSERT_EQ(palette.buttons("Animated").size(), 4u);
    EXPECT_EQ(palette.buttons("Animated")[3]->preset().id, "type-on");
    EXPECT_EQ(palette.buttons("Titles")[0]->toolTip(),
              "Click to add Basic at the playhead, or drag it onto the timeline");
}

TEST_F(TextPaletteTest, AClickAddsTheTitleAtThePlayheadAsOneNamedStep) {
    TextPalette palette(session);
    session.setCurrentFrame(30);
    click(palette.buttons("Titles")[4]);  // Lower Third
    ASSERT_EQ(session.activeTimeline().tracks.size(), 2u);
    const Clip& title = session.activeTimeline().tracks[0].clips.at(0);
    EXPECT_EQ(title.startFrame, 30);
    EXPECT_EQ(title.textContent, "Name\nDescription");
    EXPECT_EQ(fixture.undo->undoActionName(), "Add Lower Third");
}

TEST_F(TextPaletteTest, ThumbnailsAreRenderedKeyedAndTooSmallOnesAreNot) {
    const TitlePreset& basic = *titlePresetWithID("basic");
    EXPECT_EQ(titlePreviewKey(basic, TextMotion::Preset::none, 0, 160, 90, 2), "basic|none|0|160x90|2.0");
    const QImage picture = titlePreviewFrame(session, basic, std::nullopt, 160, 90, 2);
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.size(), QSize(320, 180));
    // White words on a clear picture: something opaque near the middle, clear in the corner.
    int opaque = 0;
    for (int x = 60; x < 260; ++x) opaque += qAlpha(picture.pixel(x, 90)) > 200;
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(qAlpha(picture.pixel(1, 1)), 0);
    EXPECT_TRUE(titlePreviewFrame(session, basic, 3, 0, 90, 0).isNull());
    // A display scale of 0 renders at scale 1.
    EXPECT_EQ(titlePreviewFrame(session, basic, std::nullopt, 64, 36, 0).size(), QSize(64, 36));
}

TEST_F(TextPaletteTest, SkimmingPicksFramesAcrossTheThumbnail) {
    EXPECT_EQ(TitlePresetButton::skimFrameAt(0, 112, 90), 0);
    EXPECT_EQ(TitlePresetButton::skimFrameAt(111.9, 112, 90), 89);
    EXPECT_EQ(TitlePresetButton::skimFrameAt(200, 112, 90), 89);
    EXPECT_EQ(TitlePresetButton::skimFrameAt(-3, 112, 90), 0);
    EXPECT_EQ(titleSkim(*titlePresetWithID("credits")).frameCount, 90);
    EXPECT_FALSE(titleSkim(*titlePresetWithID("basic")).skims);
    EXPECT_TRUE(titleSkim(*titlePresetWithID("type-on")).skims);
}

}  // namespace
}  // namespace klavora::editor
