#include "KlavoraEditor/agent/catalogue/ToolDescriptor.h"

#include <gtest/gtest.h>

#include <cctype>

namespace klavora::editor {
namespace {

using nlohmann::json;

std::string lowercased(std::string text) {
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const ToolDescriptor& find(const std::vector<ToolDescriptor>& list, ToolWireName tool) {
    for (const auto& descriptor : list)
        if (descriptor.name == tool) return descriptor;
    throw std::runtime_error("missing descriptor");
}

TEST(ToolCatalogue, HoldsEveryToolOnceInGroupOrder) {
    const auto catalog = ToolDescriptor::catalog();
    ASSERT_EQ(catalog.size(), kToolCount);
    const std::vector<std::string> expected = {
        "timeline_read", "timeline_view", "timeline_create", "timeline_activate", "project_configure", "export_start",
        "export_status", "media_list", "media_view", "media_import", "media_organize", "clips_place", "clips_splice",
        "clips_move", "clips_delete", "tracks_edit", "clips_cut", "timeline_extract", "clips_adjust", "clips_animate",
        "canvas_arrange", "transition_place", "clips_mask", "clips_replace", "undo", "transcript_read", "transcript_cut",
        "silence_trim", "titles_add", "text_edit", "captions_generate", "color_grade", "effects_edit", "color_scopes",
        "project_control"};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(wireName(catalog[i].name), expected[i]);
    EXPECT_EQ(catalog, ToolDescriptor::catalog());
    for (const auto& descriptor : catalog) {
        EXPECT_EQ(descriptor.inputSchema["type"], "object");
        EXPECT_FALSE(descriptor.inputSchema.contains("description"));
        EXPECT_FALSE(descriptor.inputSchema.contains("additionalProperties"));
        EXPECT_EQ(descriptor.inputSchema.contains("/properties/ifRevision"_json_pointer), isMutatingTool(descriptor.name))
            << wireName(descriptor.name);
        EXPECT_EQ(lowercased(descriptor.description).find("sign in"), std::string::npos);
    }
}

TEST(ToolCatalogue, AddsIfRevisionOnlyToItsCopies) {
    const auto catalog = ToolDescriptor::catalog();
    EXPECT_EQ(find(catalog, ToolWireName::undo).inputSchema.dump(),
              R"({"properties":{"ifRevision":{"description":"Optional optimistic-concurrency check: the revision from your latest tool reply. If the project has changed since, the edit is refused.","minimum":0,"type":"integer"}},"type":"object"})");
    EXPECT_EQ(find(ToolDescriptor::baseCatalog(), ToolWireName::undo).inputSchema.dump(), R"({"type":"object"})");
    const auto& replace = find(catalog, ToolWireName::clipsReplace).inputSchema;
    EXPECT_EQ(replace["required"], json({"clipIds", "mediaRef"}));
    EXPECT_EQ(replace["properties"].size(), 5u);
    const auto& control = catalog.back();
    EXPECT_EQ(control.name, ToolWireName::projectControl);
    EXPECT_EQ(control.inputSchema["required"], json({"action"}));
    EXPECT_EQ(control.inputSchema["properties"]["aspectRatio"]["enum"], json({"16:9", "9:16", "1:1", "4:5", "4:3", "2.39:1"}));
}

TEST(ToolCatalogue, SchemasKeepWholeNumbersAndRealsApart) {
    const auto catalog = ToolDescriptor::catalog();
    EXPECT_EQ(find(catalog, ToolWireName::exportStart).inputSchema["properties"]["range"].dump(),
              R"({"description":"Video/audio only. Half-open timeline range; omitted exports the whole timeline.","properties":{"endFrame":{"description":"Must be greater than startFrame and within the timeline.","minimum":1,"type":"integer"},"startFrame":{"minimum":0,"type":"integer"}},"required":["startFrame","endFrame"],"type":"object"})");
    const auto& adjust = find(catalog, ToolWireName::clipsAdjust).inputSchema["properties"];
    EXPECT_EQ(adjust["speed"]["minimum"].dump(), "0.01");
    EXPECT_EQ(adjust["speed"]["maximum"].dump(), "1000.0");
    EXPECT_EQ(adjust["audioPan"]["minimum"].dump(), "-1");
    EXPECT_EQ(adjust["transform"]["properties"]["width"].dump(), R"({"exclusiveMinimum":0,"type":"number"})");
    EXPECT_EQ(adjust["speedCurve"]["properties"]["preset"]["description"],
              "Choose a preset by id: montage = Alternating Speed; hero = Slow Middle; bullet = Brief Slowdown; jumpCut = "
              "Fast Middle; flashIn = Fast Start; flashOut = Fast Finish. If points are also supplied, preset takes "
              "priority.");
    EXPECT_EQ(find(catalog, ToolWireName::tracksEdit).inputSchema["properties"]["remove"]["items"].dump(),
              R"({"anyOf":[{"type":"integer"},{"properties":{"index":{"type":"integer"},"trackId":{"type":"string"}},"type":"object"}]})");
    const auto& grade = find(catalog, ToolWireName::colorGrade).inputSchema["properties"];
    EXPECT_EQ(grade["adjustments"]["properties"]["temperature"].dump(),
              R"({"description":"Color temperature in kelvin. HIGHER = WARMER, lower is cooler (6500 = neutral). 1800...15000.","maximum":15000.0,"minimum":1800.0,"type":"number"})");
    EXPECT_EQ(grade["wheels"]["properties"]["midtones"]["properties"]["brightness"]["description"],
              "The brightness of the midtones, -50...100 % (0 = neutral).");
    EXPECT_EQ(grade["wheels"]["properties"]["midtones"]["properties"]["hue"]["maximum"].dump(), "360");
}

TEST(ToolCatalogue, GeneratedTextsReadAsAdvertised) {
    EXPECT_EQ(canvasLayoutSummary(),
              "fullscreen: stage; split: left, right; stack: top, bottom; corner_bottom_right: stage, corner; "
              "corner_bottom_left: stage, corner; corner_top_right: stage, corner; corner_top_left: stage, corner; quad: "
              "top_left, top_right, bottom_left, bottom_right; side_panel: stage 70% wide, panel 30% wide; thirds: "
              "left, middle, right.");
    EXPECT_EQ(effectTypesDescription(),
              "texture.clarity - Clarity & Haze: localContrast (-100...100%, 0), hazeRemoval (-100...100%, 0). "
              "texture.sharpen - Sharpen: strength (0...200%, 0). texture.denoise - Noise Reduction: strength "
              "(0...100%, 0). defocus.gaussian - Gaussian Blur: blurRadius (0...100px, 0). defocus.motion - Motion "
              "Blur: streakLength (0...100px, 0), streakAngle (-180...180°, 0). matte.chroma - Chroma Key: screenHue "
              "(0...360°, 120), range (0...100%, 0), edgeSoftness (0...100%, 15), spillSuppression (0...100%, 60). "
              "finish.grain - Film Grain: strength (0...100%, 0), grainSize (0.5...6px, 2). finish.vignette - "
              "Vignette: strength (-100...100%, 0), size (0...100%, 55), curvature (-100...100%, 50), falloff "
              "(0...100%, 65). finish.glow - Glow: strength (0...100%, 0), haloRadius (0...100px, 24), cutoff "
              "(0...100%, 70), halation (0...100%, 0). finish.motionBlur - Movement Blur: shutterAngle (0...360°, 0). "
              "finish.shadow - Drop Shadow: opacity (0...100%, 0), blurRadius (0...200pt, 40), offsetX "
              "(-200...200pt, 0), offsetY (-200...200pt, 16).");
    EXPECT_EQ(exampleEffectType(), "finish.grain");
    const auto catalog = ToolDescriptor::catalog();
    const auto& cut = find(catalog, ToolWireName::transcriptCut);
    const std::string pacing = "snappy keeps 80 ms (a jump-cut feel for short-form), natural keeps 200 ms (the default, "
                               "a normal speaking beat), relaxed keeps 400 ms (a breath between sentences).";
    EXPECT_NE(cut.description.find("pacing controls silence retained at each seam: " + pacing + " Read"), std::string::npos);
    EXPECT_EQ(cut.inputSchema["properties"]["pacing"]["description"],
              "How much silence the seam keeps where words were cut. " + pacing +
                  " The cut words themselves are always removed in full.");
    EXPECT_NE(find(catalog, ToolWireName::canvasArrange).description.find("Layout definitions: fullscreen: stage;"),
              std::string::npos);
}

TEST(ToolCatalogue, StyledTextToolsShareTheStylingVocabulary) {
    const auto catalog = ToolDescriptor::catalog();
    const auto& entry = find(catalog, ToolWireName::titlesAdd).inputSchema["properties"]["entries"]["items"];
    EXPECT_EQ(entry["properties"].size(), 42u);
    EXPECT_EQ(entry["required"], json({"startFrame", "endFrame", "content"}));
    const auto& edit = find(catalog, ToolWireName::textEdit).inputSchema;
    EXPECT_EQ(edit["properties"].size(), 44u + 1);  // with ifRevision
    EXPECT_FALSE(edit.contains("required"));
    const auto& captions = find(catalog, ToolWireName::captionsGenerate).inputSchema["properties"];
    EXPECT_EQ(captions.size(), 47u + 1);
    EXPECT_EQ(captions["style"]["enum"].size(), 37u);
    EXPECT_EQ(captions["style"]["enum"].back(), "plain");
    EXPECT_EQ(entry["properties"]["style"]["enum"].size(), 36u);
    EXPECT_EQ(captions["transform"]["properties"].size(), 2u);
    EXPECT_EQ(entry["properties"]["animation"]["description"],
              "The motion preset; 'none' removes it. For the whole text: fadeIn (Fade In), rise (Rise), scaleIn (Scale "
              "In), typeOn (Type On), scrollUp (Rolling Credits). Word by word: liveWord (Live Word), wordFade (Word "
              "Fade), wordRise (Word Rise), wordPop (Word Pop), wordCycle (Word Cycle), wordColor (Word Color), "
              "wordBox (Word Box).");
    EXPECT_EQ(entry["properties"]["backgroundPadding"].dump(),
              R"({"anyOf":[{"maximum":2000.0,"minimum":0,"type":"number"},{"items":{"maximum":2000.0,"minimum":0,"type":"number"},"maxItems":4,"minItems":1,"type":"array"}],"description":"Space inside the text box in canvas points: one number, or 1 to 4 in CSS order."})");
    EXPECT_EQ(entry["properties"]["content"]["description"], "The text. \\n starts a new line.");
}

TEST(SchemaBuilders, WriteOnlyWhatIsGiven) {
    EXPECT_EQ(objectSchema().dump(), R"({"type":"object"})");
    EXPECT_EQ(objectSchema(json::object(), {"a"}).dump(), R"({"required":["a"],"type":"object"})");
    EXPECT_EQ(propertySchema("array", {.items = propertySchema("string")}).dump(), R"({"items":{"type":"string"},"type":"array"})");
    EXPECT_EQ(propertySchema("object", {.properties = json::object()}).dump(), R"({"properties":{},"type":"object"})");
    EXPECT_EQ(propertySchema("number", {.minimum = 0.0}).dump(), R"({"minimum":0.0,"type":"number"})");
    EXPECT_EQ(schemaNumberText(-50), "-50");
    EXPECT_EQ(schemaNumberText(0.5), "0.5");
    EXPECT_EQ(schemaNumberText(6.0), "6");
}

}  // namespace
}  // namespace klavora::editor
