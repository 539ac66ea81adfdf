#include "KlavoraEditor/ui/timeline/pane/SequenceTrackHeaders.h"
#include "KlavoraEditor/ui/timeline/pane/TrackHeaderAccessibility.h"
#include "KlavoraEditor/ui/timeline/surface/tests/TimelineViewTestSupport.h"

#include <QAccessible>

#include <gtest/gtest.h>

using namespace klavora::editor;
using namespace klavora::editor::timelineviewtest;

namespace {

struct AccessibleColumn {
    SessionFixture fixture;
    SequenceTrackHeaders headers;
    explicit AccessibleColumn(Timeline timeline)
        : fixture(std::move(timeline)), headers(*fixture.session) {
        headers.resize(84, 400);
    }
    QAccessibleInterface* column() { return QAccessible::queryAccessibleInterface(&headers); }
    QAccessibleInterface* button(int row, int index) { return column()->child(row)->child(index); }
    void press(int row, int index) { button(row, index)->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); }
    const std::vector<Track>& tracks() { return fixture.session->activeTimeline().tracks; }
};

Timeline threeTracks() {
    Timeline timeline = makeTimeline("T1", {makeTrack("V2", MediaKind::video, {}), makeTrack("V1", MediaKind::video, {}),
                                            makeTrack("A1", MediaKind::audio, {})});
    timeline.tracks[1].hidden = true;
    return timeline;
}

}  // namespace

TEST(TrackHeaderAccessibility, RowsAndButtonsDescribeEachTrack) {
    AccessibleColumn column(threeTracks());
    QAccessibleInterface* root = column.column();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->role(), QAccessible::Grouping);
    EXPECT_EQ(root->text(QAccessible::Name), "Timeline track controls");
    ASSERT_EQ(root->childCount(), 3);

    QAccessibleInterface* audio = root->child(2);
    EXPECT_EQ(audio->text(QAccessible::Name), "A1 audio track");
    EXPECT_EQ(audio->text(QAccessible::Value), "audible, sync lock on, 46 points high");
    std::vector<QString> labels;
    for (int i = 0; i < audio->childCount(); ++i) labels.push_back(audio->child(i)->text(QAccessible::Name));
    EXPECT_EQ(labels, (std::vector<QString>{"Move A1 up", "Move A1 down", "Disable sync lock for A1", "Mute A1",
                                            "Increase A1 track height", "Decrease A1 track height"}));

    // The top visual track cannot go up; the last one cannot go down past the audio group.
    EXPECT_TRUE(column.button(0, 0)->state().disabled);
    EXPECT_FALSE(column.button(0, 1)->state().disabled);
    EXPECT_TRUE(column.button(1, 1)->state().disabled);
    EXPECT_TRUE(column.button(2, 0)->state().disabled);
    EXPECT_EQ(column.column()->child(1)->text(QAccessible::Value), "hidden, sync lock on, 60 points high");
}

TEST(TrackHeaderAccessibility, PressingAButtonActsAndTheElementsFollow) {
    AccessibleColumn column(threeTracks());
    EXPECT_EQ(column.button(1, 3)->text(QAccessible::Name), "Show V1");
    column.press(1, 3);
    EXPECT_FALSE(column.tracks()[1].hidden);
    EXPECT_EQ(column.fixture.undo->undoActionName(), "Show Track");
    EXPECT_EQ(column.button(1, 3)->text(QAccessible::Name), "Hide V1");

    column.fixture.session->setTrackHeight(0, 236);
    column.headers.resize(84, 401);  // the column lays out again
    column.press(0, 4);
    EXPECT_EQ(column.tracks()[0].displayHeight, 240);
    EXPECT_TRUE(column.button(0, 4)->state().disabled);
    const std::size_t steps = column.fixture.undo->undoCount();
    column.press(0, 4);  // disabled: nothing happens
    EXPECT_EQ(column.fixture.undo->undoCount(), steps);

    column.press(2, 2);
    EXPECT_FALSE(column.tracks()[2].syncLocked);
    EXPECT_EQ(column.button(2, 2)->text(QAccessible::Name), "Enable sync lock for A1");
    EXPECT_EQ(SequenceTrackHeaders::preferredWidth(column.fixture.session->activeTimeline()), 100);

    column.press(0, 1);
    EXPECT_EQ(column.tracks()[1].id, "V2");
    EXPECT_EQ(column.fixture.undo->undoActionName(), "Reorder Track");
}
