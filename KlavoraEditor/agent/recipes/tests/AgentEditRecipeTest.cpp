#include "KlavoraEditor/agent/recipes/AgentEditRecipe.h"
#include "KlavoraEditor/agent/recipes/AgentEditRecipeShapes.h"

#include "KlavoraEditor/agent/cliptools/ClipTools.h"
#include "KlavoraEditor/agent/router/AgentCommandRouter.h"
#include "KlavoraEditor/engine/editplanning/RangeRippleDelete.h"
#include "KlavoraEditor/engine/session/LibraryAsset.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;
using test_support::makeClip;
using test_support::makeTrack;

struct RecipeFixture {
    test_support::SessionFixture f;
    std::shared_ptr<AgentToolTable> tools = std::make_shared<AgentToolTable>();

    RecipeFixture() {
        addClipTools(*tools);
        auto timelines = session().timelines;
        timelines[0].tracks = {makeTrack("v1", {makeClip("a", 0, 100), makeClip("b", 100, 50)})};
        session().assignTimelines(timelines);
    }
    EditorSession& session() { return *f.session; }
    EditRecipePlan run(const std::vector<Json>& actions) { return runEditRecipe(actions, session(), tools); }
    AgentRecipeFailure failure(const std::vector<Json>& actions) {
        try {
            run(actions);
        } catch (const AgentRecipeFailure& failure) {
            return failure;
        }
        ADD_FAILURE() << "the recipe ran";
        return AgentRecipeFailure("", "");
    }
};

TEST(AgentEditRecipe, RunsDelegatedActionsOnACopyAndLeavesTheSessionAlone) {
    RecipeFixture fixture;
    installRangeRippleDelete(fixture.session());
    const auto before = fixture.session().timelines;
    const auto plan = fixture.run({
        {{"kind", "split"}, {"splits", {{{"clipId", "a"}, {"atFrame", 40}}}}},  // its fields beside the kind
        {{"kind", "extract"}, {"parameters", {{"trackIndex", "v1"}, {"ranges", {{40, 60}}}}}},
    });
    EXPECT_EQ(fixture.session().timelines, before);
    const auto& clips = plan.timeline.tracks[0].clips;
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0].durationFrames, 40);
    EXPECT_EQ(clips[1].startFrame, 40);   // the right half lost its first 20 frames
    EXPECT_EQ(clips[1].durationFrames, 40);
    EXPECT_EQ(clips[2].startFrame, 80);   // "b" closed up
    ASSERT_EQ(plan.actions.size(), 2u);
    EXPECT_TRUE(plan.actions[0].contains("parameters"));
}

TEST(AgentEditRecipe, ATrimNamedWithAsIsAddressedByLaterActions) {
    RecipeFixture fixture;
    const auto plan = fixture.run({
        {{"kind", "trim"}, {"as", "t"}, {"clipId", "a"}, {"sourceSeconds", {1, 3}}},
        {{"kind", "adjust"}, {"parameters", {{"clipIds", {"@t"}}, {"opacity", 0.5}}}},
    });
    EXPECT_EQ(plan.references, (std::map<std::string, std::string>{{"t", "a"}}));
    const auto& trimmed = plan.timeline.tracks[0].clips[0];
    EXPECT_EQ(trimmed.id, "a");
    EXPECT_EQ(trimmed.trimStartFrame, 30);
    EXPECT_EQ(trimmed.durationFrames, 60);
    EXPECT_DOUBLE_EQ(trimmed.opacity, 0.5);
}

