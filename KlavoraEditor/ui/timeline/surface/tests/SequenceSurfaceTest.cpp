#include "KlavoraEditor/ui/timeline/surface/SequencePlayhead.h"
#include "KlavoraEditor/ui/timeline/surface/SequenceSurface.h"
#include "KlavoraEditor/ui/timeline/surface/SnapGuideLayer.h"
#include "KlavoraEditor/ui/timeline/surface/TimelineSkimmerOverlay.h"
#include "KlavoraEditor/ui/timeline/surface/TimelineViewportCanvas.h"
#include "KlavoraEditor/ui/modelviews/EditorPalette.h"
#include "KlavoraEditor/ui/timeline/surface/tests/TimelineViewTestSupport.h"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include <limits>

using namespace klavora::editor;
using namespace klavora::editor::timelineviewtest;

namespace {

Timeline longTimeline(int64_t end) {
    return makeTimeline("T1", {makeTrack("V1", MediaKind::video, {makeClip("v1", 0, end)}),
                               makeTrack("A1", MediaKind::audio, {makeClip("a1", 0, 30, MediaKind::audio)})});
}

// A surface in a scroll area without scroll bars, so the visible area is the area's size.
struct ScrolledSurface {
    SessionFixture fixture;
    QScrollArea area;
    SequenceSurface* surface;
    explicit ScrolledSurface(Timeline timeline, QSize size = {1000, 300}) : fixture(std::move(timeline)) {
        area.setFrameShape(QFrame::NoFrame);
        area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        surface = new SequenceSurface(*fixture.session);
        area.setWidget(surface);
        area.resize(size);
        area.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&area));
        surface->updateContentSize();
        // The first visible width is written back on a later turn.
        EXPECT_TRUE(QTest::qWaitFor([&] { return session().timelineVisibleWidth() == size.width(); }, 5000));
        QCoreApplication::processEvents();
    }
    EditorSession& session() { return *fixture.session; }
    int left() const { return area.horizontalScrollBar()->value(); }
    void zoomTo(double zoom) {
        session().zoomScale.set(zoom);
        surface->updateContentSize();
    }
};

}  // namespace

TEST(SequenceSurface, ContentSizeFollowsZoomTimelineLengthAndLanes) {
    ScrolledSurface view(longTimeline(300), {1000, 150});
    view.zoomTo(1.0);
    EXPECT_EQ(view.surface->width(), 1000);  // the larger of 1000 and 500 + 312
    view.zoomTo(2.0);
    EXPECT_EQ(view.surface->width(), 1112);
    // Lanes V1 (60) and A1 (46): the last lane ends at 52 + 60 + 6 + 46, then 28 points more.
    EXPECT_EQ(view.surface->height(), 192);
    EXPECT_EQ(view.surface->lastAppliedZoomScale(), std::optional<double>(2.0));

    ScrolledSurface bare(makeTimeline("T1", {}), {600, 150});
    EXPECT_EQ(bare.surface->height(), 150);
}

TEST(SequenceSurface, ZoomMadeElsewhereKeepsThePlayheadWhereItWas) {
    ScrolledSurface view(longTimeline(1000), {400, 200});
    view.zoomTo(2.0);
    view.session().setCurrentFrame(100);
    view.area.horizontalScrollBar()->setValue(152);  // the playhead (x 212) 60 points from the left
    view.zoomTo(4.0);
    EXPECT_EQ(view.left(), 352);  // 412 - 60
    // A playhead out of sight is put in the middle instead.
    view.area.horizontalScrollBar()->setValue(1000);
    view.zoomTo(2.0);
    EXPECT_EQ(view.left(), 12);  // 212 - 200
}

