#include "KlavoraEditor/ui/timeline/surface/TimelineRuler.h"
#include "KlavoraEditor/ui/timeline/surface/TimelineSurfaceRenderer.h"
#include "KlavoraEditor/ui/timeline/surface/tests/TimelineViewTestSupport.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <limits>

using namespace klavora::editor;

TEST(TimelineRuler, SpacingFollowsRateAndZoom) {
    struct Case {
        int64_t fps;
        double pixelsPerFrame;
        int64_t major;
        std::optional<int64_t> minor;
    };
    const std::vector<Case> cases = {
        {30, 10, 30, 6},        // 104 points are 0.35 s: one second, minor ticks 60 points apart
        {25, 0.05, 3000, 600},  // 83.2 s: two minutes, minor ticks 30 points apart
        {30, 80, 30, 6},
        {24, 1, 120, 24},       // 4.3 s: five seconds
        {30, 0.5, 300, 60},
    };
    for (const Case& c : cases) {
        const auto spacing = rulerSpacing(c.fps, c.pixelsPerFrame);
        ASSERT_TRUE(spacing) << c.fps << " " << c.pixelsPerFrame;
        EXPECT_EQ(spacing->majorFrames, c.major) << c.fps << " " << c.pixelsPerFrame;
        EXPECT_EQ(spacing->minorFrames, c.minor) << c.fps << " " << c.pixelsPerFrame;
    }
    for (auto [fps, zoom] : std::vector<std::pair<int64_t, double>>{
             {0, 3}, {-1, 3}, {30, 0}, {30, -2}, {30, std::numeric_limits<double>::quiet_NaN()}})
        EXPECT_FALSE(rulerSpacing(fps, zoom)) << fps << " " << zoom;
    EXPECT_DOUBLE_EQ(niceRulerStep(83.2), 120);
    EXPECT_DOUBLE_EQ(niceRulerStep(7200), 7200);
    EXPECT_DOUBLE_EQ(niceRulerStep(11), 20);
}

TEST(TimelineRuler, TimecodeLabels) {
    EXPECT_EQ(rulerTimecode(1801, 30), "00:01:00:01");
    EXPECT_EQ(rulerTimecode(1'080'000, 25), "12:00:00:00");
    EXPECT_EQ(rulerTimecode(0, 30), "00:00:00:00");
    EXPECT_EQ(rulerTimecode(360'000'000, 25), "4000:00:00:00");
}

TEST(TimelineRuler, LabelPastTheRightEdgeIsLeftOutButItsTickIsDrawn) {
    timelineviewtest::app();
    // At 30 fps and 10 points per frame the major ticks are 300 points apart: the second one at
    // x 300 has no room for its label in a 320-point ruler.
    QImage image(320, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        drawTimelineRuler(30, painter, QRectF(0, 0, 320, 24), 10, 0);
    }
    auto inkIn = [&](int left, int right, int top, int bottom) {
        for (int x = left; x < right; ++x)
            for (int y = top; y < bottom; ++y)
                if (image.pixelColor(x, y) != QColor(Qt::white)) return true;
        return false;
    };
    EXPECT_TRUE(inkIn(299, 301, 16, 23));   // the tick at frame 30
    EXPECT_FALSE(inkIn(303, 320, 0, 14));   // no label after it
    EXPECT_TRUE(inkIn(4, 80, 0, 14));       // the label of frame 0
    EXPECT_TRUE(inkIn(59, 61, 19, 23));     // a minor tick at frame 6
}

TEST(TimelineSurfaceRenderer, VisibleClipRangeTakesOneClipMoreOnEachSide) {
    using timelineviewtest::makeClip;
    std::vector<Clip> clips;
    for (int i = 0; i < 10; ++i) clips.push_back(makeClip("c" + std::to_string(i), i * 100, 100));
    struct Case {
        QRectF visible;
        double pixelsPerFrame;
        std::pair<std::size_t, std::size_t> range;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<Case> cases = {
        {{12 + 250, 0, 300, 100}, 1, {2, 7}},   // frames 250-550: starts 300, 400, 500 inside
        {{0, 0, 100, 100}, 1, {0, 2}},
        {{12 + 5000, 0, 100, 100}, 1, {9, 10}}, // past every clip: only the last one
        {{12, 0, 0, 100}, 1, {0, 0}},           // nothing visible
        {{12, 0, 100, 100}, 0, {0, 10}},        // unusable zoom: every clip
        {{12, 0, 100, 100}, nan, {0, 10}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimelineSurfaceRenderer::visibleClipRange(clips, c.visible, c.pixelsPerFrame, 12), c.range)
            << c.visible.x() << " " << c.pixelsPerFrame;
    EXPECT_EQ(TimelineSurfaceRenderer::visibleClipRange({}, QRectF(0, 0, 100, 100), 1, 12),
              (std::pair<std::size_t, std::size_t>{0, 0}));
}
