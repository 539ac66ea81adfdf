#include "KlavoraEditor/persistence/store/TimelineBook.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

Clip clip(const std::string& id, const std::string& media, MediaKind kind = MediaKind::video) {
    Clip c;
    c.id = id;
    c.mediaRef = media;
    c.mediaType = kind;
    c.sourceClipType = kind;
    c.durationFrames = 10;
    return c;
}

Timeline timeline(const std::string& id, std::vector<Clip> clips = {}, const std::string& name = "") {
    Timeline t;
    t.id = id;
    t.name = name.empty() ? id : name;
    Track track;
    track.id = id + "-V1";
    track.clips = std::move(clips);
    t.tracks = {track};
    return t;
}

ProjectSequenceBook book(std::vector<Timeline> timelines, std::string active, std::vector<std::string> open) {
    return ProjectSequenceBook{std::move(timelines), std::move(active), std::move(open), {}};
}

TEST(TimelineBook, NamesAreUnique) {
    std::vector<Timeline> list = {timeline("a", {}, "Timeline 3"), timeline("b", {}, "Timeline 4")};
    auto b = book(list, "a", {"a"});
    EXPECT_EQ(TimelineBook::insertTimeline(b, std::nullopt, "n").timeline.name, "Timeline 5");
    EXPECT_EQ(TimelineBook::uniqueCopyName("Intro", {timeline("x", {}, "Intro copy")}), "Intro copy 2");
    EXPECT_EQ(TimelineBook::uniqueCopyName("Intro", {timeline("x", {}, "Intro copy"), timeline("y", {}, "Intro copy 2")}),
              "Intro copy 3");
    EXPECT_EQ(TimelineBook::uniqueNestName(1, {timeline("x", {}, "Nest 1")}), "Nest 2");
}

TEST(TimelineBook, DuplicateGivesFreshIdsAndSharedGroups) {
    auto first = clip("c1", "m");
    auto second = clip("c2", "m");
    first.linkGroupId = second.linkGroupId = "g";
    auto b = book({timeline("a", {first, second}, "Intro")}, "a", {"a"});
    auto copy = TimelineBook::duplicateTimeline(b, "a", "b", 12, 2.0, 5.0);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->index, 1u);
    EXPECT_EQ(copy->timeline.name, "Intro copy");
    const auto& clips = copy->timeline.tracks[0].clips;
    EXPECT_NE(clips[0].id, "c1");
    EXPECT_NE(copy->timeline.tracks[0].id, "a-V1");
    EXPECT_NE(clips[0].linkGroupId, std::optional<std::string>("g"));
    EXPECT_EQ(clips[0].linkGroupId, clips[1].linkGroupId);
    EXPECT_EQ(b.viewStates["b"], (SequenceSurfaceState{12, 2.0, 5.0}));  // the live view of the active source

    auto other = book({timeline("a"), timeline("x")}, "a", {"a"});
    TimelineBook::duplicateTimeline(other, "x", "y", 12, 2.0, 5.0);
    EXPECT_EQ(other.viewStates["y"], TimelineBook::defaultViewState());
    EXPECT_FALSE(TimelineBook::duplicateTimeline(other, "missing", "z", 0, 1, 0));
}

TEST(TimelineBook, RenameTrimsAndRefusesEmptyOrSame) {
    auto b = book({timeline("a", {}, "Old")}, "a", {"a"});
    EXPECT_FALSE(TimelineBook::renameTimeline(b, "a", "   "));
    EXPECT_FALSE(TimelineBook::renameTimeline(b, "a", "Old"));
    auto rename = TimelineBook::renameTimeline(b, "a", "  Intro\n");
    ASSERT_TRUE(rename);
    EXPECT_EQ(*rename, (TimelineBook::Rename{"a", "Old", "Intro"}));
    EXPECT_EQ(b.timelines[0].name, "Intro");
}

