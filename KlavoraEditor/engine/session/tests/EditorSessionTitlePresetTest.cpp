// Titles from the built-in presets: the catalogue and its lookup, the placement rule, the sample
// clip of a thumbnail, and adding a preset as one undoable title (room refusal, lanes, undo name).
#include "KlavoraEditor/core/text/TitlePresetCatalog.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace klavora::editor {
namespace {

using platform::textlayout::TextExtent;
using platform::textlayout::TextLayoutRequest;
using test_support::SessionFixture;
using test_support::makeClip;
using test_support::makeTrack;

TEST(TitlePresetCatalog, FifteenPresetsInSectionOrderFoundByExactId) {
    const auto& all = allTitlePresets();
    ASSERT_EQ(all.size(), 15u);
    EXPECT_EQ(all.front().id, "basic");
    EXPECT_EQ(all[9].id, "outline");
    EXPECT_EQ(all.back().id, "type-on");
    std::set<std::string> ids;
    for (const auto& p : all) ids.insert(p.id);
    EXPECT_EQ(ids.size(), 15u);
    ASSERT_TRUE(titlePresetWithID("lower-third"));
    EXPECT_EQ(titlePresetWithID("lower-third")->name, "Lower Third");
    EXPECT_FALSE(titlePresetWithID("Lower-Third"));
    EXPECT_FALSE(titlePresetWithID(""));
    EXPECT_EQ(titlePresetWithID("credits")->insertContent, "Directed by\nYour Name\n\nEdited by\nYour Name");
}

TEST(TitlePresetCatalog, PlacementKeepsMarginsAndCapsWideBoxes) {
    using P = TitlePreset::Placement;
    const struct { P placement; double w, h, x, y; } cases[] = {
        {P::lowerLeading, 0.5, 0.1, 0.06, 0.72}, {P::lowerCenter, 0.5, 0.1, 0.25, 0.82},
        {P::upperCenter, 0.5, 0.1, 0.25, 0.12},  {P::upperLeading, 0.5, 0.1, 0.06, 0.08},
        {P::upperCenter, 1.4, 0.1, 0.05, 0.12},  {P::lowerLeading, 1.4, 0.1, 0.06, 0.72},
    };
    for (const auto& c : cases) {
        const auto origin = titlePlacementOrigin(c.placement, c.w, c.h);
        ASSERT_TRUE(origin);
        EXPECT_NEAR(origin->first, c.x, 1e-12);
        EXPECT_NEAR(origin->second, c.y, 1e-12);
    }
    EXPECT_FALSE(titlePlacementOrigin(P::center, 0.5, 0.1));
}

TEST(TitlePresetCatalog, SampleClipsLastAsTheirMotionNeeds) {
    const TitleBoxMeasure half = [](const std::string&, const TextStyle&, double, double) {
        return std::make_pair(0.5, 0.2);
    };
    const Clip credits = makeTitlePreviewClip(*titlePresetWithID("credits"), TextMotion::Preset::scrollUp, half);
    EXPECT_EQ(credits.durationFrames, 90);
    EXPECT_EQ(credits.textAnimation->preset, TextMotion::Preset::scrollUp);
    const Clip fade = makeTitlePreviewClip(*titlePresetWithID("fade-in"), TextMotion::Preset::fadeIn, half);
    EXPECT_EQ(fade.durationFrames, 36);
    EXPECT_EQ(fade.textAnimation->perWordFrames, 15);
    EXPECT_EQ(fade.transform, (Transform{0.5, 0.5, 0.5, 0.2, 0, false, false}));  // centred
}

class TitleFromPreset : public ::testing::Test {
protected:
    void SetUp() override {
        session.textMeasurer = [](const TextLayoutRequest&) { return TextExtent{400, 110}; };
        Timeline timeline;
        timeline.id = "T";
        timeline.fps = 30;
        timeline.width = 1920;
        timeline.height = 1080;
        timeline.tracks = {makeTrack("v1", {makeClip("a", 0, 100)})};
        session.assignTimelines({timeline});
        session.assignActiveTimelineId("T");
    }
    SessionFixture fixture;
    EditorSession& session = *fixture.session;
};

TEST_F(TitleFromPreset, AddsAFourSecondTitleOnANewTopTrackAsOneStep) {
    session.setCurrentFrame(45);
    const Timeline before = session.activeTimeline();
    const auto id = session.addTextClipFromPreset(*titlePresetWithID("lower-third"), std::nullopt, std::nullopt);
    ASSERT_TRUE(id);
    const auto& tracks = session.activeTimeline().tracks;
    ASSERT_EQ(tracks.size(), 2u);
    ASSERT_EQ(tracks[0].clips.size(), 1u);
    const Clip& title = tracks[0].clips[0];
    EXPECT_EQ(title.id, *id);
    EXPECT_EQ(title.startFrame, 45);
    EXPECT_EQ(title.durationFrames, 120);
    EXPECT_EQ(title.textContent, "Name\nDescription");
    EXPECT_FALSE(title.textAnimation);
    // Lower Third has no shadow: 400 + 4 wide; its two lines are measured one by one. Its corner
    // sits 6% in, at 72% down unless its bottom would come closer than 8% to the canvas bottom.
    const auto [w, h] = session.titleBoxSize("Name\nDescription", titlePresetWithID("lower-third")->style);
    EXPECT_DOUBLE_EQ(w, 404.0 / 1920);
    EXPECT_NEAR(title.transform.centerX, 0.06 + w / 2, 1e-12);
    EXPECT_NEAR(title.transform.centerY, std::min(1 - h - 0.08, 0.72) + h / 2, 1e-12);
    EXPECT_EQ(session.selectedClipIds(), std::set<std::string>{*id});
    EXPECT_EQ(session.inspectorRevealRequest().destination, InspectorDestination::text);

    EXPECT_EQ(fixture.undo->undoActionName(), "Add Lower Third");
    fixture.undo->undo();
    EXPECT_EQ(session.activeTimeline(), before);  // the clip and its new track go together
}

TEST_F(TitleFromPreset, ClampsTheStartUsesTheLaneAndRefusesWithoutRoom) {
    const TitlePreset& basic = *titlePresetWithID("basic");
    const auto early = session.addTextClipFromPreset(basic, -5, LaneDropTarget::existingTrack(0));
    ASSERT_TRUE(early);
    EXPECT_EQ(session.clip(*early)->startFrame, 0);
    EXPECT_EQ(session.activeTimeline().tracks.size(), 1u);
    EXPECT_NEAR(session.clip(*early)->transform.centerX, 0.5, 1e-12);  // centre placement

    const auto below = session.addTextClipFromPreset(basic, 200, LaneDropTarget::newTrackAt(1));
    ASSERT_TRUE(below);
    EXPECT_EQ(session.activeTimeline().tracks.size(), 2u);

    const Timeline before = session.activeTimeline();
    session.setCurrentFrame(99'999'990);
    EXPECT_FALSE(session.addTextClipFromPreset(basic, std::nullopt, std::nullopt));
    EXPECT_EQ(session.activeTimeline(), before);
    ASSERT_TRUE(session.mediaPanelToast);
    EXPECT_EQ(session.mediaPanelToast->message, "The timeline has no room left to add text here.");
}

TEST(TitleRefusal, SoundsTheBackendsBeepAndCopiesKeepIt) {
    int beeps = 0;
    SessionBackends backends;
    backends.systemBeep = [&beeps] { ++beeps; };
    EditorSession session(false, std::make_shared<MemoryUserDefaults>(), backends);
    session.setCurrentFrame(99'999'990);
    EXPECT_FALSE(session.addTextClipFromPreset(*titlePresetWithID("basic"), std::nullopt, std::nullopt));
    EXPECT_EQ(beeps, 1);
    session.backends().systemBeep();  // a scratch copy of the session beeps the same way
    EXPECT_EQ(beeps, 2);
}

}  // namespace
}  // namespace klavora::editor
