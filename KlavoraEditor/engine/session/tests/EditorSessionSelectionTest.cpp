#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using test_support::ChangeRecorder;
using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

class EditorSessionSelection : public ::testing::Test {
protected:
    EditorSession& s() { return *f.session; }
    void fill() {
        Clip early = makeClip("early", 0, 100);
        Clip at100 = makeClip("at100", 100, 50);
        at100.linkGroupId = "g";
        Clip late = makeClip("late", 200, 50);
        Clip linkedAudio = makeClip("linkedAudio", 10, 50, MediaKind::audio);
        linkedAudio.linkGroupId = "g";
        Clip otherLate = makeClip("otherLate", 120, 10, MediaKind::audio);
        auto all = s().timelines;
        all[0].tracks = {makeTrack("v1", {early, at100, late}),
                         makeTrack("a1", {linkedAudio, otherLate}, MediaKind::audio)};
        s().assignTimelines(all);
    }
    SessionFixture f;
};

TEST_F(EditorSessionSelection, SelectAllOnEmptyTimelineRevealsNothing) {
    s().setContextDockVisible(false);
    s().selectAllClips();
    EXPECT_TRUE(s().selectedClipIds().empty());
    EXPECT_FALSE(s().contextDockVisible());
    fill();
    s().selectedGap.set(SelectedGap{0, {1, 2}});
    s().selectAllClips();
    EXPECT_EQ(s().selectedClipIds().size(), 5u);
    EXPECT_FALSE(s().selectedGap());
    EXPECT_TRUE(s().contextDockVisible());
}

TEST_F(EditorSessionSelection, ClearAlwaysAnnouncesAndHasSelectionSeesGapsAndRanges) {
    ChangeRecorder changes(s().observation);
    s().clearSelection();
    EXPECT_EQ(changes.count("selectedClipIds"), 1);
    EXPECT_FALSE(s().hasSelection());
    s().selectedGap.set(SelectedGap{0, {1, 2}});
    EXPECT_TRUE(s().hasSelection());
    s().clearSelection();
    s().setSelectedTimelineRange(SequenceRangeSelection{3, 4});
    EXPECT_TRUE(s().hasSelection());
}

TEST_F(EditorSessionSelection, ForwardOnOneTrackOrAllTracksWithLinks) {
    fill();
    s().selectClipsForward("at100", false);
    EXPECT_EQ(s().selectedClipIds(), (std::set<std::string>{"at100", "late", "linkedAudio"}));
    s().selectClipsForward("at100", true);
    EXPECT_EQ(s().selectedClipIds(), (std::set<std::string>{"at100", "late", "linkedAudio", "otherLate"}));
    const auto before = s().selectedClipIds();
    s().selectClipsForward("nowhere", true);
    EXPECT_EQ(s().selectedClipIds(), before);
}

TEST_F(EditorSessionSelection, PrimaryClipStartsFirstThenLowestTrack) {
    auto all = s().timelines;
    all[0].tracks = {makeTrack("t0", {makeClip("t0-50", 50, 5)}), makeTrack("t1", {}),
                     makeTrack("t2", {makeClip("t2-50", 50, 5)}), makeTrack("t3", {makeClip("t3-10", 10, 5)})};
    s().assignTimelines(all);
    s().selectedClipIds.set({"t0-50", "t2-50", "t3-10"});
    EXPECT_EQ(s().primarySelectedClipId(), std::optional<std::string>("t3-10"));
    s().selectedClipIds.set({"t0-50", "t2-50"});
    EXPECT_EQ(s().primarySelectedClipId(), std::optional<std::string>("t0-50"));
    s().selectedClipIds.set({"gone"});
    EXPECT_FALSE(s().primarySelectedClipId());
}

TEST_F(EditorSessionSelection, RippleShiftsMoveFoundClipsOnly) {
    fill();
    const auto revision = s().timelineRenderRevision;
    EXPECT_EQ(s().applyRippleShifts({}), 0);
    EXPECT_EQ(s().applyRippleShifts({{"late", 300}, {"gone", 5}}), 1);
    EXPECT_EQ(s().findClip("late")->startFrame, 300);
    EXPECT_EQ(s().timelineRenderRevision, revision + 1);
    EXPECT_EQ(f.undo->undoCount(), 0u);
    EXPECT_EQ(EdgeRipplePlan::resizedClipIds({{"a", 0, 0, 1, {}, {}}, {"b", 0, 0, 1, {}, {}}, {"a", 1, 1, 2, {}, {}}}),
              (std::set<std::string>{"a", "b"}));
}

} // namespace
} // namespace klavora::editor
