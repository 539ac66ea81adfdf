// The second interface's media and history operations over a session with real media: clip_media
// and voiceover inside the basic-operation flow, revisions against a revision library file, and
// export source records written beside a file.
#include "KlavoraEditor/agent/mediaops/AgentRevisions.h"
#include "KlavoraEditor/agent/router/AgentRefusalKinds.h"
#include "KlavoraEditor/agent/v2/AgentEditV2.h"
#include "KlavoraEditor/agent/v2/AgentV2Schemas.h"
#include "KlavoraEditor/engine/clipops/tests/DerivationTestProject.h"
#include "KlavoraEditor/engine/delivery/ExportSourceCapture.h"
#include "KlavoraEditor/engine/delivery/ExportSourceRecord.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class MediaOperations : public test_support::SessionFixture, public ::testing::Test {
protected:
    void SetUp() override {
        project = test_support::makeDerivationProject(s(), dir.path()).package;
        s().revisionArchiveURLOverride = dir.path() / "revisions.json";
        undo->removeAllActions();
        router = AgentCommandRouter::inApp(s(), std::make_shared<AgentToolTable>());
        v2 = std::make_unique<AgentEditV2>(router, std::make_shared<AgentEditReceipts>());
    }
    EditorSession& s() { return *session; }

    // The reply envelope of one service call, once it answered.
    json call(const std::string& tool, const std::string& operation, json parameters) {
        std::optional<ToolReply> reply;
        v2->handleToolCall(tool, {{"operation", operation}, {"parameters", std::move(parameters)}},
                           [&](ToolReply r) { reply = std::move(r); });
        EXPECT_TRUE(clock.pumpUntil([&] { return reply.has_value(); })) << operation;
        return reply ? json::parse(reply->content.back().text) : json();
    }
    json media(json parameters) { return call("project_manage", "clip_media", std::move(parameters)); }
    json revisions(json parameters) { return call("project_manage", "revisions", std::move(parameters)); }
    static std::string message(const json& reply) { return reply["error"].value("message", ""); }

    testsupport::TempDir dir;
    fs::path project;
    std::shared_ptr<AgentCommandRouter> router;
    std::unique_ptr<AgentEditV2> v2;
};

TEST_F(MediaOperations, ReverseAndFreezeAreAgentStepsAndEveryReplyCarriesTheActivity) {
    auto reversed = media({{"action", "reverse"}, {"clipIds", {"p"}}});
    ASSERT_EQ(reversed["status"], "completed") << reversed.dump();
    EXPECT_EQ(reversed["data"]["clipIds"], json({"p", "s"}));  // the linked sound follows by default
    EXPECT_EQ(reversed["data"]["running"], false);
    EXPECT_EQ(reversed["context"]["revision"], s().projectRevision);
    EXPECT_EQ(undo->undoActionName(), "Agent: Apply Edit Recipe 1");
    const auto reversedRef = s().activeTimeline().tracks[0].clips[0].mediaRef;
    EXPECT_NE(reversedRef, "M");

    s().setCurrentFrame(12);
    auto frozen = media({{"action", "freeze"}, {"clipId", "p"}});
    ASSERT_EQ(frozen["status"], "completed") << frozen.dump();
    const std::string still = frozen["data"]["assetId"];
    EXPECT_EQ(s().activeTimeline().tracks[0].clips[0].mediaRef, still);
    EXPECT_EQ(s().activeTimeline().tracks[0].clips[0].durationFrames, 30);  // the clip keeps its length

    auto status = media({{"action", "status"}, {"clipId", "p"}});
    EXPECT_TRUE(status["data"]["smoothing"].is_null()) << status.dump();
    auto cancelled = media({{"action", "cancel"}});
    EXPECT_EQ(cancelled["data"]["running"], false) << cancelled.dump();
    EXPECT_FALSE(cancelled["data"].contains("error"));
    EXPECT_EQ(cancelled["context"]["revision"], s().projectRevision);
}

