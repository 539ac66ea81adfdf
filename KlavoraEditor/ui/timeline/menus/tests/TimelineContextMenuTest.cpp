// Which menu a secondary click gets, the selection it makes, the clip menu's groups and
// separators, the shared Paste and Clear Selected Range items, and payloads of the wrong form.
#include "KlavoraEditor/ui/timeline/menus/tests/TimelineMenuTestSupport.h"

#include "KlavoraEditor/ui/timeline/menus/TimelineMenuPayload.h"

#include <QAction>

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using menutest::has;
using menutest::MenuFixture;
using menutest::pick;
using menutest::titles;

TEST(TimelineContextMenu, ClickOnAnUnselectedClipSelectsItWithItsPartners) {
    MenuFixture f;
    f.session().selectedClipIds.set({"v2"});
    auto menu = f.menuAt(f.on("v1"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(f.session().selectedClipIds(), (std::set<std::string>{"v1", "a1"}));
    EXPECT_EQ(f.surface->redraws, 1);
    EXPECT_EQ(titles(*menu), (QStringList{"Select Clips Ahead", "Select All Clips Ahead", "Copy", "Unlink",
                                          "Attach Audio", "-", "Speed", "-", "Nest Clips", "-", "Replace Media"}));
}

TEST(TimelineContextMenu, ClickInsideALargerSelectionKeepsItAndDropsSingleClipItems) {
    MenuFixture f;
    f.session().selectedClipIds.set({"v1", "a1", "v2"});
    auto menu = f.menuAt(f.on("v2"));
    ASSERT_TRUE(menu);
    EXPECT_EQ(f.session().selectedClipIds(), (std::set<std::string>{"v1", "a1", "v2"}));
    EXPECT_EQ(f.surface->redraws, 0);
    EXPECT_FALSE(has(*menu, "Replace Media"));
    EXPECT_TRUE(has(*menu, "Nest Clips"));
}

TEST(TimelineContextMenu, AnAttachedAudioClipIsNotHitSoTheEmptyAreaMenuShows) {
    MenuFixture f;
    f.session().setAudioAttached("v1", true);
    auto menu = f.menuAt(f.on("a1"));
    ASSERT_TRUE(menu);
    EXPECT_TRUE(has(*menu, "Add Marker Here"));
    EXPECT_FALSE(has(*menu, "Select Clips Ahead"));
    EXPECT_TRUE(f.session().selectedClipIds().empty());
}

TEST(TimelineContextMenu, ClearSelectedRangeFollowsTheHalfOpenRange) {
    const struct {
        int64_t start, end, frame;
        bool offered;
    } cases[] = {
        {40, 10, 10, true}, {40, 10, 39, true}, {40, 10, 40, false}, {40, 10, 9, false}, {20, 20, 20, false},
    };
    for (const auto& c : cases) {
        MenuFixture f;
        f.session().setSelectedTimelineRange(SequenceRangeSelection{c.start, c.end});
        auto empty = f.menuAt(f.at(1, c.frame));
        ASSERT_TRUE(empty);
        EXPECT_EQ(has(*empty, "Clear Selected Range"), c.offered) << c.start << "-" << c.end << " at " << c.frame;
    }
}

TEST(TimelineContextMenu, ClearSelectedRangeEndsTheClipMenuAndClearsTheRange) {
    MenuFixture f;
    f.session().setSelectedTimelineRange(SequenceRangeSelection{30, 50});
    auto menu = f.menuAt(f.on("v2"));
    ASSERT_TRUE(menu);
    const QStringList items = titles(*menu);
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items.mid(items.size() - 2), (QStringList{"-", "Clear Selected Range"}));
    pick(*menu, "Clear Selected Range");
    EXPECT_FALSE(f.session().selectedTimelineRange());
}

TEST(TimelineContextMenu, PasteAtTheClickedTrackAndFrameIsOneStep) {
    MenuFixture f;
    f.session().selectedClipIds.set({"v2"});
    ASSERT_TRUE(f.session().copySelectedClips(f.pasteboard));
    auto menu = f.menuAt(f.at(1, 100));
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu).first(), "Paste");
    pick(*menu, "Paste");
    ASSERT_EQ(f.session().activeTimeline().tracks[1].clips.size(), 1u);
    EXPECT_EQ(f.session().activeTimeline().tracks[1].clips[0].startFrame, 100);
    EXPECT_EQ(f.undoName(), "Paste Clip");
    f.undo().undo();
    EXPECT_TRUE(f.session().activeTimeline().tracks[1].clips.empty());
}

TEST(TimelineContextMenu, PayloadsOfTheWrongFormDoNothing) {
    MenuFixture f;
    f.session().selectedClipIds.set({"v2"});
    ASSERT_TRUE(f.session().copySelectedClips(f.pasteboard));
    const Timeline before = f.session().activeTimeline();
    using timelinemenu::integerPayload;
    const QVariant payloads[] = {
        QVariantMap{{"trackIndex", integerPayload(1)}},                                    // no frame
        QVariantMap{{"trackIndex", integerPayload(1)}, {"frame", QString("100")}},         // text frame
        QVariantMap{{"trackIndex", integerPayload(1)}, {"frame", 100.5}},                  // fraction
        QVariantMap{{"trackIndex", true}, {"frame", integerPayload(100)}},                 // boolean
        QVariant(QStringList{"1", "100"}),                                                 // not a dictionary
        QVariant(),
    };
    for (const QVariant& payload : payloads) {
        QAction action("Paste");
        action.setData(payload);
        EXPECT_TRUE(f.coordinator->perform("paste:", &action));
    }
    EXPECT_TRUE(f.coordinator->perform("paste:", nullptr));
    EXPECT_EQ(f.session().activeTimeline(), before);
    EXPECT_EQ(f.surface->redraws, 0);
    EXPECT_FALSE(f.coordinator->perform("cut:", nullptr));
}

TEST(TimelineContextMenu, ItemsKeepTheirSnapshotWhenTheClipIsGoneBeforeThePick) {
    MenuFixture f;
    auto menu = f.menuAt(f.on("v2"));
    ASSERT_TRUE(menu);
    f.session().removeClipFromActiveTimeline("v2");
    const Timeline before = f.session().activeTimeline();
    pick(*menu, "Select Clips Ahead");
    pick(*menu, "Replace Media");
    EXPECT_EQ(f.session().activeTimeline(), before);
    EXPECT_FALSE(f.session().pendingSwapClipId());
}

}  // namespace
}  // namespace klavora::editor
