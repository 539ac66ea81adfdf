#include "KlavoraEditor/agent/looktools/AgentLookServices.h"
#include "KlavoraEditor/agent/looktools/LookTools.h"
#include "KlavoraEditor/agent/looktools/ViewerGuide.h"
#include "KlavoraEditor/agent/looktools/AgentColorCommands.h"
#include "KlavoraEditor/agent/router/AgentToolTable.h"
#include "KlavoraEditor/agent/router/tests/RouterTestSupport.h"
#include "KlavoraEditor/engine/session/LibraryAsset.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"
#include "platform/media/ffmpeg/ffmpeg_asset_loader.h"
#include "platform/media/ffmpeg/ffmpeg_frame_source.h"
#include "testsupport/env_guard.h"
#include "testsupport/ffmpeg.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_support::makeClip;
using test_support::makeTrack;

std::shared_ptr<const MediaReadBackend> ffmpegBackend() {
    auto backend = std::make_shared<MediaReadBackend>();
    backend->assets = std::make_shared<platform::media::ffmpeg::FfmpegAssetLoader>();
    backend->frames = [] { return std::make_shared<platform::media::ffmpeg::FfmpegFrameSource>(); };
    return backend;
}

// V1: video "v" [0, 60) playing "bars", image "i" [60, 90) playing "still"; V2: title "t"; A1: sound "a".
class LookToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("HOME", dir.path().string());
        addLookTools(*table, {dir / "support", ffmpegBackend()});
        addRouterTools(*table);
        Timeline timeline;
        timeline.id = "tl";
        timeline.fps = 30;
        Clip video = makeClip("v", 0, 60), image = makeClip("i", 60, 30, MediaKind::image);
        video.mediaRef = "bars";
        image.mediaRef = "still";
        timeline.tracks = {makeTrack("v1", {video, image}), makeTrack("v2", {makeClip("t", 0, 30, MediaKind::text)}),
                           makeTrack("a1", {makeClip("a", 0, 60, MediaKind::audio)}, MediaKind::audio)};
        session().assignTimelines({timeline});
        session().assignActiveTimelineId("tl");
        router = AgentCommandRouter::inApp(session(), table);
    }
    EditorSession& session() { return *fixture.session; }
    const Clip& clip(const std::string& id) { return *session().findClip(id); }
    std::vector<std::string> types(const std::string& id) {
        std::vector<std::string> out;
        for (const auto& effect : clip(id).effects.value_or(std::vector<Effect>{})) out.push_back(effect.type);
        return out;
    }
    double number(const std::string& id, const std::string& type, const std::string& key) {
        for (const auto& effect : *clip(id).effects)
            if (effect.type == type) return *effect.params.at(key).value;
        ADD_FAILURE() << "no " << type;
        return 0;
    }
    ToolReply call(const std::string& tool, Json args) {
        std::optional<ToolReply> reply;
        router->dispatch(tool, std::move(args), "agent", nullptr, [&](ToolReply r) { reply = std::move(r); });
        EXPECT_TRUE(fixture.clock.pumpUntil([&] { return reply.has_value(); }));
        return reply.value_or(ToolReply::error("no reply"));
    }
    std::string refusal(const std::string& tool, Json args) {
        const auto before = session().activeTimeline();
        const auto reply = call(tool, std::move(args));
        EXPECT_TRUE(reply.isError);
        EXPECT_EQ(session().activeTimeline(), before) << "a refused call changed the timeline";
        return reply.firstText();
    }
    void addAsset(const std::string& id, MediaKind type, const fs::path& url, double duration) {
        auto asset = std::make_shared<LibraryAsset>();
        asset->id = id;
        asset->type = type;
        asset->url = url;
        asset->name = id;
        asset->durationSeconds = duration;
        auto assets = session().libraryAssets();
        assets.push_back(asset);
        session().setMediaAssets(assets);
    }

    testsupport::TempDir dir;
    testsupport::EnvGuard env;
    test_support::SessionFixture fixture;
    std::shared_ptr<AgentToolTable> table = std::make_shared<AgentToolTable>();
    std::shared_ptr<AgentCommandRouter> router;
};

