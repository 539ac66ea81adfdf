#include "KlavoraEditor/ui/timeline/pane/SequencePane.h"
#include "KlavoraEditor/ui/timeline/pane/SequenceTrackHeaders.h"
#include "KlavoraEditor/ui/timeline/surface/SequenceSurface.h"
#include "KlavoraEditor/ui/timeline/surface/tests/TimelineViewTestSupport.h"

#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace klavora::editor;
using namespace klavora::editor::timelineviewtest;

namespace {

Timeline timelineOf(int64_t end, int videoTracks = 1) {
    std::vector<Track> tracks;
    for (int i = 0; i < videoTracks; ++i)
        tracks.push_back(makeTrack("V" + std::to_string(i), MediaKind::video, {makeClip("v" + std::to_string(i), 0, end)}));
    tracks.push_back(makeTrack("A1", MediaKind::audio, {makeClip("a1", 0, 30, MediaKind::audio)}));
    return makeTimeline("T1", std::move(tracks));
}

struct ShownPane {
    SessionFixture fixture;
    SequencePane* pane;
    QWidget window;
    explicit ShownPane(Timeline timeline, QSize size = {900, 400}, bool trackControls = true)
        : fixture(std::move(timeline)) {
        session().setTrackControlsVisible(trackControls);
        pane = new SequencePane(session(), &window);
        window.resize(size);
        pane->resize(size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(QTest::qWaitFor([&] { return session().timelineVisibleWidth() > 0; }, 5000));
        settle();
    }
    EditorSession& session() { return *fixture.session; }
    QScrollBar* horizontal() { return pane->scrollArea()->horizontalScrollBar(); }
    void settle() {
        QCoreApplication::processEvents();
        pane->updateFromSession();
    }
};

}  // namespace

TEST(SequencePane, HeaderColumnFollowsTrackControlsAndSyncLocks) {
    ShownPane view(timelineOf(300), {900, 400}, false);
    EXPECT_TRUE(view.pane->headers()->isHidden());
    EXPECT_TRUE(view.pane->divider()->isHidden());
    EXPECT_EQ(view.pane->scrollArea()->geometry(), QRect(0, 0, 900, 400));

    view.session().setTrackControlsVisible(true);
    view.settle();
    EXPECT_FALSE(view.pane->headers()->isHidden());
    EXPECT_EQ(view.pane->headers()->width(), 84);
    EXPECT_EQ(view.pane->scrollArea()->geometry(), QRect(84, 0, 816, 400));
    EXPECT_EQ(view.pane->divider()->geometry(), QRect(83, 0, 1, 400));

    view.session().toggleTrackSyncLock(0);  // unlocked tracks need the room for their symbol
    view.settle();
    EXPECT_EQ(view.pane->headers()->width(), 100);
    EXPECT_EQ(view.pane->scrollArea()->geometry(), QRect(100, 0, 800, 400));
    view.session().toggleTrackSyncLock(0);
    view.settle();
    EXPECT_EQ(view.pane->headers()->width(), 84);

    view.window.resize(1000, 300);
    view.pane->resize(1000, 300);
    EXPECT_EQ(view.pane->scrollArea()->geometry().right(), view.pane->rect().right());
}

TEST(SequencePane, SurfaceIsRedrawnOnlyWhenTheRenderKeyChanges) {
    ShownPane view(timelineOf(300));
    auto asset = std::make_shared<LibraryAsset>();
    asset->id = "gen";
    asset->generationStatus = LibraryAsset::GenerationStage::generating;
    view.session().setMediaAssets({asset});
    view.settle();

    struct Step {
        const char* what;
        std::function<void()> change;
        bool redraws;
    };
    const std::vector<Step> steps = {
        {"nothing", [] {}, false},
        {"selection", [&] { view.session().selectedClipIds.set({"v0"}); }, true},
        {"zoom", [&] { view.session().zoomScale.set(view.session().zoomScale() * 2); }, true},
        {"range", [&] { view.session().setSelectedTimelineRange(SequenceRangeSelection{10, 20}); }, true},
        {"playhead", [&] { view.session().setCurrentFrame(12); }, false},
        {"generation finished", [&] { asset->generationStatus = LibraryAsset::GenerationStage::none; }, true},
        {"generation failed", [&] { asset->generationStatus = LibraryAsset::GenerationStage::failed; }, false},
        {"timeline edit", [&] { view.session().setTrackHeight(0, 90); }, true},
    };
    for (const Step& step : steps) {
        const int before = view.pane->surfaceRefreshCount();
        step.change();
        view.settle();
        view.pane->updateFromSession();
        EXPECT_EQ(view.pane->surfaceRefreshCount() - before, step.redraws ? 1 : 0) << step.what;
    }
}

TEST(SequencePane, RestoresAStoredScrollPositionOnce) {
    ShownPane view(timelineOf(3000));
    view.session().zoomScale.set(2.0);
    view.settle();
    view.session().timelineScrollRestoreX.set(-40.0);
    view.pane->updateFromSession();
    EXPECT_EQ(view.horizontal()->value(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.session().timelineScrollRestoreX(); }, 5000));