TEST(AgentEditRecipe, FailuresNameTheActionAndItsCode) {
    RecipeFixture fixture;
    const std::vector<std::tuple<std::vector<Json>, std::string, std::string, std::optional<std::int64_t>>> cases = {
        {{}, "invalid_request", "A recipe needs 1 to 32 actions.", std::nullopt},
        {{{{"kind", "dance"}}}, "unsupported_action", "Unknown recipe action. Use a kind from edit_apply's schema.", 0},
        {{{{"op", "move"}}}, "invalid_action", "kind is required.", 0},
        {{{{"kind", "split"}, {"parameters", {{"ifRevision", 3}}}}}, "invalid_action",
         "split needs parameters; the recipe context supplies its revision guard.", 0},
        {{{{"kind", "split"}, {"as", "x"}, {"parameters", Json::object()}}}, "invalid_action", "split does not take 'as'", 0},
        {{{{"kind", "adjust"}, {"clipIds", {"a"}}, {"opacity", 0.5}}, {{"kind", "split"}, {"frames", {10}}}},
         "invalid_action", "clips_cut needs trackIndex alongside frames.", 1},
        {{{{"kind", "translated_captions"}, {"language", "es"}}}, "unsupported_action",
         "The translated_captions action needs captions and their translation, which are not built yet", 0},
        {{{{"kind", "trim"}, {"clipId", "a"}}}, "invalid_action", "trim needs sourceSeconds.", 0},
        {{{{"kind", "trim"}, {"clipId", "@nobody"}, {"sourceSeconds", {1, 2}}}}, "invalid_action",
         "No earlier action is named '@nobody'.", 0},
        {{{{"kind", "trim"}, {"clipId", "a"}, {"sourceSeconds", {0, 5}}}}, "invalid_action",
         "trim shortens matching source windows of linked clips.", 0},
    };
    for (const auto& [actions, code, message, index] : cases) {
        const auto failure = fixture.failure(actions);
        EXPECT_EQ(failure.code(), code) << failure.message();
        EXPECT_NE(failure.message().find(message), std::string::npos) << failure.message();
        EXPECT_EQ(failure.actionIndex(), index) << failure.message();
    }
}

TEST(AgentEditRecipeShapes, NearMissShapesBecomeCanonical) {
    EXPECT_EQ(inferRecipeActionKind({{"place", {{"assetId", "a1"}}}}), (Json{{"assetId", "a1"}, {"kind", "place"}}));
    EXPECT_EQ(inferRecipeActionKind({{"place", "a1"}}), (Json{{"place", "a1"}}));
    EXPECT_EQ(inferRecipeActionKind({{"op", "trim"}, {"clipId", "c1"}, {"sourceSeconds", {0, 2}}}),
              (Json{{"clipId", "c1"}, {"kind", "trim"}, {"sourceSeconds", {0, 2}}}));
    EXPECT_EQ(inferRecipeActionKind({{"action", "move"}}), (Json{{"action", "move"}}));
    EXPECT_EQ(normalizeRecipeActionParameters({{"kind", "title"}, {"as", "t1"}, {"parameters", {{"text", "Hi"}}}}),
              (Json{{"as", "t1"}, {"kind", "title"}, {"text", "Hi"}}));
    EXPECT_EQ(normalizeRecipeActionParameters({{"kind", "arrange"}, {"as", "a"}, {"layout", "split"}}),
              (Json{{"as", "a"}, {"kind", "arrange"}, {"parameters", {{"layout", "split"}}}}));
    EXPECT_EQ(shapeToolParameters({{"clipId", "c"}, {"atFrame", 120}}, ToolWireName::clipsMove),
              (Json{{"moves", {{{"clipId", "c"}, {"toFrame", 120}}}}}));
    EXPECT_EQ(shapeToolParameters({{"clipId", "c"}, {"toFrame", 1}, {"atFrame", 2}}, ToolWireName::clipsMove),
              (Json{{"atFrame", 2}, {"clipId", "c"}, {"toFrame", 1}}));
    EXPECT_EQ(shapeToolParameters({{"clipId", "c"}, {"opacity", 1}}, ToolWireName::clipsAdjust),
              (Json{{"clipIds", {"c"}}, {"opacity", 1}}));
}

}  // namespace
}  // namespace klavora::editor