TEST_F(LookToolsTest, EffectsEditAddsUpdatesAndRemovesInCanonicalOrder) {
    auto reply = call("effects_edit", {{"clipIds", {"v"}}, {"effects", {{{"type", "finish.vignette"}}}}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    EXPECT_NE(reply.firstText().find("\"clips\""), std::string::npos);
    EXPECT_EQ(types("v"), (std::vector<std::string>{"finish.vignette"}));
    EXPECT_EQ(number("v", "finish.vignette", "size"), 55);  // every knob at its default
    EXPECT_EQ(fixture.undo->undoActionName(), "Agent: Edit Effects");

    const std::string vignetteId = clip("v").effects->front().id;
    reply = call("effects_edit", {{"clipIds", {"v", "i"}},
                                  {"effects", {{{"type", "finish.vignette"}, {"params", {{"strength", 500}}}},
                                               {{"type", "texture.sharpen"}, {"params", {{"strength", 0.12345}}}},
                                               {{"type", "finish.grain"}, {"enabled", false}}}}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    EXPECT_EQ(types("v"), (std::vector<std::string>{"texture.sharpen", "finish.grain", "finish.vignette"}));
    EXPECT_EQ(clip("v").effects->back().id, vignetteId);  // an updated effect keeps its id
    EXPECT_EQ(number("v", "finish.vignette", "strength"), 100);
    EXPECT_EQ(number("v", "texture.sharpen", "strength"), 0.123);
    EXPECT_FALSE(clip("i").effects->at(1).enabled);
    EXPECT_EQ(fixture.undo->undoActionName(), "Agent: Edit Effects on 2 Clips");

    ASSERT_FALSE(call("effects_edit", {{"clipIds", {"i"}}, {"remove", {"texture.sharpen", "finish.grain", "finish.vignette"}}}).isError);
    EXPECT_FALSE(clip("i").effects);  // no list at all once the last effect is gone
    ASSERT_FALSE(call("undo", Json::object()).isError);
    EXPECT_EQ(types("i").size(), 3u);

    // Keys of the first parameter vocabulary are translated.
    ASSERT_FALSE(call("effects_edit", {{"clipIds", {"v"}}, {"effects", {{{"type", "texture.sharpen"}, {"params", {{"amount", 0.5}}}}}}}).isError);
    EXPECT_EQ(number("v", "texture.sharpen", "strength"), 50);
}

TEST_F(LookToolsTest, EffectsEditRefusesBeforeChangingAnything) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"clipIds", Json::array()}, {"remove", {"finish.grain"}}}, "effects_edit.clipIds is empty; name at least one clip."},
        {{{"clipIds", {"v"}}}, "effects_edit has nothing to do. Send effects to add or update, or remove with the types to take off."},
        {{{"clipIds", {"v"}}, {"effects", {{{"type", "finish.vignette"}}, {{"type", "grade.exposure"}}}}},
         "'grade.exposure' is part of the grade; set it with color_grade."},
        {{{"clipIds", {"v"}}, {"remove", {"grade.lut"}}}, "'grade.lut' is part of the grade; take it off with color_grade reset."},
        {{{"clipIds", {"v"}}, {"effects", {{{"type", "sparkle"}}}}},
         "'sparkle' is not an effect type. Types: defocus.gaussian, defocus.motion, finish.glow, finish.grain, finish.motionBlur, "
         "finish.shadow, finish.vignette, matte.chroma, texture.clarity, texture.denoise, texture.sharpen."},
        {{{"clipIds", {"v"}}, {"effects", {{{"type", "finish.grain"}, {"params", {{"zz", 1}, {"aa", 2}}}}}}},
         "finish.grain has no param 'aa', 'zz'. Its params: grainSize, strength."},
        {{{"clipIds", {"v", "t"}}, {"remove", {"finish.grain"}}}, "effects_edit works on video and image clips, and t is text."},
        {{{"clipIds", {"gone"}}, {"remove", {"finish.grain"}}}, "No clip gone on the active timeline. timeline_read lists its clips."},
    };
    for (const auto& [arguments, message] : cases) EXPECT_EQ(refusal("effects_edit", arguments), message) << arguments.dump();
    EXPECT_NE(refusal("effects_edit", {{"clipIds", {"v"}}, {"effects", {{{"type", "finish.grain"}, {"colour", 1}}}}}).find("effects[0]"),
              std::string::npos);
}