    view.session().timelineScrollRestoreX.set(250.0);
    view.pane->updateFromSession();
    EXPECT_EQ(view.horizontal()->value(), 250);
    EXPECT_EQ(view.session().timelineScrollOffsetX, 250);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !view.session().timelineScrollRestoreX(); }, 5000));
    view.horizontal()->setValue(100);
    view.pane->updateFromSession();
    EXPECT_EQ(view.horizontal()->value(), 100);  // not applied again
}

TEST(SequencePane, FollowsThePlayheadDuringPlayback) {
    ShownPane view(timelineOf(5000), {800, 400}, false);
    view.session().zoomScale.set(1.0);
    view.settle();
    ASSERT_EQ(view.pane->scrollArea()->viewport()->width(), 800);
    view.horizontal()->setValue(0);
    view.session().isPlaying.set(true);
    struct Case {
        int start;
        int64_t frame;  // x = 12 + frame at zoom 1
        int left;
    };
    const std::vector<Case> cases = {{0, 688, 0}, {0, 728, 0}, {0, 729, 541}, {1000, 100, 0}, {1000, 1800, 1612}};
    for (const Case& c : cases) {
        view.horizontal()->setValue(c.start);
        view.session().setCurrentFrame(c.frame);
        view.pane->updateFromSession();
        EXPECT_EQ(view.horizontal()->value(), c.left) << c.start << " " << c.frame;
    }
    view.session().isPlaying.set(false);
    view.horizontal()->setValue(0);
    view.session().setCurrentFrame(2000);
    view.pane->updateFromSession();
    EXPECT_EQ(view.horizontal()->value(), 0);
}

TEST(SequencePane, HeaderRowsScrollWithTheLanes) {
    ShownPane view(timelineOf(300, 5), {900, 160});
    ASSERT_GT(view.pane->scrollArea()->verticalScrollBar()->maximum(), 30);
    view.pane->scrollArea()->verticalScrollBar()->setValue(30);
    EXPECT_EQ(view.pane->headers()->scrollOffsetY(), 30);
    // The row of track 1 is drawn where its lane is: both 30 points higher on screen.
    const auto rows = view.pane->headers()->rowMetrics();
    const TimelineMath lanes = view.pane->surface()->geometry();
    EXPECT_EQ(rows[1].row.top(), lanes.laneTop(1));
    EXPECT_EQ(view.pane->surface()->mapTo(view.pane, QPoint(0, static_cast<int>(lanes.laneTop(1)))).y(),
              view.pane->headers()->mapTo(view.pane, QPoint(0, static_cast<int>(rows[1].row.top() - 30))).y());
}
