// The recipe's own text actions and the lowering steps of its tool-backed actions: length agreement,
// effect names and mixed arranges.
#include "KlavoraEditor/agent/recipes/AgentEditRecipe.h"
#include "KlavoraEditor/agent/recipes/AgentEditRecipeShapes.h"
#include "KlavoraEditor/agent/recipes/AgentEditRecipeWarnings.h"

#include "KlavoraEditor/agent/cliptools/ClipTools.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/agent/tools/AgentTools.h"
#include "KlavoraEditor/core/text/TextLook.h"
#include "KlavoraEditor/engine/session/LibraryAsset.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;
using test_support::makeClip;
using test_support::makeTrack;

struct ActionFixture {
    test_support::SessionFixture f;
    std::shared_ptr<AgentToolTable> tools = std::make_shared<AgentToolTable>();

    ActionFixture() {
        addClipTools(*tools);
        addAgentTools(*tools);
        auto timelines = session().timelines;
        timelines[0].tracks = {makeTrack("v1", {makeClip("a", 0, 100), makeClip("b", 100, 50)})};
        session().assignTimelines(timelines);
        auto asset = std::make_shared<LibraryAsset>();
        asset->id = "m1";
        asset->name = "m1";
        asset->type = MediaKind::video;
        asset->durationSeconds = 20;
        asset->url = "/media/m1";
        auto still = std::make_shared<LibraryAsset>(*asset);
        still->id = "s1";
        still->type = MediaKind::audio;
        session().setMediaAssets({asset, still});
    }
    EditorSession& session() { return *f.session; }
    EditRecipePlan run(const std::vector<Json>& actions) { return runEditRecipe(actions, session(), tools); }
    std::string failure(const std::vector<Json>& actions) {
        try {
            run(actions);
        } catch (const AgentRecipeFailure& failure) {
            return failure.message();
        }
        return "the recipe ran";
    }
    static const Clip* find(const EditRecipePlan& plan, const std::string& id) {
        for (const auto& track : plan.timeline.tracks)
            for (const auto& clip : track.clips)
                if (clip.id == id) return &clip;
        return nullptr;
    }
};

Json title(Json extra = Json::object()) {
    Json action = {{"kind", "title"}, {"text", "Hello"}, {"atFrame", 10}, {"durationFrames", 30}};
    for (const auto& item : extra.items()) action[item.key()] = item.value();
    return action;
}

TEST(AgentEditRecipeActions, ATitleGetsItsOwnTrackWithItsLook) {
    ActionFixture fixture;
    const auto plan = fixture.run({title({{"as", "t"}, {"look", {{"size", "48"}, {"font", "Helvetica"}, {"alignment", "left"}}}})});
    const Clip* made = ActionFixture::find(plan, plan.references.at("t"));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->mediaType, MediaKind::text);
    EXPECT_EQ(made->textContent, "Hello");
    EXPECT_EQ(made->startFrame, 10);
    EXPECT_EQ(made->durationFrames, 30);
    ASSERT_TRUE(made->textStyle);
    EXPECT_DOUBLE_EQ(made->textStyle->fontSize, 48);
    EXPECT_EQ(plan.timeline.tracks.size(), 2u);  // a new video layer for it
    // On a given track it stays there; 10000 bytes of text are accepted.
    const auto onTrack = fixture.run({title({{"as", "t"}, {"trackId", "v1"}, {"atFrame", 200}, {"text", std::string(10000, 'x')}})});
    EXPECT_EQ(onTrack.timeline.tracks.size(), 1u);

    const std::vector<std::pair<Json, std::string>> refused = {
        {title({{"text", std::string(10001, 'x')}}), "A title needs 1 to 10000 UTF-8 bytes of text."},
        {title({{"text", std::string(4000 * 3, 'x')}}), "A title needs 1 to 10000 UTF-8 bytes of text."},
        {title({{"text", ""}}), "A title needs 1 to 10000 UTF-8 bytes of text."},
        {title({{"durationFrames", 0}}), "The title range is outside the supported timeline."},
        {title({{"atFrame", 99999990}, {"durationFrames", 11}}), "The title range is outside the supported timeline."},
        {title({{"look", "bold"}}), "look needs an object."},
        {title({{"look", {{"weight", 700}}}}), "look does not take 'weight'. It takes: alignment, color, font, size."},
        {title({{"look", {{"size", true}}}}), "size takes a finite number."},
        {title({{"look", {{"size", "big"}}}}), "size takes a finite number."},
        {title({{"look", {{"font", 3}}}}), "font is required."},
        {title({{"motion", 2}}), "motion is required."},
        {title({{"speed", 2}}), "title does not take 'speed'"},
    };
    for (const auto& [action, message] : refused)
        EXPECT_EQ(fixture.failure({action}).rfind(message, 0), 0u) << fixture.failure({action});
}