TEST_F(LookToolsTest, ColorGradeMergesResetsKeepsSwitchedOffTypesAndPastes) {
    ASSERT_FALSE(call("effects_edit", {{"clipIds", {"v"}}, {"effects", {{{"type", "finish.grain"}}}}}).isError);
    auto reply = call("color_grade", {{"clipIds", {"v"}},
                                      {"adjustments", {{"exposure", 0.5}, {"temperature", 5600}}},
                                      {"curves", {{"luma", {{0, 0.03}, {1, 0.97}}}}}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    // Grade effects take their place in the catalogue's order, ahead of the grain.
    EXPECT_EQ(types("v"), (std::vector<std::string>{"grade.exposure", "grade.whiteBalance", "grade.toneCurves", "finish.grain"}));
    EXPECT_EQ(fixture.undo->undoActionName(), "Agent: Grade Clip");

    // A switched-off type stays off through a merge; the merged values land in the new effect.
    session().editActiveTimeline([](Timeline& t) {
        for (auto& effect : *t.tracks[0].clips[0].effects)
            if (effect.type == "grade.whiteBalance") effect.enabled = false;
    });
    router = AgentCommandRouter::inApp(session(), table);  // as a caller who read the timeline since
    reply = call("color_grade", {{"clipIds", {"v"}}, {"adjustments", {{"tint", 30}}}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    EXPECT_EQ(number("v", "grade.whiteBalance", "temperature"), 5600);
    EXPECT_EQ(number("v", "grade.whiteBalance", "tint"), 30);
    for (const auto& effect : *clip("v").effects) EXPECT_EQ(effect.enabled, effect.type != "grade.whiteBalance") << effect.type;

    // timeline_read's `color` pasted onto the image copies the whole grade.
    reply = call("color_grade", {{"clipIds", {"v"}}, {"reset", true}, {"adjustments", {{"saturation", -40}}}});
    ASSERT_FALSE(reply.isError);
    EXPECT_EQ(types("v"), (std::vector<std::string>{"grade.saturation", "finish.grain"}));
    const auto color = Json::parse(reply.firstText())["clips"][0]["color"];
    EXPECT_EQ(color, (Json{{"adjustments", {{"saturation", -40.0}}}}));
    ASSERT_FALSE(call("color_grade", {{"clipIds", {"i"}}, {"color", color}}).isError);
    EXPECT_EQ(number("i", "grade.saturation", "saturation"), -40);

    ASSERT_FALSE(call("color_grade", {{"clipIds", {"v", "v"}}, {"reset", true}}).isError);
    EXPECT_EQ(types("v"), (std::vector<std::string>{"finish.grain"}));
    EXPECT_EQ(fixture.undo->undoActionName(), "Agent: Grade 2 Clips");
}

TEST_F(LookToolsTest, ColorGradeImportsALUTIntoTheLibraryAndRefusesBadOnes) {
    const fs::path cube = dir / "warm.cube";
    std::ofstream(cube) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    ASSERT_FALSE(call("color_grade", {{"clipIds", {"v"}}, {"lut", {{"path", cube.string()}, {"mix", 40}}}}).isError);
    const auto* lut = &clip("v").effects->back();
    ASSERT_EQ(lut->type, "grade.lut");
    const fs::path stored = *lut->params.at("path").string;
    EXPECT_TRUE(stored.string().rfind((dir / "support" / "KlavoraEditor" / "luts").string(), 0) == 0) << stored;
    EXPECT_TRUE(fs::exists(stored));
    EXPECT_EQ(*lut->params.at("mix").value, 40);
    ASSERT_FALSE(call("color_grade", {{"clipIds", {"v"}}, {"lut", {{"mix", 70}}}}).isError);
    EXPECT_EQ(number("v", "grade.lut", "mix"), 70);

    std::ofstream(dir / "broken.cube") << "LUT_3D_SIZE 2\n0 0 0\n";
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"clipIds", {"v"}}, {"lut", {{"path", (dir / "missing.cube").string()}}}},
         "There is no file at path: " + (dir / "missing.cube").string()},
        {{{"clipIds", {"v"}}, {"lut", {{"path", (dir / "broken.cube").string()}}}}, "broken.cube is not a valid .cube 3D LUT"},
        {{{"clipIds", {"i"}}, {"lut", {{"mix", 50}}}}, "Clip i has no LUT to re-blend yet; send color_grade.lut with a path."},
        {{{"clipIds", {"v"}}, {"reset", true}, {"lut", {{"mix", 50}}}},
         "color_grade.lut: reset clears the current LUT, so a mix alone has nothing to re-blend. Send a path too."},
        {{{"clipIds", {"v"}}, {"lut", "warm.cube"}}, "color_grade.lut takes an object: {path, mix}."},
        {{{"clipIds", {"v"}}}, "color_grade has nothing to change. Send adjustments, wheels, curves, hueCurves, lut, color, or reset."},
        {{{"clipIds", Json::array()}, {"reset", true}}, "color_grade.clipIds is empty; name at least one clip."},
        {{{"clipIds", {"v"}}, {"clips", 1}, {"reset", true}},
         "color_grade does not take 'clips'. It takes: adjustments, clipIds, curves, hueCurves, lut, reset, wheels."},
        {{{"clipIds", {"v"}}, {"color", {{"adjustments", {{"exposure", 1}}}}}, {"reset", true}},
         "color_grade.color replaces the whole grade, so send it without reset or any other grade field."},
        {{{"clipIds", {"v"}}, {"color", {{"clipIds", {"v"}}}}},
         "color_grade.color does not take 'clipIds'. It takes: adjustments, curves, hueCurves, lut, wheels."},
        {{{"clipIds", {"v"}}, {"color", {{"adjustments", {{"tint", 200}}}}}},
         "color_grade.color.adjustments.tint is 200.0; it takes -150.0 to 150.0."},
        {{{"clipIds", {"v"}}, {"color", {{"lut", {{"mix", 20}}}}}},
         "color_grade.color.lut needs a path: a pasted grade brings its own LUT file."},
        {{{"clipIds", {"v", "a"}}, {"reset", true}}, "color_grade grades video and image clips, and a is audio."},
    };
    for (const auto& [arguments, message] : cases) EXPECT_EQ(refusal("color_grade", arguments), message) << arguments.dump();

    // Inside an edit recipe a LUT must already be in the library.
    router->omitsMutationReplies = true;
    EXPECT_EQ(refusal("color_grade", {{"clipIds", {"i"}}, {"lut", {{"path", cube.string()}}}}),
              "Prepare this LUT with library_manage prepare_look first, then pass its storedPath. A recipe never imports files.");
    ASSERT_FALSE(call("color_grade", {{"clipIds", {"i"}}, {"lut", {{"path", stored.string()}}}}).isError);
    router->omitsMutationReplies = false;
}

