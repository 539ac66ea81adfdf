#include "KlavoraEditor/ui/timeline/pane/SequenceTrackHeaders.h"
#include "KlavoraEditor/ui/timeline/surface/tests/TimelineViewTestSupport.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using namespace klavora::editor;
using namespace klavora::editor::timelineviewtest;

namespace {

// V2, V1, A1, A2 from the top; rows start at 52, 118, 184 and 236.
Timeline fourTracks() {
    return makeTimeline("T1", {makeTrack("V2", MediaKind::video, {}), makeTrack("V1", MediaKind::video, {}),
                               makeTrack("A1", MediaKind::audio, {}), makeTrack("A2", MediaKind::audio, {})});
}

struct Column {
    SessionFixture fixture;
    SequenceTrackHeaders headers;
    int redraws = 0;
    explicit Column(Timeline timeline = fourTracks()) : fixture(std::move(timeline)), headers(*fixture.session) {
        headers.resize(84, 400);
        headers.requestCanvasRedraw = [this] { ++redraws; };
        headers.rebuildHitZones();
    }
    EditorSession& session() { return *fixture.session; }
    const std::vector<Track>& tracks() { return session().activeTimeline().tracks; }
    std::vector<std::string> order() {
        std::vector<std::string> ids;
        for (const Track& track : tracks()) ids.push_back(track.id);
        return ids;
    }
    QPointF zoneCentre(SequenceTrackHeaders::RowControl control, int64_t index) {
        headers.rebuildHitZones();
        for (const auto& zone : headers.hitZones())
            if (zone.control == control && zone.trackIndex == index) return zone.rect.center();
        ADD_FAILURE() << "no zone";
        return {};
    }
    void drag(QPointF from, QPointF to) {
        mouse(&headers, QEvent::MouseButtonPress, from);
        mouse(&headers, QEvent::MouseMove, to);
        mouse(&headers, QEvent::MouseButtonRelease, to);
    }
    std::size_t undoSteps() { return fixture.undo->undoCount(); }
};

}  // namespace

TEST(SequenceTrackHeaders, PreferredWidthDependsOnSyncLocks) {
    Timeline timeline = fourTracks();
    EXPECT_EQ(SequenceTrackHeaders::preferredWidth(timeline), 84);
    EXPECT_EQ(SequenceTrackHeaders::preferredWidth(makeTimeline("T", {})), 84);
    timeline.tracks[2].syncLocked = false;
    EXPECT_EQ(SequenceTrackHeaders::preferredWidth(timeline), 100);
}

TEST(SequenceTrackHeaders, GripDragMovesATrackWithinItsGroup) {
    Column column;
    // A2's grip dragged to the top row: an audio track stays below the visual ones.
    const QPointF grip = column.zoneCentre(SequenceTrackHeaders::RowControl::reorderGrip, 3);
    column.drag(grip, QPointF(grip.x(), 60));
    EXPECT_EQ(column.order(), (std::vector<std::string>{"V2", "V1", "A2", "A1"}));
    EXPECT_EQ(column.fixture.undo->undoActionName(), "Reorder Track");
    EXPECT_EQ(column.redraws, 1);
    column.fixture.undo->undo();
    EXPECT_EQ(column.order(), (std::vector<std::string>{"V2", "V1", "A1", "A2"}));

    // Released over its own row: nothing is recorded.
    const std::size_t steps = column.undoSteps();
    const QPointF own = column.zoneCentre(SequenceTrackHeaders::RowControl::reorderGrip, 1);
    column.drag(own, own + QPointF(0, 5));
    EXPECT_EQ(column.undoSteps(), steps);
    EXPECT_EQ(column.order(), (std::vector<std::string>{"V2", "V1", "A1", "A2"}));
}

TEST(SequenceTrackHeaders, BottomEdgeDragResizesWithOneUndoStep) {
    Column column;
    struct Case {
        double y;  // row top + y
        double height;
    };
    for (const Case& c : std::vector<Case>{{10, 28}, {500, 240}, {75, 75}}) {
        column.session().setTrackHeight(0, 60);
        const std::size_t steps = column.undoSteps();
        column.drag(QPointF(50, 52 + 60), QPointF(50, 52 + c.y));
        EXPECT_EQ(column.tracks()[0].displayHeight, c.height) << c.y;
        EXPECT_EQ(column.undoSteps(), steps + 1) << c.y;
        EXPECT_EQ(column.fixture.undo->undoActionName(), "Resize Track");
        column.fixture.undo->undo();
        EXPECT_EQ(column.tracks()[0].displayHeight, 60) << c.y;
    }
    // Released at the height it began with: nothing recorded.
    const std::size_t steps = column.undoSteps();
    mouse(&column.headers, QEvent::MouseButtonPress, QPointF(50, 112));
    mouse(&column.headers, QEvent::MouseMove, QPointF(50, 140));
    mouse(&column.headers, QEvent::MouseMove, QPointF(50, 112));
    mouse(&column.headers, QEvent::MouseButtonRelease, QPointF(50, 112));
    EXPECT_EQ(column.undoSteps(), steps);
    EXPECT_EQ(column.tracks()[0].displayHeight, 60);
}

