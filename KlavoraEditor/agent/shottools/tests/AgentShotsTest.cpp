#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/agent/v2/tests/ServiceCallHarness.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

using nlohmann::json;
using test_support::makeClip;
using test_support::makeTrack;

class AgentShotsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::ofstream(dir.path() / "alt.mp4") << "x";
        nlohmann::json generated = {{"prompt", std::string(2500, 'p')}, {"model", "m1"}, {"backendJobId", "job-7"},
                                    {"imageURLAssetIds", {"ref-1"}}, {"referenceAudioAssetIds", {"ref-2"}}};
        s().assignMediaManifest(json{
            {"version", 2},
            {"entries",
             {{{"id", "m-v"}, {"name", "Main"}, {"type", "video"}},
              {{"id", "alt"}, {"name", "Alternative"}, {"type", "video"}, {"generationInput", generated},
               {"source", {{"external", {{"absolutePath", (dir.path() / "alt.mp4").string()}}}}}},
              {{"id", "gone"}, {"name", "Gone"}, {"type", "video"}},
              {{"id", "sound"}, {"name", "Sound"}, {"type", "audio"}}}},
            {"folders", json::array()}});
        auto asset = [&](const std::string& id, MediaKind kind) {
            auto a = std::make_shared<LibraryAsset>();
            a->id = id;
            a->type = kind;
            a->url = dir.path() / (id + ".mp4");
            return a;
        };
        s().setMediaAssets({asset("m-v", MediaKind::video), asset("alt", MediaKind::video),
                            asset("gone", MediaKind::video), asset("sound", MediaKind::audio)});
        Clip video = makeClip("11111111-2222-3333-4444-555555555555", 0, 10);
        video.mediaRef = "m-v";
        Timeline timeline;
        timeline.id = "tl-1";
        timeline.tracks = {makeTrack("v1", {video, makeClip("title", 10, 10, MediaKind::text)})};
        s().assignTimelines({timeline});
        s().assignActiveTimelineId("tl-1");
        service = std::make_unique<test_support::ServiceCallHarness>(f);
    }
    EditorSession& s() { return *f.session; }
    json shots(json parameters) { return service->call("project_manage", "shots", std::move(parameters)); }
    std::string refusal(json parameters) {
        auto reply = shots(std::move(parameters));
        EXPECT_EQ(reply["status"], "rejected") << reply.dump();
        return reply["error"]["message"].get<std::string>();
    }

    testsupport::TempDir dir;
    test_support::SessionFixture f;
    std::unique_ptr<test_support::ServiceCallHarness> service;
};