TEST_F(LookToolsTest, ColorScopesMeasureTheGradedClipBesideTheRawAsset) {
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "smptebars=size=320x180:rate=30:duration=2", "-c:v", "libx264", "-pix_fmt",
                             "yuv420p", (dir / "bars.mp4").string()});
    testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=gray:size=64x64", "-frames:v", "1", (dir / "still.png").string()});
    addAsset("bars", MediaKind::video, dir / "bars.mp4", 2);
    addAsset("still", MediaKind::image, dir / "still.png", 0);

    auto measure = [&](Json args) {
        const auto reply = call("color_scopes", std::move(args));
        EXPECT_FALSE(reply.isError) << reply.firstText();
        EXPECT_EQ(reply.content.front().kind, ToolReplyBlock::Kind::image);
        return Json::parse(reply.content.back().text);
    };
    const auto raw = measure({{"clipId", "v"}, {"mediaRef", "still"}});
    ASSERT_TRUE(raw.contains("clip"));
    EXPECT_FALSE(raw.contains("media"));
    EXPECT_GT(raw["clip"]["saturation"].get<double>(), 0.3);
    EXPECT_EQ(raw["clip"]["hueHistogram12"].size(), 12u);

    ASSERT_FALSE(call("color_grade", {{"clipIds", {"v"}}, {"adjustments", {{"saturation", -100}, {"exposure", 1}}}}).isError);
    const auto graded = measure({{"clipId", "v"}, {"atFrame", 500}});
    EXPECT_LT(graded["clip"]["saturation"].get<double>(), 0.03);
    EXPECT_EQ(graded["clip"]["colorfulPct"], 0.0);
    EXPECT_GT(graded["clip"]["luma"]["mean"].get<double>(), raw["clip"]["luma"]["mean"].get<double>());

    // The raw asset ignores the grade; against itself every gap is zero and no hint is given.
    const auto same = measure({{"mediaRef", "bars"}, {"reference", "bars"}});
    EXPECT_NEAR(same["media"]["saturation"].get<double>(), raw["clip"]["saturation"].get<double>(), 0.02);
    EXPECT_EQ(same["gap"]["hints"], Json::array());
    EXPECT_EQ(same["gap"]["lumaMean"], 0.0);
    const auto gray = measure({{"mediaRef", "still"}, {"reference", "bars"}});
    EXPECT_EQ(gray["media"]["saturation"], 0.0);
    EXPECT_EQ(gray["media"]["luma"]["black"], gray["media"]["luma"]["white"]);
    EXPECT_NE(gray["gap"]["hints"].dump().find("Raise adjustments.saturation"), std::string::npos);

    const std::vector<std::pair<Json, std::string>> cases = {
        {Json::object(), "color_scopes needs clipId (the clip as graded) or mediaRef (the raw asset)."},
        {{{"clipId", "a"}}, "color_scopes measures video and image clips, and a is audio."},
        {{{"clipId", "gone"}}, "No clip gone on the active timeline. timeline_read lists its clips."},
        {{{"mediaRef", "nothing"}}, "No media nothing in the library; media_list shows what it holds."},
        {{{"mediaRef", "bars"}, {"reference", "nothing"}}, "No reference nothing in the library; media_list shows what it holds."},
    };
    for (const auto& [arguments, message] : cases) EXPECT_EQ(refusal("color_scopes", arguments), message) << arguments.dump();
    EXPECT_EQ(call("color_scopes", {{"clipId", "v"}, {"zoom", 2}}).refusal, RefusalKind::unknownField);
}

