#include "KlavoraEditor/agent/tools/AgentLayoutCommands.h"
#include "KlavoraEditor/agent/tools/tests/AgentToolsTestSupport.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "platform/foundation/undo_manager.h"

#include <gtest/gtest.h>

// Qt's keyword macro comes in through the router header and would swallow CanvasLayouts::slots.
#undef slots

namespace klavora::editor {
namespace {

using nlohmann::json;
using toolstest::ToolsProject;

void configured(ToolsProject& p) {
    p.session().editActiveTimeline([](Timeline& t) { t.settingsConfigured = true; });
}

TEST(SlotFraming, FillCropsTowardTheAnchorAndFitKeepsThePicture) {
    ToolsProject p;
    auto tall = std::make_shared<LibraryAsset>();
    tall->id = "tall";
    tall->sourceWidth = 1080;
    tall->sourceHeight = 1920;
    auto wide = std::make_shared<LibraryAsset>();
    wide->id = "wide";
    wide->sourceWidth = 1920;
    wide->sourceHeight = 1080;
    p.addAsset(tall);
    p.addAsset(wide);
    Clip clip = test_support::makeClip("c", 0, 10);
    clip.mediaRef = "tall";
    const SlotRect left{0, 0, 0.5, 1};
    auto [filled, crop] = AgentLayoutCommands::slotFraming(p.session(), clip, left, {0.5, 0.5}, AgentLayoutCommands::SlotFit::fill);
    EXPECT_NEAR(crop.top, 0.18359375, 1e-9);
    EXPECT_NEAR(crop.bottom, 0.18359375, 1e-9);
    EXPECT_NEAR(filled.centerX, 0.25, 1e-9);
    EXPECT_NEAR(filled.centerY, 0.5, 1e-9);
    EXPECT_NEAR(filled.height, 1 / 0.6328125, 1e-7);
    auto [topAnchored, topCrop] = AgentLayoutCommands::slotFraming(p.session(), clip, left, {0.5, 0}, AgentLayoutCommands::SlotFit::fill);
    EXPECT_NEAR(topCrop.top, 0, 1e-9);
    EXPECT_NEAR(topCrop.bottom, 0.3671875, 1e-9);
    auto [fitted, none] = AgentLayoutCommands::slotFraming(p.session(), clip, left, {0, 0.5}, AgentLayoutCommands::SlotFit::fit);
    EXPECT_NEAR(fitted.width, 0.31640625, 1e-9);
    EXPECT_NEAR(fitted.centerX, 0.158203125, 1e-9);
    EXPECT_EQ(none, Crop{});

    clip.mediaRef = "wide";
    const auto corner = CanvasLayouts::slots(CanvasLayout::cornerBottomRight)[1].rect;
    auto [cornerFrame, cornerCrop] = AgentLayoutCommands::slotFraming(p.session(), clip, corner, {0.5, 0.5}, AgentLayoutCommands::SlotFit::fill);
    EXPECT_EQ(cornerCrop, Crop{});
    EXPECT_NEAR(cornerFrame.centerX, 0.825, 1e-9);
    EXPECT_NEAR(cornerFrame.width, 0.28, 1e-9);
}

TEST(CanvasArrange, PlacesOneTrackPerSlotWithLinkedSound) {
    ToolsProject p;
    configured(p);
    p.addMovie("host", "testsrc2", 3, true);
    p.addImage("logo");
    auto report = ToolsProject::replyJson(p.call(
        "canvas_arrange",
        {{"layout", "pip_top_left"}, {"slots", {{{"slot", "main"}, {"mediaRef", "host"}}, {{"slot", "inset"}, {"mediaRef", "logo"}}}}, {"endFrame", 60}}));
    EXPECT_EQ(report["layout"], "corner_top_left");
    const auto& tracks = p.active().tracks;
    ASSERT_GE(tracks.size(), 4u);
    EXPECT_EQ(tracks[0].clips.at(0).mediaRef, "logo");
    EXPECT_EQ(tracks[1].clips.at(0).mediaRef, "host");
    EXPECT_EQ(p.fullId(report["slots"]["corner"][0]), tracks[0].clips[0].id);
    EXPECT_TRUE(toolstest::clipOfMedia(p.session(), "host", MediaKind::audio));
    EXPECT_EQ(p.project.document->undoManager().undoActionName(), "Agent: Arrange Canvas");
    EXPECT_NE(report.dump().find("Track indices moved"), std::string::npos);

    const std::vector<std::pair<json, std::string>> refusals = {
        {{{"layout", "split"}, {"slots", {{{"mediaRef", "x"}}}}},
         "canvas_arrange.slots[0] is missing 'slot', which is required. Slots of split: left, right."},
        {{{"layout", "grid"}, {"slots", {{{"mediaRef", "x"}}}}},
         "canvas_arrange.slots[0] is missing 'slot', which is required, and layout 'grid' is not one of: fullscreen, split, stack, "
         "corner_bottom_right, corner_bottom_left, corner_top_right, corner_top_left, quad, side_panel, thirds."},
        {{{"layout", "quad"}, {"slots", {{{"slot", "top_left"}, {"mediaRef", "logo"}}, {{"slot", "top_right"}, {"mediaRef", "logo"}}}}},
         "quad needs every slot filled. Still empty: bottom_left, bottom_right."},
        {{{"layout", "corner_bottom_right"}, {"slots", {{{"slot", "main"}, {"mediaRef", "host"}}, {{"slot", "stage"}, {"mediaRef", "host"}}}}},
         "slots[1]: slot 'stage' is already filled earlier in this call."},
        {{{"layout", "fullscreen"}, {"slots", {{{"slot", "stage"}, {"mediaRef", "host"}}}}, {"endFrame", 150}},
         "slots[0]: endFrame - startFrame asks for 150 frames, and the source holds only 90."},
        {{{"layout", "fullscreen"}, {"slots", {{{"slot", "stage"}, {"mediaRef", "host"}}}}},
         "Placing new clips needs an endFrame after startFrame: the clips fill [startFrame, endFrame)."},
        {{{"layout", "fullscreen"}, {"slots", {{{"slot", "stage"}, {"mediaRef", "host"}, {"anchor", "middle"}}}}, {"endFrame", 10}},
         "slots[0].anchor 'middle' is not one of: bottom, bottom_left, bottom_right, center, left, right, top, top_left, top_right. "
         "For a point in between, send anchorX and anchorY."},
    };
    for (const auto& [arguments, message] : refusals) EXPECT_EQ(p.call("canvas_arrange", arguments).firstText(), message);
}

TEST(CanvasArrange, ReframesClipsThatShareAFrame) {
    ToolsProject p;
    p.session().editActiveTimeline([](Timeline& t) {
        auto rotated = test_support::makeClip("b", 0, 100);
        rotated.transform.rotation = 30;
        t.tracks[0].clips = {test_support::makeClip("a", 0, 100)};
        t.tracks.push_back(test_support::makeTrack("v2", {rotated, test_support::makeClip("late", 200, 50)}));
    });
    auto report = ToolsProject::replyJson(p.call(
        "canvas_arrange", {{"layout", "split"}, {"slots", {{{"slot", "left"}, {"clipIds", {"a"}}}, {{"slot", "right"}, {"clipIds", {"b"}}}}}}));
    EXPECT_EQ(p.session().findClip("b")->transform.rotation, 0);
    EXPECT_NEAR(p.session().findClip("b")->transform.centerX, 0.75, 1e-9);
    EXPECT_EQ(report["notes"].back(),
              "The existing track order decides what draws on top, index 0 first. If a corner window sits underneath, raise its track with tracks_edit reorder.");
    auto apart = p.call("canvas_arrange",
                        {{"layout", "split"}, {"slots", {{{"slot", "left"}, {"clipIds", {"a"}}}, {{"slot", "right"}, {"clipIds", {"late"}}}}}});
    EXPECT_EQ(apart.firstText(),
              "These clips never share a frame, so the layout could never show all of its regions at once. Line their timeline ranges up so they overlap, or place fresh copies with mediaRef.");
}

}  // namespace
}  // namespace klavora::editor