TEST(AgentEditRecipeActions, ATextLookRestylesNamedTitlesAndWarnsOfAMissingFont) {
    ActionFixture fixture;
    TextLook look;
    look.style.fontName = "NoSuchFont-Zq9";
    look.style.fontSize = 64;
    const Json value = look;
    const auto plan = fixture.run({title({{"as", "t"}}), {{"kind", "text_look"}, {"clipIds", {"@t", "@t"}}, {"look", value}}});
    const Clip* styled = ActionFixture::find(plan, plan.references.at("t"));
    ASSERT_TRUE(styled && styled->textStyle);
    EXPECT_EQ(styled->textStyle->fontName, "NoSuchFont-Zq9");
    EXPECT_DOUBLE_EQ(styled->textStyle->fontSize, 64);
    ASSERT_EQ(plan.warnings.size(), 1u);
    EXPECT_NE(plan.warnings[0].find("NoSuchFont-Zq9"), std::string::npos);

    auto withName = value;
    withName["name"] = "Bold";
    const std::vector<std::pair<Json, std::string>> refused = {
        {{{"kind", "text_look"}, {"clipIds", {"@t"}}}, "text_look needs a look from library_manage text_looks."},
        {{{"kind", "text_look"}, {"clipIds", {"@t"}}, {"look", "bold"}}, "text_look needs a look from library_manage text_looks."},
        {{{"kind", "text_look"}, {"clipIds", {"@t"}}, {"look", withName}}, "look does not take 'name'."},
        {{{"kind", "text_look"}, {"look", value}}, "Choose between 1 and 1000 title or caption clips."},
        {{{"kind", "text_look"}, {"clipIds", {"a"}}, {"look", value}}, "A saved look can only be applied to titles and captions."},
        {{{"kind", "text_look"}, {"as", "x"}, {"clipIds", {"@t"}}, {"look", value}}, "text_look does not take 'as'."},
    };
    for (const auto& [action, message] : refused) {
        const auto text = fixture.failure({title({{"as", "t"}}), action});
        EXPECT_NE(text.find(message.substr(0, message.size() - 1)), std::string::npos) << text;
    }
}

TEST(AgentEditRecipeActions, ASourceSpanAndALengthMustAgree) {
    ActionFixture fixture;
    const Json insert = {{"kind", "insert_batch"},
                         {"parameters",
                          {{"trackIndex", "v1"}, {"atFrame", 100},
                           {"entries", {{{"mediaRef", "m1"}, {"source", {1.5, 4}}, {"durationFrames", 60}}}}}}};
    EXPECT_EQ(fixture.failure({insert}),
              "entries[0]: source [1.5, 4] runs 75 frames, and durationFrames is 60. Send one of the two, or values that "
              "agree.");
    const Json place = {{"kind", "place_batch"},
                        {"parameters",
                         {{"entries",
                           {{{"mediaRef", "m1"}, {"trackIndex", 0}, {"startFrame", 200}, {"endFrame", 245}, {"source", {1, 2.5}}}}}}}};
    const auto plan = fixture.run({place});
    EXPECT_EQ(plan.actions[0]["parameters"]["entries"][0].contains("endFrame"), true);  // kept as sent in the record
    ASSERT_EQ(plan.timeline.tracks[0].clips.size(), 3u);
    EXPECT_EQ(plan.timeline.tracks[0].clips[2].durationFrames, 45);
    auto disagreeing = place;
    disagreeing["parameters"]["entries"][0]["endFrame"] = 250;
    EXPECT_EQ(fixture.failure({disagreeing}),
              "entries[0]: source [1, 2.5] runs 45 frames, and endFrame - startFrame is 50. Send one of the two, or values "
              "that agree.");
}

TEST(AgentEditRecipeActions, ShortEffectNamesAndStraySettingsAreShaped) {
    EXPECT_EQ(resolveEffectName("Gaussian"), "defocus.gaussian");
    EXPECT_EQ(resolveEffectName("grade.exposure"), "grade.exposure");
    EXPECT_EQ(resolveEffectName("sparkle"), "sparkle");
    const auto shaped = shapeToolParameters(
        {{"clipId", "c"}, {"effects", {{{"type", "gaussian"}, {"blurRadius", 12}, {"params", {{"blurRadius", 4}}}}}},
         {"remove", {"EXPOSURE", 3}}},
        ToolWireName::effectsEdit);
    EXPECT_EQ(shaped["effects"][0]["type"], "defocus.gaussian");
    EXPECT_EQ(shaped["effects"][0]["params"], (Json{{"blurRadius", 4}}));  // params wins over the stray key
    EXPECT_FALSE(shaped["effects"][0].contains("blurRadius"));
    EXPECT_EQ(shaped["remove"], (Json{"grade.exposure", 3}));
}