TEST_F(LookToolsTest, SecondInterfaceChecksTextLayoutAndPreparesLooks) {
    AgentLookServices::addServiceOperations(dir / "support");
    AgentEditV2 v2(router, std::make_shared<AgentEditReceipts>());
    auto envelope = [&](const std::string& tool, const std::string& operation, Json parameters) {
        std::optional<ToolReply> reply;
        v2.handleToolCall(tool, {{"operation", operation}, {"parameters", std::move(parameters)}},
                          [&](ToolReply r) { reply = std::move(r); });
        EXPECT_TRUE(reply);
        return Json::parse(reply ? reply->content.back().text : "{}");
    };
    session().editActiveTimeline([](Timeline& t) {
        auto& title = t.tracks[1].clips[0];
        title.textContent = "Edge";
        title.textStyle = TextStyle{};
        title.transform.centerX = 0.02;  // half of it past the left edge
    });
    auto layout = envelope("inspect", "text_layout", {{"frame", 10}});
    ASSERT_EQ(layout["status"], "completed") << layout.dump();
    EXPECT_EQ(layout["data"]["frame"], 10);
    EXPECT_FALSE(layout["data"]["findings"].empty()) << layout.dump();
    EXPECT_EQ(layout["data"]["findings"][0]["clipId"], "t");
    EXPECT_EQ(layout["context"]["revision"], session().projectRevision);
    const std::vector<std::pair<Json, std::string>> refusals = {
        {{{"frame", -1}}, "Choose a frame within the active timeline."},
        {{{"frame", 90}}, "Choose a frame within the active timeline."},
        {{{"frame", 2.5}}, "text_layout.frame takes a whole number."},
        {{{"at", 1}}, "text_layout does not take 'at'. It takes: frame."},
    };
    for (const auto& [parameters, message] : refusals) {
        const auto refused = envelope("inspect", "text_layout", parameters);
        EXPECT_EQ(refused["status"], "rejected") << refused.dump();
        EXPECT_EQ(refused["error"]["message"], message) << refused.dump();
    }

    // The guide the user chose counts even while it is switched off.
    struct StandardDefaults {
        std::shared_ptr<UserDefaults> previous = UserDefaults::standard();
        ~StandardDefaults() { UserDefaults::setStandard(previous); }
    } restore;
    auto defaults = std::make_shared<MemoryUserDefaults>();
    ViewerGuide portrait;
    portrait.profile = ViewerGuide::Profile::portrait;
    defaults->setValue(ViewerGuide::kDefaultsKey, portrait.encoded());
    UserDefaults::setStandard(defaults);
    const auto guides = envelope("inspect", "guides", Json::object());
    ASSERT_EQ(guides["status"], "completed") << guides.dump();
    EXPECT_EQ(guides["data"]["profile"], "portrait");
    EXPECT_EQ(guides["data"]["enabled"], false);
    EXPECT_EQ(guides["data"]["visible"], false);
    EXPECT_NEAR(guides["data"]["safeRect"]["height"].get<double>(), 0.68, 1e-9);
    EXPECT_NEAR(guides["data"]["safeRect"]["width"].get<double>(), 0.8, 1e-9);
    EXPECT_EQ(guides["data"]["safeRect"]["x"], 0.08);
    EXPECT_EQ(envelope("inspect", "guides", {{"frame", 3}})["error"]["message"],
              "inspect guides does not take 'frame'. It takes: none.");
    // A title whose foot sits at 0.85 of the height is inside the title margins, outside the portrait ones.
    session().editActiveTimeline([](Timeline& t) {
        auto& title = t.tracks[1].clips[0];
        title.transform = {};
        title.transform.centerX = 0.5;
        title.transform.centerY = 0.8;
        title.transform.width = 0.3;
        title.transform.height = 0.1;
    });
    router = AgentCommandRouter::inApp(session(), table);
    const auto outsideMargins = [&] {
        return envelope("inspect", "text_layout", {{"frame", 10}})["data"]["findings"].dump().find("outside_margins") !=
               std::string::npos;
    };
    EXPECT_TRUE(outsideMargins());
    defaults->removeValue(ViewerGuide::kDefaultsKey);
    EXPECT_EQ(envelope("inspect", "guides", Json::object())["data"]["profile"], "title");
    EXPECT_FALSE(outsideMargins());

    const fs::path cube = dir / "look.cube";
    std::ofstream(cube) << "LUT_3D_SIZE 2\n0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";
    const auto prepared = envelope("library_manage", "prepare_look", {{"path", cube.string()}});
    ASSERT_EQ(prepared["status"], "completed") << prepared.dump();
    const std::string stored = prepared["data"]["storedPath"];
    EXPECT_EQ(stored.rfind((dir / "support" / "KlavoraEditor" / "luts").string(), 0), 0u) << stored;
    EXPECT_TRUE(fs::exists(stored));
    // A recipe takes only what is already in the library.
    EXPECT_EQ(AgentColorCommands::resolveGradeLUTPath(stored, true, session(), dir / "support"), fs::weakly_canonical(stored).string());
    try {
        AgentColorCommands::resolveGradeLUTPath(cube.string(), true, session(), dir / "support");
        ADD_FAILURE() << "a recipe imported a file";
    } catch (const ToolRefusal& refusal) {
        EXPECT_EQ(std::string(refusal.what()),
                  "Prepare this LUT with library_manage prepare_look first, then pass its storedPath. A recipe never imports files.");
    }
    const auto missing = envelope("library_manage", "prepare_look", {{"path", (dir / "none.cube").string()}});
    EXPECT_EQ(missing["error"]["message"], "There is no file at path: " + (dir / "none.cube").string()) << missing.dump();
}