TEST(SequenceSurface, AutoscrollNearTheVisibleEdges) {
    ScrolledSurface view(longTimeline(1000), {400, 200});
    view.zoomTo(2.0);
    struct Case {
        int start;
        double pointerX;  // surface x
        bool scrolls;
        int left;
    };
    const std::vector<Case> cases = {
        {500, 510, true, 474},  // (38 / 48) * 29 + 3 points to the left
        {500, 480, true, 468},  // left of the visible edge: the full 32 points
        {500, 895, true, 529},
        {500, 700, false, 500}, // the middle: nothing
        {10, 12, true, 0},      // clamped at the start
        {0, 2, false, 0},
    };
    for (const Case& c : cases) {
        view.area.horizontalScrollBar()->setValue(c.start);
        const QPointF windowPoint = view.surface->mapTo(view.surface->window(), QPointF(c.pointerX, 50));
        EXPECT_EQ(view.surface->autoscrollForDrag(windowPoint), c.scrolls) << c.start << " " << c.pointerX;
        EXPECT_EQ(view.left(), c.left) << c.start << " " << c.pointerX;
    }
}

TEST(SequenceSurface, FirstVisibleWidthChoosesTheZoom) {
    ScrolledSurface empty(makeTimeline("T1", {makeTrack("V1", MediaKind::video, {})}), {800, 200});
    EXPECT_EQ(empty.session().zoomScale(), 3.0);
    EXPECT_EQ(empty.session().timelineScrollRestoreX(), std::optional<double>(0.0));

    ScrolledSurface filled(longTimeline(300), {800, 200});
    EXPECT_DOUBLE_EQ(filled.session().zoomScale(), filled.session().fitZoomScale());
}

TEST(SequenceSurface, PlayheadAndSkimmerSitOnThePixelGrid) {
    EXPECT_DOUBLE_EQ(alignedStemX(312, 2), 311.5);
    EXPECT_DOUBLE_EQ(alignedStemX(312, 1), 312);
    EXPECT_DOUBLE_EQ(alignedStemX(312, std::numeric_limits<double>::quiet_NaN()), 312);
    EXPECT_DOUBLE_EQ(alignedStemX(312, -1), 312);

    // A surface that was never shown has no window: it is drawn for a scale of 2.
    SessionFixture fixture;
    SequenceSurface surface(*fixture.session);
    surface.resize(800, 200);
    EXPECT_EQ(overlayScaleFactor(&surface), 2.0);
    fixture.session->zoomScale.set(3.0);
    fixture.session->setCurrentFrame(100);
    surface.refreshPlayhead();
    EXPECT_EQ(surface.playheadOverlay().stemFrame(), QRectF(311.5, 0, 1, 200));
    EXPECT_EQ(surface.playheadOverlay().gripFrame(), QRectF(307.5, 17, 9, 7));

    surface.setSkimmerFrame(10);
    EXPECT_EQ(surface.skimmerOverlay().stemFrame(), QRectF(41.5, 0, 1, 200));
    EXPECT_EQ(surface.skimmerOverlay().haloFrame(), QRectF(40.5, 0, 3, 200));
    EXPECT_TRUE(surface.skimmerOverlay().isShown());
    surface.setSkimmerFrame(std::nullopt);
    EXPECT_FALSE(surface.skimmerOverlay().isShown());
}

TEST(SequenceSurface, OverlaysFollowTheSessionWithoutRepaintingTheSurface) {
    ScrolledSurface view(longTimeline(300), {800, 200});
    view.zoomTo(2.0);
    PaintRecorder canvas(&view.surface->canvas());
    QCoreApplication::processEvents();
    canvas.painted = {};

    view.session().setCurrentFrame(50);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.surface->playheadOverlay().stemFrame().x() == 112; }, 5000));
    view.surface->setSkimmerFrame(120);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !canvas.painted.isEmpty(); }, 5000));
    QCoreApplication::processEvents();
    // Only thin strips under the moved indicators were repainted.
    for (const QRect& strip : canvas.painted) EXPECT_LE(strip.width(), 12);

    // Playback hides the skimmer until the pointer sets a frame again.
    EXPECT_TRUE(view.surface->skimmerOverlay().isShown());
    view.session().isPlaying.set(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.surface->skimmerOverlay().isShown(); }, 5000));
    EXPECT_FALSE(view.surface->skimmerFrame());
}

