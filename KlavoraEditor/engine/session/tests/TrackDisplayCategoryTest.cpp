#include "KlavoraEditor/engine/session/RetimePlan.h"
#include "KlavoraEditor/engine/session/TrackDisplayCategory.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

using namespace klavora::editor;
using klavora::editor::testing::makeClip;

namespace {

Track track(MediaKind type, std::vector<Clip> clips = {}) {
    Track t;
    t.type = type;
    t.clips = std::move(clips);
    return t;
}

Clip caption(const std::string& id) {
    Clip clip = makeClip(id, 0, 10, MediaKind::text);
    clip.captionGroupId = "C";
    return clip;
}

std::vector<std::string> labels(const std::vector<Track>& tracks) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < tracks.size(); ++i) out.push_back(trackLabel(i, tracks));
    return out;
}

}  // namespace

TEST(TrackDisplayCategory, CategoryComesFromTheClipsOrTheTrackKind) {
    using C = TimelineTrackDisplayCategory;
    struct Case {
        Track track;
        C category;
    };
    const std::vector<Case> cases = {
        {track(MediaKind::audio, {makeClip("v", 0, 10)}), C::audio},  // an audio track whatever it holds
        {track(MediaKind::text), C::text},
        {track(MediaKind::retiredAnimation), C::video},
        {track(MediaKind::sequence), C::sequence},
        {track(MediaKind::video, {makeClip("i", 0, 10, MediaKind::image)}), C::image},
        {track(MediaKind::video, {makeClip("i", 0, 10, MediaKind::image), makeClip("v", 10, 10)}), C::video},
        {track(MediaKind::text, {caption("c1"), caption("c2")}), C::caption},
        {track(MediaKind::text, {caption("c1"), makeClip("t", 10, 10, MediaKind::text)}), C::video},
    };
    for (const Case& c : cases) EXPECT_EQ(displayCategory(c.track), c.category);
    for (C c : {C::video, C::audio, C::image, C::text, C::caption, C::sequence})
        EXPECT_EQ(displayCategoryFromLetter(displayCategoryLetter(c)), c);
    EXPECT_FALSE(displayCategoryFromLetter("X"));
    EXPECT_FALSE(displayCategoryFromLetter(""));
}

TEST(TrackDisplayCategory, LabelsCountEachKindFromTheAudioBoundary) {
    EXPECT_EQ(labels({track(MediaKind::video), track(MediaKind::video), track(MediaKind::audio), track(MediaKind::audio)}),
              (std::vector<std::string>{"V2", "V1", "A1", "A2"}));
    EXPECT_EQ(labels({track(MediaKind::video), track(MediaKind::text, {caption("c")}), track(MediaKind::video),
                      track(MediaKind::audio)}),
              (std::vector<std::string>{"V2", "C1", "V1", "A1"}));
    EXPECT_EQ(labels({track(MediaKind::video, {makeClip("i", 0, 10, MediaKind::image)}), track(MediaKind::video)}),
              (std::vector<std::string>{"I1", "V1"}));
    // A visual track below the first audio track is always number 1.
    EXPECT_EQ(labels({track(MediaKind::audio), track(MediaKind::video), track(MediaKind::video)}),
              (std::vector<std::string>{"A1", "V1", "V1"}));
    const std::vector<Track> two = {track(MediaKind::video), track(MediaKind::audio)};
    EXPECT_EQ(trackLabel(2, two), "");
    EXPECT_EQ(trackLabel(static_cast<std::size_t>(-1), two), "");
}