TEST(ViewerGuide, AnythingMalformedReadsAsTheDefaultGuide) {
    MemoryUserDefaults defaults;
    EXPECT_EQ(ViewerGuide::load(defaults), ViewerGuide{});
    ViewerGuide stored;
    stored.enabled = true;
    stored.profile = ViewerGuide::Profile::custom;
    stored.custom = {0.45, 0, 0.2, 0.3};
    defaults.setValue(ViewerGuide::kDefaultsKey, stored.encoded());
    EXPECT_EQ(ViewerGuide::load(defaults), stored);
    EXPECT_EQ(ViewerGuide::load(defaults).activeMargins(), stored.custom);
    std::string padded = stored.encoded();
    padded.resize(ViewerGuide::kMaximumStoredBytes, ' ');
    defaults.setValue(ViewerGuide::kDefaultsKey, padded);
    EXPECT_EQ(ViewerGuide::load(defaults), stored);
    for (const std::string& bad : {padded + " ", std::string(R"({"custom":{"bottom":0.1,"left":0.1,"right":0.1,"top":0.46},"enabled":true,"profile":"custom","version":1})"),
                                   std::string(R"({"custom":{"bottom":0.1,"left":0.1,"right":0.1,"top":0.1},"enabled":true,"profile":"title","version":2})"),
                                   std::string(R"({"enabled":true,"profile":"title","version":1})"),
                                   std::string(R"({"custom":{"bottom":0.1,"left":0.1,"right":0.1,"top":0.1},"enabled":true,"profile":"wide","version":1})")}) {
        defaults.setValue(ViewerGuide::kDefaultsKey, bad);
        EXPECT_EQ(ViewerGuide::load(defaults), ViewerGuide{}) << bad;
    }
}

}  // namespace
}  // namespace klavora::editor