TEST(SequenceSurface, HoverRepaintsOnlyTheCardsConcerned) {
    ScrolledSurface view(longTimeline(300), {800, 200});
    view.zoomTo(2.0);
    PaintRecorder canvas(&view.surface->canvas());
    QCoreApplication::processEvents();

    canvas.painted = {};
    view.surface->setHoveredClip("a1");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !canvas.painted.isEmpty(); }, 5000));
    const QRectF card = view.surface->geometry().clipRect(*view.session().clip("a1"), 1).adjusted(-6.5, -6.5, 6.5, 6.5);
    EXPECT_EQ(canvas.painted.boundingRect(), card.toAlignedRect().intersected(view.surface->canvas().rect()));

    view.surface->setHoveredTrimEnd(SequenceCardAnatomy::End::tail);
    EXPECT_EQ(view.surface->hoveredTrimEnd(), SequenceCardAnatomy::End::tail);
    view.surface->setHoveredClip("a1");  // the same clip: nothing changes
    EXPECT_EQ(view.surface->hoveredTrimEnd(), SequenceCardAnatomy::End::tail);

    canvas.painted = {};
    view.surface->setHoveredClip("not-on-the-timeline");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !canvas.painted.isEmpty(); }, 5000));
    EXPECT_EQ(canvas.painted.boundingRect(), view.surface->canvas().rect());
    EXPECT_FALSE(view.surface->hoveredTrimEnd());
}

TEST(SequenceSurface, SnapGuideShowsTheSnappedFrame) {
    ScrolledSurface view(longTimeline(300), {800, 200});
    view.zoomTo(2.0);
    view.surface->showSnapGuide(40);
    EXPECT_TRUE(view.surface->snapOverlay().isShown());
    EXPECT_EQ(view.surface->snapOverlay().localX(), std::optional<double>(92));
    EXPECT_NEAR(view.surface->snapOverlay().stemBounds().center().x(), 92, 0.01);
    view.surface->showSnapGuide(std::nullopt);
    EXPECT_FALSE(view.surface->snapOverlay().isShown());
    view.surface->snapOverlay().setExternalX(50);  // a drop from outside
    EXPECT_TRUE(view.surface->snapOverlay().isShown());
}

TEST(SequenceSurface, DrawsRulerRangeDividerAndMarkers) {
    Timeline timeline = longTimeline(300);
    timeline.markers.push_back(SequenceCue{"m1", 100, "Cue"});
    ScrolledSurface view(std::move(timeline), {800, 200});
    EditorAppearance::setCurrent(Appearance::Light);
    view.zoomTo(2.0);
    view.session().setSelectedTimelineRange(SequenceRangeSelection{150, 250});
    view.surface->redrawAll();
    QCoreApplication::processEvents();
    // The surface is drawn over the backdrop the pane paints.
    QImage image(view.area.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(EditorPalette::timelineBackdrop());
    view.area.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    const TimelineMath math = view.surface->geometry();

    // The marker's tip sits on the bottom of the ruler band at frame 100.
    EXPECT_EQ(image.pixelColor(static_cast<int>(math.xForFrame(100)), 21), EditorPalette::contrastInk());
    // The range's bracket in the ruler band at its left end, below the labels.
    EXPECT_NE(image.pixelColor(static_cast<int>(math.xForFrame(150)), 20), image.pixelColor(340, 20));
    // Inside the range the lanes are tinted, also below the last lane.
    EXPECT_NE(image.pixelColor(static_cast<int>(math.xForFrame(200)), 190), image.pixelColor(700, 190));
    // The line between video and audio lanes, in the gap between them.
    const int line = static_cast<int>(math.laneTop(1) - 3.5);
    const QColor gap = image.pixelColor(700, line - 2);
    EXPECT_TRUE(image.pixelColor(700, line) != gap || image.pixelColor(700, line + 1) != gap);
    // A card is drawn where the clip is.
    const QRectF card = math.clipRect(*view.session().clip("a1"), 1);
    EXPECT_NE(image.pixelColor(card.center().toPoint()), image.pixelColor(700, static_cast<int>(card.center().y())));
    EditorAppearance::setCurrent(Appearance::Dark);
}