TEST_F(MediaOperations, SmoothingReportsWhatStillRepeatsAndUnsmoothPutsTheSourceBack) {
    s().libraryAssets()[0]->sourceFPS = 30;
    auto all = s().timelines;
    all[0].tracks[0].clips[0].speed = 0.2;  // needs 150 frames a second; a copy holds at most 120
    s().assignTimelines(all);
    router = AgentCommandRouter::inApp(s(), std::make_shared<AgentToolTable>());
    v2 = std::make_unique<AgentEditV2>(router, std::make_shared<AgentEditReceipts>());

    auto smoothed = media({{"action", "smooth"}, {"clipIds", {"p"}}});
    ASSERT_EQ(smoothed["status"], "completed") << smoothed.dump();
    EXPECT_EQ(smoothed["data"]["clipIds"], json({"p"}));
    const auto entry = smoothed["data"]["smoothed"][0];
    EXPECT_EQ(entry["frameRate"], 120);
    EXPECT_EQ(entry["smoothDownTo"], 0.25);
    EXPECT_EQ(smoothed["data"]["warnings"],
              json({"Clip p still repeats frames below 0.25x: 120 fps is the most frames a project holds for it."}));

    auto status = media({{"action", "status"}, {"clipId", "p"}});
    EXPECT_EQ(status["data"]["smoothing"]["frameRate"], 120) << status.dump();
    EXPECT_EQ(status["data"]["smoothing"]["covered"], false);
    EXPECT_EQ(status["data"]["smoothing"]["originalAssetId"], "M");

    auto restored = media({{"action", "unsmooth"}, {"clipIds", {"p"}}});
    EXPECT_EQ(restored["data"]["clipIds"], json({"p"})) << restored.dump();
    EXPECT_EQ(s().activeTimeline().tracks[0].clips[0].mediaRef, "M");
}

TEST_F(MediaOperations, ClipMediaRefusalsChangeNothing) {
    const auto before = s().timelines;
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"action", "reverse"}, {"clipIds", json::array()}}, "reverse needs clipIds."},
        {{{"action", "reverse"}, {"clipIds", {1}}}, "reverse needs clipIds."},
        {{{"action", "smooth"}}, "smooth needs clipIds."},
        {{{"action", "unsmooth"}, {"clipIds", "p"}}, "unsmooth needs clipIds."},
        {{{"action", "reverse"}, {"clipIds", {"@intro"}}}, "No earlier action is named 'intro'."},
        {{{"action", "reverse"}, {"clipIds", {"p"}}, {"includeLinkedAudio", "yes"}}, "includeLinkedAudio must be true or false."},
        {{{"action", "status"}}, "clipId must be a string."},
        {{{"action", "status"}, {"clipId", "nowhere"}}, "No clip has that id."},
        {{{"action", "cancel"}, {"clipId", "p"}}, "clip_media does not take 'clipId'. It takes: action."},
        {{{"action", "rotate"}}, "Choose an action from the operation's schema."},
        {{{"action", "unsmooth"}, {"clipIds", {"p"}}}, "These clips aren't smoothed."},
    };
    for (const auto& [parameters, expected] : cases) {
        auto reply = media(parameters);
        EXPECT_EQ(reply["status"], "rejected") << parameters.dump();
        EXPECT_EQ(message(reply), expected) << parameters.dump();
    }
    s().setProjectURL(std::nullopt);
    EXPECT_EQ(message(media({{"action", "reverse"}, {"clipIds", {"p"}}, {"includeLinkedAudio", false}})),
              "Save the project before reversing clips.");
    EXPECT_EQ(s().timelines, before);
    EXPECT_EQ(undo->undoCount(), 0);
}

TEST_F(MediaOperations, VoiceoverStatusOfANewSessionAndItsChecks) {
    auto status = call("project_manage", "voiceover", {{"action", "status"}});
    EXPECT_EQ(status["data"], json({{"elapsedSeconds", 0.0}, {"state", "idle"}})) << status.dump();
    EXPECT_EQ(message(call("project_manage", "voiceover", {{"action", "start"}, {"playAlong", "no"}})),
              "playAlong must be true or false.");
    EXPECT_EQ(message(call("project_manage", "voiceover", {{"action", "status"}, {"playAlong", true}})),
              "voiceover does not take 'playAlong'. It takes: action.");
    EXPECT_EQ(call("project_manage", "voiceover", {{"action", "cancel"}})["data"]["state"], "idle");
}

