#include "KlavoraEditor/agent/catalogue/ToolDescriptor.h"
#include "KlavoraEditor/agent/v2/AgentActionKinds.h"
#include "KlavoraEditor/agent/v2/AgentV2Schemas.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using nlohmann::json;

TEST(RecipeActionKinds, AdaptedSchemasAreClosedAndSpeakThisInterface) {
    const auto read = adaptedToolSchema(ToolWireName::timelineRead);
    const std::string description = read["description"];
    EXPECT_EQ(description.find("When: once"), std::string::npos);
    EXPECT_EQ(description.find("Selection:"), std::string::npos);
    EXPECT_NE(description.find("Frames: every clip range"), std::string::npos);
    EXPECT_EQ(read["additionalProperties"], false);

    const auto move = adaptedToolSchema(ToolWireName::clipsMove);
    EXPECT_FALSE(move["properties"].contains("ifRevision"));
    EXPECT_EQ(move["required"], json({"moves"}));
    EXPECT_NE(move["description"].get<std::string>().find("as with edit_apply place_batch"), std::string::npos);

    const auto effects = adaptedToolSchema(ToolWireName::effectsEdit)["description"].get<std::string>();
    EXPECT_NE(effects.find("as type: param (range, default): the list under effects in edit_apply's description. "
                           "Placement effects"),
              std::string::npos);
    const auto grade = adaptedToolSchema(ToolWireName::colorGrade);
    EXPECT_EQ(grade["properties"]["lut"]["properties"]["path"]["description"],
              "storedPath returned by library_manage prepare_look. Recipes accept only validated files already in "
              "managed LUT storage.");
    const auto replace = adaptedToolSchema(ToolWireName::clipsReplace);
    EXPECT_EQ(replace["properties"]["trim"]["description"], "keep (default) or reset; length stays fixed.");
    EXPECT_EQ(replace["description"].get<std::string>().rfind(
                  "Replace clips with ready, online same-kind library media in one undo step.", 0),
              0u);
    for (const auto& line : {replace["description"].get<std::string>()}) {
        std::size_t start = 0;
        for (auto end = line.find('\n'); end != std::string::npos; start = end + 1, end = line.find('\n', start))
            EXPECT_LE(end - start, 90u);
    }
    const auto titles = adaptedToolSchema(ToolWireName::titlesAdd);
    const auto& entry = titles["properties"]["entries"]["items"]["properties"];
    EXPECT_EQ(entry["animation"]["description"], "Motion preset; none removes it. fadeIn/rise/scaleIn/typeOn/scrollUp "
                                                 "affect the whole text; liveWord and word-prefixed presets animate words.");
    EXPECT_EQ(entry["textCase"]["description"].get<std::string>().rfind("Letter case: none, upper", 0), 0u);
}

TEST(RecipeActionKinds, KindSchemasAndTheFieldsText) {
    const auto remove = actionKindSchema("remove", ToolWireName::clipsDelete);
    EXPECT_EQ(remove["required"], json({"kind"}));  // clipIds was its only required field
    EXPECT_EQ(remove["properties"]["clipId"], json({{"type", "string"}}));
    const auto transition = actionKindSchema("transition", ToolWireName::transitionPlace);
    EXPECT_EQ(transition["required"], json({"kind", "parameters"}));
    EXPECT_EQ(transition["additionalProperties"], false);
    EXPECT_EQ(actionKindSchemas().size(), 17u);

    EXPECT_EQ(actionShapeSentence(), "Every action names its kind and carries its fields beside it, as in "
                                     "{\"kind\":\"adjust\",\"clipId\":\"c1\",\"speed\":2}; only transition keeps them "
                                     "inside parameters.");
    EXPECT_NE(actionItemSchema({"a"})["properties"]["kind"]["description"].get<std::string>().find(
                  ", except that transition keeps them inside parameters."),
              std::string::npos);
    const auto text = actionFieldsText({});
    EXPECT_NE(text.find(" remove, adjust, transition, mask, replace, text, grade and effects take one clip as clipId in "
                        "place of clipIds."),
              std::string::npos);
    EXPECT_NE(text.find("\nremove: clipIds* []"), std::string::npos);
    EXPECT_NE(text.find("\ntransition: parameters {clipIds* [], durationFrames, kind (crossDissolve|"), std::string::npos);
    EXPECT_NE(text.find(". speedCurve.points rows: {rate*, t*}"), std::string::npos);
    EXPECT_NE(text.find(". Slots by layout: " + canvasLayoutSummary()), std::string::npos);
    EXPECT_NE(text.find(". Effect types (type - name: the params that go inside params, each with its range and "
                        "default): texture.clarity"),
              std::string::npos);
    EXPECT_EQ(englishList({"a", "b", "c"}), "a, b and c");
}

TEST(RecipeActionKinds, RecipeToolDescriptors) {
    const auto apply = editApplyDescriptor();
    EXPECT_EQ(apply.inputSchema["required"], json({"actions"}));
    EXPECT_EQ(apply.inputSchema["properties"]["actions"]["items"]["anyOf"].size(), 4u + 17u);  // place, trim, title, text_look
    EXPECT_NE(apply.description.find("previewId binds a rendered candidate.\n\nAction fields by kind. Every action"),
              std::string::npos);
    EXPECT_NE(apply.description.find("\ntrim: clipId*, sourceSeconds* [], as"), std::string::npos);
    const auto snapshot = editSnapshotDescriptor();
    EXPECT_EQ(snapshot.annotations["readOnlyHint"], true);
    EXPECT_FALSE(snapshot.inputSchema.contains("required"));
}

}  // namespace
}  // namespace klavora::editor