TEST(AgentEditRecipeActions, AMixedArrangePlacesNewMediaAboveThenReframesEverySlot) {
    ActionFixture fixture;
    const auto plan = fixture.run({{{"kind", "arrange"},
                                    {"layout", "corner_bottom_right"},
                                    {"startFrame", 0},
                                    {"endFrame", 60},
                                    {"slots", {{{"slot", "main"}, {"clipIds", {"a"}}}, {{"slot", "corner"}, {"mediaRef", "m1"}}}}}});
    ASSERT_EQ(plan.timeline.tracks.size(), 2u);  // a new track above the existing one
    const auto& top = plan.timeline.tracks[0];
    ASSERT_EQ(top.clips.size(), 1u);
    EXPECT_EQ(top.clips[0].mediaRef, "m1");
    EXPECT_LT(top.clips[0].transform.width, 1.0);  // framed into the corner
    for (const auto& note : plan.warnings) EXPECT_EQ(note.rfind("The existing track order decides", 0), std::string::npos);

    const Json reframeStage = {{"slot", "stage"}, {"clipIds", {"a"}}};
    const Json reframeCorner = {{"slot", "corner"}, {"clipIds", {"a"}}};
    const std::vector<std::pair<Json, std::string>> refused = {
        {{{{"slot", "stage"}, {"mediaRef", "m1"}}, reframeCorner},
         "arrange puts new media on a new track above the timeline, and slot 'stage' draws under 'corner'. Place that "
         "media with place_batch first, then arrange every slot with clipIds; track order decides what draws on top."},
        {{reframeStage, {{"slot", "corner"}, {"mediaRef", "s1"}}}, "Slot 'corner' takes a video or image asset, and s1 is audio."},
    };
    for (const auto& [slotList, message] : refused)
        EXPECT_EQ(fixture.failure({{{"kind", "arrange"}, {"layout", "corner_bottom_right"}, {"endFrame", 60}, {"slots", slotList}}}),
                  message);
    EXPECT_EQ(fixture.failure({{{"kind", "arrange"},
                                {"layout", "corner_bottom_right"},
                                {"endFrame", 900},
                                {"slots", {{{"slot", "main"}, {"clipIds", {"a"}}}, {{"slot", "corner"}, {"mediaRef", "m1"}}}}}}),
              "slots[1]: endFrame - startFrame asks for 900 frames, and the source holds only 600.");
}

TEST(AgentEditRecipeActions, NewPicturesOverTitlesBelowAreWarnedAbout) {
    const Clip title = makeClip("t1", 0, 90, MediaKind::text);
    Timeline previous;
    previous.tracks = {makeTrack("titles", {title}, MediaKind::text)};
    auto warningsFor = [&](Clip placed, std::vector<Clip> titles = {}, bool hidden = false) {
        Timeline result = previous;
        if (!titles.empty()) result.tracks[0].clips = titles;
        Track top = makeTrack("new", {placed});
        top.hidden = hidden;
        result.tracks.insert(result.tracks.begin(), top);
        return hiddenTitleWarnings(result, previous, {{placed.id, 0}});
    };
    const Clip full = makeClip("k", 0, 90);
    ASSERT_EQ(warningsFor(full).size(), 1u);
    EXPECT_EQ(warningsFor(full)[0],
              "Action 0 put a clip on a new top track over 1 title on a lower track (frames 0 to 90), which it may hide. "
              "To keep it visible, send trackId for a track below the titles, or raise their track with a tracks "
              "reorder.");
    Clip second = makeClip("t2", 100, 20, MediaKind::text);
    Clip longer = makeClip("k", 0, 110);
    EXPECT_NE(warningsFor(longer, {title, second})[0].find("over 2 titles on lower tracks (frames 0 to 110)"),
              std::string::npos);

    Clip left = full;
    left.transform.centerX = 0.25;
    left.transform.width = 0.5;
    Clip rightTitle = title;
    rightTitle.transform.centerX = 0.75;
    rightTitle.transform.width = 0.5;
    Clip turned = left;
    turned.transform.rotation = 10;
    Clip after = makeClip("k", 90, 30);
    const std::vector<std::tuple<Clip, std::vector<Clip>, bool, std::size_t>> cases = {
        {left, {rightTitle}, false, 0u},                               // side by side
        {turned, {rightTitle}, false, 1u},                             // a turned box may reach it
        {makeClip("k", 0, 90, MediaKind::audio), {}, false, 0u},       // sound hides nothing
        {full, {}, true, 0u},                                          // a hidden track
        {after, {}, false, 0u},                                        // starts where the title ends
    };
    for (const auto& [placed, titles, hidden, count] : cases)
        EXPECT_EQ(warningsFor(placed, titles, hidden).size(), count) << placed.id << " " << placed.startFrame;
}

}  // namespace
}  // namespace klavora::editor
