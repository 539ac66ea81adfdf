#include "KlavoraEditor/agent/tools/tests/AgentToolsTestSupport.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "platform/foundation/undo_manager.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using nlohmann::json;
using toolstest::ToolsProject;

void threeClips(ToolsProject& p) {
    p.session().editActiveTimeline([](Timeline& t) {
        auto first = test_support::makeClip("a", 0, 50);
        first.trimEndFrame = 12;  // source left past the cut
        auto title = test_support::makeClip("t", 200, 50, MediaKind::text);
        t.tracks[0].clips = {first, test_support::makeClip("b", 50, 50), test_support::makeClip("c", 120, 50), title};
        t.tracks.push_back(test_support::makeTrack("a1", {test_support::makeClip("s", 0, 50, MediaKind::audio)}, MediaKind::audio));
    });
}

TEST(ClipsMask, FillsFromTheClipsMaskOrTheStartingOneAndRemoves) {
    ToolsProject p;
    threeClips(p);
    ToolsProject::replyJson(p.call("clips_mask", {{"clipIds", {"a", "t"}}, {"feather", 0.2}, {"width", 0}}));
    const Mask mask = *p.session().findClip("a")->mask;
    EXPECT_EQ(mask.shape, MaskShape::rectangle);
    EXPECT_DOUBLE_EQ(mask.feather, 0.2);
    EXPECT_DOUBLE_EQ(mask.width, 0.001);
    EXPECT_DOUBLE_EQ(mask.height, 0.5);
    EXPECT_DOUBLE_EQ(mask.strength, 1);
    EXPECT_EQ(p.project.document->undoManager().undoActionName(), "Agent: Mask 2 Clips");

    ToolsProject::replyJson(p.call("clips_mask", {{"clipIds", {"a"}}, {"shape", "ellipse"}, {"centerX", 0.3}}));
    EXPECT_EQ(p.session().findClip("a")->mask->shape, MaskShape::ellipse);
    EXPECT_DOUBLE_EQ(p.session().findClip("a")->mask->feather, 0.2);

    const std::vector<std::pair<json, std::string>> refusals = {
        {{{"clipIds", {"a"}}, {"shape", "none"}, {"centerX", 2}}, "clips_mask.centerX is 2.0; it takes 0 to 1."},
        {{{"clipIds", {"a"}}, {"shape", "NONE"}}, "clips_mask.shape 'NONE' is not one of: rectangle, ellipse, none."},
        {{{"clipIds", {"a"}}, {"width", -0.1}}, "clips_mask.width is -0.1; it takes 0 to 1 of the clip's frame."},
        {{{"clipIds", {"b", "s"}}}, "s is an audio clip, and a mask shapes pictures only."},
        {{{"clipIds", json::array()}}, "clips_mask.clipIds is empty; name at least one clip."},
    };
    for (const auto& [arguments, message] : refusals) EXPECT_EQ(p.call("clips_mask", arguments).firstText(), message);
    EXPECT_FALSE(p.session().findClip("b")->mask);

    ToolsProject::replyJson(p.call("clips_mask", {{"clipIds", {"a"}}, {"shape", "none"}}));
    EXPECT_FALSE(p.session().findClip("a")->mask);
    EXPECT_EQ(p.project.document->undoManager().undoActionName(), "Agent: Remove Mask");
}

TEST(TransitionPlace, PlacesWithNotesAndChecksParameters) {
    ToolsProject p;
    threeClips(p);
    auto report = ToolsProject::replyJson(p.call("transition_place", {{"clipIds", {"b", "c", "a"}}, {"kind", "dipToBlack"}, {"durationFrames", 20}}));
    const auto& placed = *p.session().findClip("b")->incomingTransition;
    EXPECT_EQ(placed.kind, TransitionKind::dipToBlack);
    EXPECT_EQ(placed.durationFrames, 20);
    ASSERT_EQ(report["notes"].size(), 2u) << report.dump();
    EXPECT_EQ(report["notes"][0], "c does not touch the clip before it, since a gap sits between them, so the transition plays single-sided.");
    EXPECT_EQ(report["notes"][1], "a is the first clip on its track, with nothing before it to blend from, so the transition plays single-sided over the track beneath.");
    EXPECT_EQ(p.project.document->undoManager().undoActionName(), "Agent: Add 3 Transitions");

    const std::vector<std::pair<json, std::string>> refusals = {
        {{{"clipIds", {"b"}}, {"kind", "CrossDissolve"}},
         "transition_place.kind 'CrossDissolve' is not one of: crossDissolve, dipToBlack, dipToWhite, blurDissolve, push, linearWipe, whipPan, crossZoom, none."},
        {{{"clipIds", {"b"}}, {"durationFrames", 0}}, "transition_place.durationFrames is 0; a transition runs at least 1 frame."},
        {{{"clipIds", {"b"}}, {"params", {{"blur", 10}}}}, "crossDissolve has no param 'blur'. Its params: none."},
        {{{"clipIds", {"b"}}, {"kind", "crossZoom"}, {"params", {{"intensity", 2.5}}}}, "params.intensity takes 0.25 to 2.0."},
        {{{"clipIds", {"b"}}, {"kind", "linearWipe"}, {"params", {{"blur", 3}}}}, "linearWipe has no param 'blur'. Its params: direction, feather."},
        {{{"clipIds", {"b", "t"}}}, "t cannot take a picture transition; transitions go on video, image, and solid-color clips."},
        {{{"clipIds", {"b"}}, {"durationFrames", 51}},
         "transition_place.durationFrames runs longer than clip b, which lasts 50 frames; a transition plays inside its incoming clip."},
    };
    for (const auto& [arguments, message] : refusals) EXPECT_EQ(p.call("transition_place", arguments).firstText(), message);
    EXPECT_EQ(p.session().findClip("b")->incomingTransition->kind, TransitionKind::dipToBlack);

    auto removed = ToolsProject::replyJson(p.call("transition_place", {{"clipIds", {"b", "s"}}, {"kind", "none"}, {"durationFrames", 0}}));
    EXPECT_FALSE(p.session().findClip("b")->incomingTransition);
    EXPECT_FALSE(removed.contains("notes"));
}

}  // namespace
}  // namespace klavora::editor