TEST_F(MediaOperations, RevisionsAreListedSavedComparedAndGuardedByTheHistoryRevision) {
    auto listed = revisions({{"action", "list"}});
    ASSERT_EQ(listed["status"], "completed") << listed.dump();
    EXPECT_EQ(listed["data"]["revisions"], json::array());
    EXPECT_EQ(listed["data"]["note"], kRevisionNote);
    EXPECT_FALSE(listed["data"].contains("finalId"));
    const auto history = listed["data"]["historyRevision"];

    EXPECT_EQ(message(revisions({{"action", "list"}, {"historyRevision", 0}})),
              "revisions does not take 'historyRevision'. It takes: action.");
    EXPECT_EQ(message(revisions({{"action", "delete"}, {"id", "x"}, {"name", "n"}})),
              "revisions does not take 'name'. It takes: action, historyRevision, id.");
    EXPECT_EQ(message(revisions({{"action", "archive"}})), "Unknown revisions action. Use the actions in project_manage's schema.");
    for (const json& bad : {json(nullptr), json(-1), json(1.5)}) {
        json parameters = {{"action", "save"}, {"name", "First cut"}};
        if (!bad.is_null()) parameters["historyRevision"] = bad;
        EXPECT_EQ(message(revisions(parameters)), "historyRevision is required; use revisions list's value.") << bad;
    }

    const auto timelinesBefore = s().timelines;
    auto saved = revisions({{"action", "save"}, {"name", "First cut"}, {"historyRevision", history}});
    ASSERT_EQ(saved["status"], "completed") << saved.dump();
    ASSERT_EQ(saved["data"]["revisions"].size(), 1u);
    const auto entry = saved["data"]["revisions"][0];
    EXPECT_EQ(entry["name"], "First cut");
    EXPECT_EQ(entry["timelineId"], "T");
    EXPECT_EQ(entry["approved"], false);
    EXPECT_EQ(entry["final"], false);
    EXPECT_GT(entry["createdAt"].get<double>(), 1.7e9);  // seconds since 1970
    EXPECT_EQ(s().timelines, timelinesBefore);

    // A write with the value read before the save is stale; the archive refuses it.
    auto stale = revisions({{"action", "rename"}, {"id", entry["id"]}, {"name", "Second"}, {"historyRevision", history}});
    EXPECT_EQ(message(stale), "The revision library changed. Reload it before trying again.");

    auto compared = revisions({{"action", "compare"}, {"id", entry["id"]}});
    ASSERT_EQ(compared["status"], "completed") << compared.dump();
    EXPECT_EQ(compared["data"]["comparison"]["identical"], true);
    EXPECT_EQ(message(revisions({{"action", "compare"}, {"id", "missing"}})), "That revision no longer exists.");
    EXPECT_EQ(message(revisions({{"action", "copy"}, {"id", entry["id"]}, {"outputPath", "relative.klproject"}})),
              "outputPath must be absolute.");

    auto approved = revisions({{"action", "approve"}, {"id", entry["id"]}, {"historyRevision", saved["data"]["historyRevision"]}});
    ASSERT_EQ(approved["status"], "completed") << approved.dump();
    auto final = revisions({{"action", "final"}, {"id", entry["id"]}, {"historyRevision", approved["data"]["historyRevision"]}});
    EXPECT_EQ(final["data"]["finalId"], entry["id"]);
    EXPECT_EQ(final["data"]["revisions"][0]["final"], true);
    auto cleared = revisions({{"action", "clear_final"}, {"historyRevision", final["data"]["historyRevision"]}});
    EXPECT_FALSE(cleared["data"].contains("finalId"));
}

TEST_F(MediaOperations, WritesAreRefusedWhileTheEditorShutsDown) {
    bool accepting = true;
    router = AgentCommandRouter::connection(nullptr, nullptr, [&] { return accepting; }, std::make_shared<AgentToolTable>());
    HistoryCall call{router, &s(), {{"action", "save"}, {"name", "n"}, {"historyRevision", 0}}, json::object(), {}};
    accepting = false;
    try {
        runRevisions(call, [](auto, auto) { FAIL() << "no answer expected"; });
        FAIL() << "the write was admitted";
    } catch (const AgentRecipeFailure& failure) {
        EXPECT_EQ(failure.code(), "access_refused");
        EXPECT_EQ(failure.message(), "The editor is shutting down.");
    }
}