TEST(TimelineBook, TabPlans) {
    auto b = book({timeline("a"), timeline("b"), timeline("c")}, "a", {"a", "b", "c"});
    EXPECT_EQ(TimelineBook::planTabClose(b, "a"), (TimelineBook::TabClosePlan{"a", "b"}));
    b.activeTimelineId = "c";
    EXPECT_EQ(TimelineBook::planTabClose(b, "c"), (TimelineBook::TabClosePlan{"c", "b"}));
    EXPECT_EQ(TimelineBook::planTabClose(b, "a"), (TimelineBook::TabClosePlan{"a", std::nullopt}));
    EXPECT_FALSE(TimelineBook::planTabClose(book({timeline("a")}, "a", {"a"}), "a"));
    EXPECT_FALSE(TimelineBook::planCloseOtherTabs(book({timeline("a"), timeline("b")}, "a", {"a"}), "b"));
    auto others = TimelineBook::planCloseOtherTabs(b, "c");
    ASSERT_TRUE(others);
    EXPECT_FALSE(others->activate);
    EXPECT_EQ(others->closedIds, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(TimelineBook::planActivation(b, "a"), (TimelineBook::ActivationPlan{"c", "a", false}));
    EXPECT_FALSE(TimelineBook::planActivation(b, "c"));
    EXPECT_FALSE(TimelineBook::planActivation(b, "zzz"));
}

TEST(TimelineBook, DeletionDecisionAndRemovalWithUndo) {
    EXPECT_TRUE(std::holds_alternative<TimelineBook::RefusedLastTimeline>(
        TimelineBook::deletionDecision(book({timeline("a")}, "a", {"a"}), "a")));
    auto single = book({timeline("a")}, "a", {"a"});
    EXPECT_FALSE(TimelineBook::removeTimeline(single, "a"));

    // A shows B, B shows C: deleting C invalidates A's composition.
    auto b = book({timeline("A", {clip("n1", "B", MediaKind::sequence)}), timeline("B", {clip("n2", "C", MediaKind::sequence)}),
                   timeline("C", {clip("c", "m")})},
                  "A", {"A"});
    auto decision = TimelineBook::deletionDecision(b, "C");
    ASSERT_TRUE(std::holds_alternative<TimelineBook::DeletionPlan>(decision));
    EXPECT_TRUE(std::get<TimelineBook::DeletionPlan>(decision).invalidatesActiveComposition);
    EXPECT_FALSE(std::get<TimelineBook::DeletionPlan>(decision).openIndex);

    // Active with the only tab: the fallback is the first other timeline in list order.
    auto active = std::get<TimelineBook::DeletionPlan>(TimelineBook::deletionDecision(b, "A"));
    EXPECT_TRUE(active.wasActive);
    EXPECT_EQ(active.fallbackTimelineId, "B");
    EXPECT_FALSE(TimelineBook::removeTimeline(b, "A"));

    auto cycle = book({timeline("A", {clip("n1", "B", MediaKind::sequence)}), timeline("B", {clip("n2", "A", MediaKind::sequence)}),
                       timeline("U")},
                      "A", {"A"});
    EXPECT_FALSE(TimelineBook::compositionIncludes("U", "A", cycle.timelines));

    b.openTimelineIds = {"A", "C"};
    b.viewStates["C"] = {7, 1.5, 2};
    auto removed = TimelineBook::removeTimeline(b, "C");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->openIndex, std::optional<std::size_t>(1));
    EXPECT_EQ(b.timelines.size(), 2u);
    EXPECT_EQ(b.openTimelineIds, std::vector<std::string>{"A"});
    b.timelines.pop_back();  // the list shrank meanwhile
    EXPECT_TRUE(removed->restore(b));
    EXPECT_EQ(b.timelines.back().id, "C");
    EXPECT_EQ(b.openTimelineIds, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(b.viewStates["C"], (SequenceSurfaceState{7, 1.5, 2}));
    auto snapshot = b;
    EXPECT_FALSE(removed->restore(b));
    EXPECT_EQ(b.timelines.size(), snapshot.timelines.size());
    EXPECT_EQ(b.openTimelineIds, snapshot.openTimelineIds);
}

TEST(TimelineBook, MediaRemovalDropsEmptiedTracksOnly) {
    auto t = timeline("A", {clip("c1", "gone"), clip("c2", "gone")});
    Track kept;
    kept.id = "A-V2";
    kept.clips = {clip("c3", "stay"), clip("c4", "gone")};
    Track empty;
    empty.id = "A-V3";
    t.tracks.push_back(kept);
    t.tracks.push_back(empty);
    auto b = book({t}, "A", {"A"});
    auto [clips, tracks] = TimelineBook::removeClipsUsingMedia(b, {"gone"});
    EXPECT_EQ(clips, (std::set<std::string>{"c1", "c2", "c4"}));
    EXPECT_EQ(tracks, std::set<std::string>{"A-V1"});
    ASSERT_EQ(b.timelines[0].tracks.size(), 2u);
    EXPECT_EQ(b.timelines[0].tracks[1].id, "A-V3");
    auto [none, noTracks] = TimelineBook::removeClipsUsingMedia(b, {"unused"});
    EXPECT_TRUE(none.empty() && noTracks.empty());
}

TEST(TimelineBook, FolderRepairClearsMissingFolders) {
    auto a = timeline("A");
    a.folderId = "f1";
    auto b2 = timeline("B");
    b2.folderId = "f2";
    auto b = book({a, b2, timeline("C")}, "A", {"A"});
    EXPECT_EQ(TimelineBook::repairFolders(b, {"f1"}), (std::vector<TimelineBook::FolderRepair>{{"B", "f2"}}));
    EXPECT_EQ(TimelineBook::repairFolders(b, {}).size(), 1u);
    EXPECT_FALSE(b.timelines[0].folderId);
}

}  // namespace
}  // namespace klavora::editor
