// The drag feedback over the clips: lane bands of pending lanes, the move badge's text and place,
// the insertion marker with its pill, hatched gaps, ghost cards of dropped media, library targets,
// the marquee, the new-track line and the blade preview, painted into images.
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/engine/session/UserDefaults.h"
#include "KlavoraEditor/ui/timeline/cards/CardInk.h"
#include "KlavoraEditor/ui/timeline/cards/TimelineDragPreviewPainter.h"
#include "KlavoraEditor/ui/timeline/cards/tests/CardsTestSupport.h"
#include "KlavoraEditor/ui/timeline/cards/tests/SurfaceDoubles.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <memory>

namespace klavora::editor {
namespace {

using namespace cardtest;

const QColor kAccent(168, 124, 185);  // dark appearance

TimelineMath lanes(std::vector<double> heights) {
    return TimelineMath::fromHeights(2, std::move(heights), QRectF(0, 0, 800, 300), 12);
}

TEST(TimelineDragPreviewPainter, LaneBandsAndBadgeText) {
    using P = TimelineDragPreviewPainter;
    using T = LaneDropTarget;
    const TimelineMath two = lanes({60, 40});
    EXPECT_EQ(P::ghostLaneRect(two, T::existingTrack(1), 10, 5), QRectF(32, 119, 10, 38));
    EXPECT_EQ(P::ghostLaneRect(two, T::existingTrack(7), 10, 5), QRectF(32, 25, 10, 48));
    EXPECT_EQ(P::ghostLaneRect(two, T::newTrackAt(0), 0, 5), QRectF(12, 3, 10, 48));
    EXPECT_EQ(P::ghostLaneRect(two, T::newTrackAt(2), 0, 5), QRectF(12, 159, 10, 48));
    EXPECT_EQ(P::ghostLaneRect(lanes({}), T::newTrackAt(0), 0, 5), QRectF(12, 53, 10, 48));
    EXPECT_EQ(P::newTrackBoundaryY(two, 0), 52);
    EXPECT_EQ(P::newTrackBoundaryY(two, 1), 118);

    EXPECT_EQ(P::moveBadgeText(37, 12, 25), QString("00:00:01:12  +12f"));
    EXPECT_EQ(P::moveBadgeText(0, -30, 25), QString("00:00:00:00  -30f"));
    EXPECT_EQ(P::moveBadgeText(90, 4, 0), QString("00:00:00:00  +4f"));
}

class PreviewPainting : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        EditorAppearance::setCurrent(Appearance::Dark);
        session.zoomScale.set(2);
        Timeline timeline;
        timeline.id = "T";
        Track video;
        video.id = "v1";
        Clip clip = makeClip("c", 100, 50);
        video.clips = {clip};
        timeline.tracks = {video};
        session.assignTimelines({timeline});
        session.assignActiveTimelineId("T");
    }

    void paint(const std::function<void(const TimelineRenderScene&)>& steps, QPointF scroll = {0, 0},
               double visibleWidth = 800) {
        image = canvas(800, 300);
        QPainter painter(&image);
        TimelineRenderScene scene{surface, session, input, surface.geometry(), QRectF(0, 0, 800, 300), scroll,
                                  visibleWidth, drop ? &*drop : nullptr, preview, painter};
        steps(scene);
    }
    QColor pixel(double x, double y) const { return image.pixelColor(static_cast<int>(x), static_cast<int>(y)); }
    bool tinted(double x, double y) const { return pixel(x, y) != QColor(Qt::white); }

    EditorSession session{false, std::make_shared<MemoryUserDefaults>()};
    SurfaceDouble surface{session, QRectF(0, 0, 800, 300)};
    InputDouble input;
    std::optional<TimelineDropPresentation> drop;
    std::optional<InsertRipplePreview> preview;
    TimelineDragPreviewPainter painter;
    QImage image;
};

TEST_F(PreviewPainting, InsertMarkerPillAndGaps) {
    drop = TimelineDropPresentation{};
    drop->trackTarget = LaneDropTarget::existingTrack(0);
    drop->frame = 50;
    drop->isFinderImport = true;  // no assets yet: the marker alone
    preview = InsertRipplePreview{};
    preview->gapRangesByTrackIndex = {{0, FrameRange{200, 230}}, {5, FrameRange{0, 100}}, {-1, FrameRange{0, 100}}};
    preview->newTrackGapRangesByTarget = {{LaneDropTarget::newTrackAt(0), FrameRange{300, 320}},
                                          {LaneDropTarget::existingTrack(0), FrameRange{0, 30}}};
    paint([&](const TimelineRenderScene& scene) { painter.paintAfterClips(scene, std::nullopt); });

    EXPECT_EQ(pixel(112, 200), kAccent);  // the 2-point line at x 112 from the ruler down
    EXPECT_EQ(pixel(112, 20), QColor(Qt::white));
    EXPECT_TRUE(tinted(105, 26));  // the left arrowhead
    EXPECT_FALSE(tinted(112 + 40, 40));  // no "Insert" pill without a ripple insert of assets

    // Gap boxes: lane 0 from x 412 to 472; nothing for lanes outside the timeline or existing targets.
    EXPECT_TRUE(tinted(440, 80));
    EXPECT_FALSE(tinted(440, 200));
    EXPECT_FALSE(tinted(40, 80));
    EXPECT_FALSE(tinted(20, 150));
    // The new lane's gap over the ruler area: from y 3 to 51.
    EXPECT_TRUE(tinted(630, 10));
}