TEST_F(MediaOperations, SourceRecordsAreInspectedAgainstTheDisk) {
    const auto output = dir.path() / "exports" / "Cut.mp4";
    fs::create_directories(output.parent_path());
    std::ofstream(output) << "rendered bytes";
    std::optional<ExportSourceCapture> capture;
    s().captureExportSource("T", {{"format", "mp4"}}, [&](ExportSourceCapture made) { capture = std::move(made); });
    ASSERT_TRUE(clock.pumpUntil([&] { return capture.has_value(); }));
    ASSERT_FALSE(capture->captureError) << *capture->captureError;
    const auto record = ExportSourceRecord::write(capture->makeRecord(output, output, {}, {}), output);
    auto inspect = [&](json parameters) {
        parameters["path"] = record.string();
        return call("delivery_manage", "source_record", std::move(parameters));
    };

    auto verified = inspect({{"action", "inspect"}});
    ASSERT_EQ(verified["status"], "completed") << verified.dump();
    EXPECT_EQ(verified["data"]["outputMatches"], true);
    EXPECT_EQ(verified["data"]["outputExists"], true);
    EXPECT_EQ(verified["data"]["timelineId"], "T");
    EXPECT_EQ(verified["data"]["settings"], json({{"format", "mp4"}}));
    EXPECT_EQ(verified["data"]["missingMedia"], 0);
    EXPECT_FALSE(verified["data"].contains("revision"));
    EXPECT_FALSE(inspect({{"action", "inspect"}, {"verifyOutput", "false"}})["data"].contains("outputMatches"));

    std::ofstream(output) << "changed";
    EXPECT_EQ(inspect({{"action", "inspect"}})["data"]["outputMatches"], false);
    const auto moved = dir.path() / "Moved.mp4";
    auto elsewhere = inspect({{"action", "inspect"}, {"mediaPath", moved.string()}});
    EXPECT_EQ(elsewhere["data"]["outputPath"], moved.string());
    EXPECT_EQ(elsewhere["data"]["outputExists"], false);
    EXPECT_FALSE(elsewhere["data"].contains("outputMatches"));

    const std::vector<std::pair<json, std::string>> refusals = {
        {{{"action", "inspect"}, {"verifyOutput", 1}}, "verifyOutput takes a boolean."},
        {{{"action", "inspect"}, {"verifyOutput", "yes"}}, "verifyOutput takes a boolean."},
        {{{"action", "inspect"}, {"mediaPath", 3}}, "mediaPath takes a string."},
        {{{"action", "inspect"}, {"mediaPath", "out.mp4"}}, "mediaPath must be absolute."},
        {{{"action", "copy"}, {"verifyOutput", true}}, "source_record does not take 'verifyOutput'. It takes: action, outputPath, path."},
        {{{"action", "check"}}, "Use source_record action inspect or copy."},
        {{{"action", "copy"}, {"outputPath", "Copy.klproject"}}, "outputPath must be absolute."},
    };
    for (const auto& [parameters, expected] : refusals) EXPECT_EQ(message(inspect(parameters)), expected) << parameters.dump();
    EXPECT_EQ(message(call("delivery_manage", "source_record", {{"action", "inspect"}, {"path", "record.json"}})),
              "path must be absolute.");
}

TEST_F(MediaOperations, TheOperationsAreInTheServiceToolSchemas) {
    auto tools = secondInterfaceToolList(AgentToolTable());
    auto operations = [&](const std::string& name) {
        std::set<std::string> out;
        for (const auto& tool : tools)
            if (tool.name == name)
                for (const auto& variant : tool.inputSchema["anyOf"]) out.insert(variant["properties"]["operation"]["enum"][0]);
        return out;
    };
    const auto project = operations("project_manage");
    for (const char* name : {"clip_media", "voiceover", "revisions"}) EXPECT_TRUE(project.contains(name)) << name;
    EXPECT_TRUE(operations("delivery_manage").contains("source_record"));
}

}  // namespace
}  // namespace klavora::editor
