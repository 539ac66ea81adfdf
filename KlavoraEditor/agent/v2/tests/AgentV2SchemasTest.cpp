#include "KlavoraEditor/agent/router/AgentToolTable.h"
#include "KlavoraEditor/agent/v2/AgentV2Schemas.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using nlohmann::json;

TEST(SecondInterfaceVocabulary, ToolNamesReadInItsOwnWords) {
    EXPECT_EQ(translateToolNames("Run clips_place, then clips_cut; timeline_view shows it; undo stays."),
              "Run edit_apply place_batch, then edit_apply split; inspect frame shows it; undo stays.");
    EXPECT_EQ(translateToolNames("project_control action='open'"), "project_manage project action='open'");
    EXPECT_EQ(serviceOperationKind("inspect", "frame"), ToolWireName::timelineView);
    EXPECT_FALSE(serviceOperationKind("inspect", "Frame"));
}

TEST(SecondInterfaceVocabulary, FieldNotation) {
    const json schema = {
        {"type", "object"},
        {"required", {"zeta"}},
        {"properties",
         {{"alpha", {{"type", "integer"}, {"enum", {1, 2, 4}}}},
          {"zeta", {{"type", "string"}}},
          {"box", {{"type", "object"}, {"properties", {{"inner", {{"type", "object"}, {"properties", {{"x", {{"type", "number"}}}}}}}}}}},
          {"rows", {{"type", "array"}, {"items", {{"type", "object"}, {"properties", {{"t", {{"type", "number"}}}}}, {"required", {"t"}}}}}},
          {"tags", {{"type", "array"}, {"items", {{"type", "string"}, {"enum", {"a", "b"}}}}}}}}};
    EXPECT_EQ(schemaFieldList(schema, false), "zeta*, alpha (1|2|4), box {inner {…}}, rows [{t*}], tags [] (a|b)");
}

TEST(SecondInterfaceVocabulary, ClosedSchemasAndTheToolList) {
    EXPECT_EQ(closedObjectSchema(json::object()).dump(), R"({"additionalProperties":false,"properties":{},"type":"object"})");
    EXPECT_EQ(contextPropertySchema()["required"], json({"epoch", "timelineId", "revision"}));

    AgentToolTable tools;
    addRouterTools(tools);
    tools.setProjectControl([](const ToolArgs&, AgentCommandRouter&, ToolOutcome) {});
    const auto list = secondInterfaceToolList(tools);
    ASSERT_EQ(list.size(), 8u);  // only what is built
    EXPECT_EQ(list[0].name, "project_manage");
    EXPECT_EQ(list[1].name, "library_manage");
    EXPECT_EQ(list[2].name, "inspect");
    EXPECT_EQ(list[3].name, "speech_apply");
    EXPECT_EQ(list[4].name, "delivery_manage");  // its source records need no first-interface tool
    EXPECT_EQ(list[5].name, "edit_undo");
    EXPECT_EQ(list[6].name, "edit_snapshot");
    EXPECT_EQ(list[7].name, "edit_apply");
    EXPECT_NE(list[7].description.find("\ntext_look: clipIds* [], look* {sourceFPS*, style* {…}, motion}"),
              std::string::npos)
        << list[7].description;
    EXPECT_EQ(list[5].inputSchema.dump(), R"({"additionalProperties":false,"properties":{},"type":"object"})");
    EXPECT_EQ(list[1].inputSchema["properties"]["operation"]["enum"], json({"background_removal"}));
    EXPECT_EQ(list[2].inputSchema["properties"]["operation"]["enum"], json({"subject"}));
    EXPECT_EQ(list[3].inputSchema["properties"]["operation"]["enum"], json({"audio"}));
    const auto& manage = list[0];
    EXPECT_EQ(manage.inputSchema["properties"]["operation"]["enum"], json({"project", "markers", "playback", "shots", "clip_media", "voiceover", "revisions"}));
    for (const auto& branch : manage.inputSchema["anyOf"]) {
        EXPECT_EQ(branch["additionalProperties"], false);
        if (branch["properties"].contains("context")) {
            EXPECT_EQ(branch["properties"]["context"], json({{"type", "object"}}));
        }
    }
    EXPECT_FALSE(manage.inputSchema["anyOf"][0]["properties"].contains("context"));  // the project operation takes none
    EXPECT_NE(manage.description.find("\nmarkers: parameters {action* (list|add|update|delete), frame, id, name, offset}. "
                                      "UUIDs; add at playhead by default; list pages 100"),
              std::string::npos)
        << manage.description;
    EXPECT_EQ(manage.description.find("project_control"), std::string::npos);
    EXPECT_EQ(manage.annotations["destructiveHint"], true);
}

}  // namespace
}  // namespace klavora::editor
