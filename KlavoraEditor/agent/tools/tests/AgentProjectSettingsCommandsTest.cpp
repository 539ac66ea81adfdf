#include "KlavoraEditor/agent/tools/tests/AgentToolsTestSupport.h"

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using nlohmann::json;
using toolstest::ToolsProject;

TEST(ProjectConfigure, ShapesTiersAndRatesWithTheirRefusals) {
    ToolsProject p;
    auto reply = ToolsProject::replyJson(p.call("project_configure", {{"aspectRatio", "9:16"}, {"quality", "720p"}}));
    EXPECT_EQ(reply["resolution"], "720x1280");
    EXPECT_EQ(reply["changed"], json::array({"resolution"}));
    EXPECT_EQ(p.active().width, 720);
    EXPECT_TRUE(p.session().agentSizedTimelineIds.count(p.active().id));

    reply = ToolsProject::replyJson(p.call("project_configure", {{"fps", 60}}));
    EXPECT_EQ(reply["changed"], json::array({"fps"}));
    EXPECT_EQ(reply["note"], "Every clip's frames were rescaled to 60 fps. Re-read timeline_read before the next frame-based edit.");
    EXPECT_EQ(p.session().findClip("b")->startFrame, 200);

    reply = ToolsProject::replyJson(p.call("project_configure", {{"fps", 60}}));
    EXPECT_EQ(reply["note"], "Nothing changed; the project already had these settings.");

    const std::vector<std::pair<json, std::string>> refusals = {
        {json::object(), "project_configure has nothing to change. Send fps, width with height, aspectRatio, or quality."},
        {{{"aspectRatio", "16:9"}, {"width", 1280}, {"fps", 0}},
         "project_configure: send aspectRatio or width and height, not both; the two can disagree."},
        {{{"fps", 121}}, "project_configure.fps is 121; it takes 1 to 120."},
        {{{"aspectRatio", "3:2"}}, "project_configure.aspectRatio '3:2' is not one of: 16:9, 9:16, 1:1, 4:5, 4:3, 2.39:1."},
        {{{"quality", "8K"}}, "project_configure.quality '8K' is not one of: 720p, 1080p, 1440p, 4K."},
        {{{"width", 20000}}, "The canvas would be 20000x1280; width and height each take 1 to 16384 pixels."},
    };
    for (const auto& [arguments, message] : refusals) EXPECT_EQ(p.call("project_configure", arguments).firstText(), message);
}

TEST(ProjectConfigure, QualityAloneScalesTheShortSideAndTruncates) {
    ToolsProject p;
    ToolsProject::replyJson(p.call("project_configure", {{"width", 1000}, {"height", 700}}));
    auto reply = ToolsProject::replyJson(p.call("project_configure", {{"quality", "720p"}}));
    EXPECT_EQ(reply["resolution"], "1028x720");
}

}  // namespace
}  // namespace klavora::editor