TEST_F(AgentShotsTest, CreateTakesAndDeleteAsAgentSteps) {
    EXPECT_EQ(shots({{"action", "list"}})["data"], json::parse(R"({"shots":[],"total":0})"));
    EXPECT_EQ(shots({{"action", "get"}})["data"], json::object());

    // A short clip id expands to the full one.
    const std::string shortId = AgentShortIdentifiers::shortIdentifier("11111111-2222-3333-4444-555555555555");
    auto created = shots({{"action", "create"}, {"clipId", shortId}, {"name", "Opening"}, {"intent", "Wide city"}});
    ASSERT_EQ(created["status"], "completed") << created.dump();
    const auto shot = created["data"];
    EXPECT_EQ(shot["clipId"], "11111111-2222-3333-4444-555555555555");
    EXPECT_EQ(shot["intent"], "Wide city");
    EXPECT_EQ(shot["available"], true);
    EXPECT_EQ(shot["selectedAssetId"], "m-v");
    ASSERT_EQ(shot["takes"].size(), 1u);
    EXPECT_EQ(shot["takes"][0]["assetId"], "m-v");
    EXPECT_EQ(shot["takes"][0]["available"], false);  // its file is missing
    EXPECT_EQ(f.undo->undoActionName(), "Agent: Apply Edit Recipe 1");
    const std::string id = shot["id"];

    auto added = shots({{"action", "add_take"}, {"id", id}, {"assetId", "alt"}});
    ASSERT_EQ(added["status"], "completed") << added.dump();
    const auto take = added["data"]["takes"][1];
    EXPECT_EQ(take["name"], "Alternative");
    EXPECT_EQ(take["available"], true);
    EXPECT_EQ(take["source"]["external"]["absolutePath"], (dir.path() / "alt.mp4").string());
    EXPECT_EQ(take["generation"]["prompt"].get<std::string>().size(), 2000u);
    EXPECT_EQ(take["generation"]["promptTruncated"], true);
    EXPECT_EQ(take["generation"]["jobId"], "job-7");
    EXPECT_EQ(take["generation"]["referenceAssetIds"], json({"ref-1", "ref-2"}));
    EXPECT_EQ(f.undo->undoActionName(), "Agent: Apply Edit Recipe 2");

    // Adding it again changes nothing: no new agent step.
    const auto revision = s().projectRevision;
    EXPECT_EQ(shots({{"action", "add_take"}, {"id", id}, {"assetId", "alt"}})["status"], "completed");
    EXPECT_EQ(s().projectRevision, revision);
    EXPECT_EQ(s().agentEditOrdinal(), 2);

    // A take whose asset left the library is still removed by its recorded id.
    shots({{"action", "add_take"}, {"id", id}, {"assetId", "gone"}});
    s().setMediaAssets({});
    auto removed = shots({{"action", "remove_take"}, {"id", id}, {"assetId", "gone"}});
    ASSERT_EQ(removed["status"], "completed") << removed.dump();
    EXPECT_EQ(removed["data"]["takes"].size(), 2u);

    auto listed = shots({{"action", "list"}});
    EXPECT_EQ(listed["data"]["total"], 1);
    EXPECT_EQ(listed["data"]["shots"][0]["takes"], 2);
    EXPECT_FALSE(listed["data"]["shots"][0].contains("intent"));

    EXPECT_EQ(shots({{"action", "delete"}, {"id", id}})["data"]["deletedId"], id);
    EXPECT_EQ(shots({{"action", "list"}})["data"]["total"], 0);
    // edit_undo takes the agent's latest shot change back.
    EXPECT_EQ(service->raw("edit_undo", json::object())["status"], "completed");
    EXPECT_EQ(shots({{"action", "list"}})["data"]["total"], 1);
}

TEST_F(AgentShotsTest, Refusals) {
    const std::vector<std::pair<json, std::string>> refused = {
        {{{"offset", 1}}, "action is required."},
        {{{"action", "rename"}}, "Choose a shots action from the schema."},
        {{{"action", "list"}, {"id", "x"}, {"name", "y"}}, "shots does not take 'id', 'name'. It takes: action, offset."},
        {{{"action", "create"}, {"clipId", "@first"}, {"name", "A"}, {"intent", ""}}, "No earlier action is named '@first'."},
        {{{"action", "create"}, {"clipId", "title"}, {"name", "A"}, {"intent", ""}},
         "Choose a media clip in the active timeline to create a shot."},
        {{{"action", "create"}, {"clipId", "title"}, {"intent", ""}}, "name is required."},
        {{{"action", "list"}, {"offset", 1.5}}, "shots.offset takes a whole number."},
        {{{"action", "list"}, {"offset", -1}}, "offset must be zero or greater."},
        {{{"action", "get"}, {"id", "nope"}}, "That shot is unavailable."},
        {{{"action", "delete"}, {"id", "nope"}}, "That shot no longer exists."}};
    for (const auto& [parameters, message] : refused) EXPECT_EQ(refusal(parameters), message) << parameters.dump();
    EXPECT_EQ(s().agentEditOrdinal(), 0);

    s().shotCatalogLoadError = "The saved shot notes could not be read.";
    EXPECT_EQ(refusal({{"action", "list"}}), "The saved shot notes could not be read.");
}

}  // namespace
}  // namespace klavora::editor