TEST_F(PreviewPainting, MoveBadgeFollowsTheFrameInsideTheVisibleWidth) {
    SequencerDrag::CarryDrag move;
    move.lead = {"c", "v1", 0, 100};
    move.deltaFrames = 12;
    input.drag = SequencerDrag{move};
    paint([&](const TimelineRenderScene& scene) { painter.paintMoveDeltaBadge(scene); });
    EXPECT_TRUE(tinted(12 + 2 * 112 + 10, 38));  // pill at the target frame, below the ruler band
    EXPECT_FALSE(tinted(100, 38));

    // Scrolled so the frame lies left of the view: the pill waits at the left margin.
    paint([&](const TimelineRenderScene& scene) { painter.paintMoveDeltaBadge(scene); }, QPointF(400, 0), 300);
    EXPECT_TRUE(tinted(410, 38));
    EXPECT_FALSE(tinted(12 + 2 * 112 + 10, 38));

    move.deltaFrames = 0;
    input.drag = SequencerDrag{move};
    paint([&](const TimelineRenderScene& scene) { painter.paintMoveDeltaBadge(scene); });
    EXPECT_FALSE(tinted(12 + 2 * 100 + 10, 38));
}

TEST_F(PreviewPainting, GhostCardsOfDroppedMediaAtHalfStrength) {
    auto asset = std::make_shared<LibraryAsset>();
    asset->id = "A";
    asset->type = MediaKind::video;
    asset->durationSeconds = 2;  // 60 frames at 30 fps
    asset->name = "clip";
    session.setMediaAssets({asset});
    drop = TimelineDropPresentation{};
    drop->assets = std::vector<std::shared_ptr<LibraryAsset>>{asset};
    drop->trackTarget = LaneDropTarget::existingTrack(0);
    drop->frame = 200;
    drop->isRippleInsert = true;
    paint([&](const TimelineRenderScene& scene) { painter.paintAfterClips(scene, std::nullopt); });
    const QColor plate = CardInk::of(Appearance::Dark).laneColor(MediaKind::video);
    EXPECT_TRUE(near(pixel(470, 100), overWhite(plate, 0.5), 4)) << describe(pixel(470, 100));
    EXPECT_EQ(pixel(412, 200), kAccent);  // the insertion marker at the drop frame
    EXPECT_TRUE(tinted(430, 38));         // and its "Insert" pill
}

TEST_F(PreviewPainting, LibraryTargetsMarqueeNewTrackLineAndBlade) {
    drop = TimelineDropPresentation{};
    drop->libraryTarget = TimelineLibraryDropTarget{TimelineLibraryDropTarget::EffectTarget{"c", 0}};
    paint([&](const TimelineRenderScene& scene) { painter.paintLibraryDropPreview(*drop, scene); });
    EXPECT_TRUE(near(pixel(213, 80), kAccent, 10)) << describe(pixel(213, 80));  // the 2-point outline
    drop->libraryTarget = TimelineLibraryDropTarget{TimelineLibraryDropTarget::EffectTarget{"c", 3}};
    paint([&](const TimelineRenderScene& scene) { painter.paintLibraryDropPreview(*drop, scene); });
    EXPECT_FALSE(tinted(213, 80));  // the clip is not on that lane any more

    drop->libraryTarget = TimelineLibraryDropTarget{
        TimelineLibraryDropTarget::SolidColorTarget{LaneDropTarget::existingTrack(0), 10}};
    drop->libraryPayload = TimelineLibraryDragPayload{TimelineLibraryDragPayload::SolidColorItem{"#00ff00", {}, "Green"}};
    paint([&](const TimelineRenderScene& scene) { painter.paintLibraryDropPreview(*drop, scene); });
    const QColor green = pixel(100, 80);  // 4 seconds from x 32
    EXPECT_TRUE(near(green, overWhite(QColor(0, 255, 0), 0.4), 4)) << describe(green);
    drop->libraryPayload = TimelineLibraryDragPayload{TimelineLibraryDragPayload::SolidColorItem{"nope", {}, "Bad"}};
    paint([&](const TimelineRenderScene& scene) { painter.paintLibraryDropPreview(*drop, scene); });
    EXPECT_TRUE(near(pixel(100, 80), overWhite(kAccent, 0.4), 4)) << describe(pixel(100, 80));

    SequencerDrag::RubberBandDrag band;
    band.current = QRectF(300, 150, 1, 60);
    input.drag = SequencerDrag{band};
    paint([&](const TimelineRenderScene& scene) { painter.paintMarquee(scene); });
    EXPECT_FALSE(tinted(300, 180));
    band.current = QRectF(300, 150, 40, 60);
    input.drag = SequencerDrag{band};
    paint([&](const TimelineRenderScene& scene) { painter.paintMarquee(scene); });
    EXPECT_TRUE(tinted(320, 180));

    SequencerDrag::CarryDrag move;
    move.lead = {"c", "v1", 0, 100};
    move.dropTarget = LaneDropTarget::newTrackAt(1);
    input.drag = SequencerDrag{move};
    paint([&](const TimelineRenderScene& scene) {
        painter.paintNewTrackLine(scene);
        painter.paintRazorPreview(300, scene);
    });
    EXPECT_EQ(pixel(400, 112), kAccent);  // below the only lane (52 + 60)
    EXPECT_TRUE(tinted(611, 200) || tinted(612, 200));  // the blade line at frame 300
    EXPECT_FALSE(tinted(620, 200));
}

}  // namespace
}  // namespace klavora::editor
