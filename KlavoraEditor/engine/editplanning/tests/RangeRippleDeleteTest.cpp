#include "KlavoraEditor/engine/editplanning/RangeRippleDelete.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

Clip clipAt(std::int64_t start, std::int64_t length) {
    Clip clip;
    clip.id = "c";
    clip.mediaRef = "m";
    clip.startFrame = start;
    clip.durationFrames = length;
    return clip;
}

TEST(RangeRipple, MergesRangesAndRefusesATrackThatCannotFollow) {
    EXPECT_EQ(mergeFrameRanges({{20, 30}, {10, 20}, {5, 5}, {9, 3}}), (std::vector<FrameRange>{{10, 30}}));
    Track music;
    music.clips = {clipAt(0, 300), clipAt(320, 50)};
    music.clips[1].id = "later";
    const std::vector<FrameRange> removed{{100, 150}};
    const auto shifts = rippleShifts(music.clips, removed);
    ASSERT_EQ(shifts.size(), 1u);
    EXPECT_EQ(shifts[0].newStartFrame, 270);
    EXPECT_EQ(validateRippleShifts(music, "A1", shifts), "Sync-locked track \"A1\" has no room to ripple.");
    Track early;
    early.clips = {clipAt(10, 20)};
    EXPECT_EQ(validateRippleShifts(early, "V2", {{"c", -1}}),
              "Sync-locked track \"V2\" would be pushed back before the timeline start.");
}

}  // namespace
}  // namespace klavora::editor