TEST(SequenceTrackHeaders, ResizeBandReachesEightPointsPastTheEdge) {
    Column column(makeTimeline("T1", {makeTrack("V1", MediaKind::video, {}), makeTrack("V0", MediaKind::video, {})}));
    column.session().setTrackHeight(0, 50);  // first row: 52 to 102
    EXPECT_EQ(column.headers.resizeTrackIndex(110), std::optional<int64_t>(0));
    EXPECT_EQ(column.headers.resizeTrackIndex(111), std::nullopt);
    column.drag(QPointF(50, 110), QPointF(50, 52 + 80));
    EXPECT_EQ(column.tracks()[0].displayHeight, 80);
    EXPECT_EQ(column.tracks()[1].displayHeight, 60);
}

TEST(SequenceTrackHeaders, TogglesActAtOnce) {
    Column column;
    using Control = SequenceTrackHeaders::RowControl;
    mouse(&column.headers, QEvent::MouseButtonPress, column.zoneCentre(Control::primaryToggle, 2));
    EXPECT_TRUE(column.tracks()[2].muted);
    EXPECT_EQ(column.fixture.undo->undoActionName(), "Mute Track");
    mouse(&column.headers, QEvent::MouseButtonPress, column.zoneCentre(Control::primaryToggle, 0));
    EXPECT_TRUE(column.tracks()[0].hidden);
    EXPECT_EQ(column.fixture.undo->undoActionName(), "Hide Track");
    SequenceTrackHeaders::HitZone zone{Control::primaryToggle, 0, {}};
    EXPECT_EQ(column.headers.hintText(zone), "Include this track in the render");
    zone.trackIndex = 2;
    EXPECT_EQ(column.headers.hintText(zone), "Unmute track");

    // A locked track has no sync-lock zone; an unlocked one has, and a click locks it again.
    column.headers.rebuildHitZones();
    for (const auto& z : column.headers.hitZones()) EXPECT_NE(z.control, Control::syncLock);
    column.session().toggleTrackSyncLock(1);
    mouse(&column.headers, QEvent::MouseButtonPress, column.zoneCentre(Control::syncLock, 1));
    EXPECT_TRUE(column.tracks()[1].syncLocked);
}

TEST(SequenceTrackHeaders, ContextMenuOnARowAndBelowTheRows) {
    Column column;
    auto titles = [](QMenu* menu) {
        std::vector<std::string> names;
        for (QAction* action : menu->actions()) names.push_back(action->isSeparator() ? "-" : action->text().toStdString());
        return names;
    };
    std::unique_ptr<QMenu> below(column.headers.menuAt(QPointF(40, 380)));
    EXPECT_EQ(titles(below.get()), (std::vector<std::string>{"Add Video Track", "Add Audio Track"}));
    below->actions()[1]->trigger();
    EXPECT_EQ(column.tracks().back().type, MediaKind::audio);
    EXPECT_EQ(column.tracks().size(), 5u);
    below->actions()[0]->trigger();
    EXPECT_EQ(column.tracks().front().type, MediaKind::video);
    EXPECT_EQ(column.tracks().size(), 6u);
    EXPECT_EQ(column.redraws, 2);

    std::unique_ptr<QMenu> onRow(column.headers.menuAt(QPointF(40, column.headers.rowMetrics()[3].row.center().y())));
    const auto names = titles(onRow.get());
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names[2], "-");
    EXPECT_EQ(names[3], "Sync Lock");
    EXPECT_TRUE(onRow->actions()[3]->isChecked());
    EXPECT_EQ(names[4], "Delete Track A1");
    const std::string id = column.tracks()[3].id;
    onRow->actions()[4]->trigger();
    for (const Track& track : column.tracks()) EXPECT_NE(track.id, id);
}

TEST(SequenceTrackHeaders, KeyboardFreeActions) {
    Column column;
    using Kind = SequenceTrackHeaders::HeaderActionKind;
    EXPECT_FALSE(column.headers.legalMove("V2", -1));  // top visual track
    EXPECT_FALSE(column.headers.legalMove("V1", +1));  // the audio group follows
    EXPECT_FALSE(column.headers.legalMove("A1", -1));
    EXPECT_EQ(column.headers.legalMove("A1", +1), std::optional<int64_t>(3));

    column.session().setTrackHeight(0, 236);
    EXPECT_TRUE(column.headers.performHeaderAction("V2", 8, Kind::resize));
    EXPECT_EQ(column.tracks()[0].displayHeight, 240);
    EXPECT_FALSE(column.headers.performHeaderAction("V2", 8, Kind::resize));
    column.session().setTrackHeight(0, 30);
    EXPECT_TRUE(column.headers.performHeaderAction("V2", -8, Kind::resize));
    EXPECT_EQ(column.tracks()[0].displayHeight, 28);

    EXPECT_TRUE(column.headers.performHeaderAction("A1", 1, Kind::move));
    EXPECT_EQ(column.order(), (std::vector<std::string>{"V2", "V1", "A2", "A1"}));
    EXPECT_EQ(column.fixture.undo->undoActionName(), "Reorder Track");
    EXPECT_TRUE(column.headers.performHeaderAction("V1", 0, Kind::toggle));
    EXPECT_TRUE(column.tracks()[1].hidden);
    EXPECT_TRUE(column.headers.performHeaderAction("V1", 1, Kind::toggle));
    EXPECT_FALSE(column.tracks()[1].syncLocked);
    EXPECT_FALSE(column.headers.performHeaderAction("gone", 1, Kind::toggle));
}