namespace klavora::editor {
namespace {

struct PlaceFixture : RecipeFixture {
    PlaceFixture() {
        auto asset = [](std::string id, MediaKind type) {
            auto made = std::make_shared<LibraryAsset>();
            made->id = std::move(id);
            made->type = type;
            made->name = made->id;
            made->durationSeconds = 20;
            made->url = "/media/" + made->id;
            return made;
        };
        session().setMediaAssets({asset("m1", MediaKind::video), asset("s1", MediaKind::audio)});
    }
    static Json place(const std::string& asset, std::int64_t at, Json extra = Json::object()) {
        extra["kind"] = "place";
        extra["assetId"] = asset;
        extra["atFrame"] = at;
        return extra;
    }
    std::string trackOf(const EditRecipePlan& plan, const std::string& clipId) {
        for (const auto& track : plan.timeline.tracks)
            for (const auto& clip : track.clips)
                if (clip.id == clipId) return track.id;
        return "";
    }
};

TEST(AgentEditRecipePlace, TracklessPlacesShareTheirLaneTrackWhereTheyChangeNothing) {
    PlaceFixture fixture;
    const auto plan = fixture.run({PlaceFixture::place("m1", 0, {{"durationFrames", 30}, {"as", "first"}}),
                                   PlaceFixture::place("m1", 100, {{"durationFrames", 30}, {"as", "second"}}),
                                   PlaceFixture::place("m1", 10, {{"durationFrames", 30}, {"as", "third"}}),
                                   PlaceFixture::place("s1", 0, {{"durationFrames", 30}, {"as", "music"}})});
    const auto first = fixture.trackOf(plan, plan.references.at("first"));
    EXPECT_NE(first, "v1");
    EXPECT_EQ(fixture.trackOf(plan, plan.references.at("second")), first);
    const auto third = fixture.trackOf(plan, plan.references.at("third"));
    EXPECT_NE(third, first);  // it would have covered the first clip
    EXPECT_NE(third, "v1");
    const auto music = fixture.trackOf(plan, plan.references.at("music"));
    EXPECT_NE(music, first);
    EXPECT_NE(music, third);
    EXPECT_EQ(plan.timeline.tracks.size(), 4u);

    // On a given track, by id or by position in insert mode.
    const auto placed = fixture.run({PlaceFixture::place("m1", 150, {{"trackId", "v1"}, {"as", "p"}, {"sourceSeconds", {1, 2}}})});
    EXPECT_EQ(fixture.trackOf(placed, placed.references.at("p")), "v1");
    const auto inserted = fixture.run({PlaceFixture::place("m1", 100, {{"trackId", "v1"}, {"mode", "insert"}, {"durationFrames", 10}})});
    ASSERT_EQ(inserted.timeline.tracks[0].clips.size(), 3u);
}

TEST(AgentEditRecipePlace, Refusals) {
    PlaceFixture fixture;
    const std::vector<std::pair<Json, std::string>> cases = {
        {PlaceFixture::place("m1", 100000001), "atFrame is outside the supported timeline."},
        {PlaceFixture::place("m1", -1), "atFrame is outside the supported timeline."},
        {PlaceFixture::place("m1", 99999990, {{"durationFrames", 11}}), "durationFrames runs outside the supported timeline."},
        {PlaceFixture::place("m1", 0, {{"durationFrames", 0}}), "durationFrames runs outside the supported timeline."},
        {PlaceFixture::place("m1", 0, {{"mode", "replace"}}), "mode takes overwrite or insert."},
        {PlaceFixture::place("m1", 0, {{"mode", "insert"}}), "Insert placement needs an existing trackId."},
        {PlaceFixture::place("@a", 0), "No earlier action is named '@a'."},
        {PlaceFixture::place("m1", 0, {{"trackId", "@x"}}), "No earlier action is named '@x'."},
        {PlaceFixture::place("m1", 0, {{"trackId", "nowhere"}}), "trackId does not identify a track in this timeline."},
        {PlaceFixture::place("m1", 0, {{"sourceSeconds", {2, 1.5}}, {"durationFrames", 10}}),
         "sourceSeconds needs [start, end] with finite seconds and 0 <= start < end."},
        {PlaceFixture::place("m1", 0, {{"sourceSeconds", {1, 2.5}}, {"durationFrames", 10}}),
         "place: sourceSeconds [1, 2.5] runs 45 frames, and durationFrames is 10. Send one of the two, or values that agree."},
        {PlaceFixture::place("m1", 0, {{"zoom", 1}}), "place does not take 'zoom'. It takes: as, assetId, atFrame, durationFrames, "
                                                      "kind, mode, sourceSeconds, trackId."},
    };
    for (const auto& [action, message] : cases) EXPECT_EQ(fixture.failure({action}).message(), message) << action.dump();
    for (const Json& bad : {Json{2, 2}, Json{-1, 3}, Json{1}, Json{0, "x"}, Json{0, true}, Json(nullptr)})
        EXPECT_EQ(fixture.failure({PlaceFixture::place("m1", 0, {{"sourceSeconds", bad}})}).message(),
                  "sourceSeconds needs [start, end] with finite seconds and 0 <= start < end.")
            << bad.dump();
    // A title named earlier is a clip, not a track.
    EXPECT_EQ(fixture.failure({PlaceFixture::place("m1", 0, {{"durationFrames", 5}, {"as", "c"}}),
                               PlaceFixture::place("m1", 0, {{"trackId", "@c"}})})
                  .message(),
              "trackId does not identify a track in this timeline.");
}

}  // namespace
}  // namespace klavora::editor
