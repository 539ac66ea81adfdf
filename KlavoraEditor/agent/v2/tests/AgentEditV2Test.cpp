#include "KlavoraEditor/agent/router/AgentShortIdentifiers.h"
#include "KlavoraEditor/agent/router/tests/RouterTestSupport.h"
#include "KlavoraEditor/agent/v2/AgentEditV2.h"
#include "KlavoraEditor/agent/v2/tests/V2CallSupport.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using nlohmann::json;

class SecondInterface : public ::testing::Test {
protected:
    void SetUp() override {
        routertest::addSampleTimelines(s());
        router = AgentCommandRouter::inApp(s(), tools.table);
        v2 = std::make_unique<AgentEditV2>(router, std::make_shared<AgentEditReceipts>());
    }
    EditorSession& s() { return *f.session; }
    ToolReply call(const std::string& tool, const json& args) { return v2test::callNow(*v2, tool, args); }
    json envelope(const std::string& tool, const json& args) { return json::parse(call(tool, args).content.back().text); }
    json markers(json parameters, std::optional<json> context = std::nullopt) {
        json args = {{"operation", "markers"}, {"parameters", std::move(parameters)}};
        if (context) args["context"] = *context;
        return envelope("project_manage", args);
    }

    test_support::SessionFixture f;
    routertest::TestTools tools;
    std::shared_ptr<AgentCommandRouter> router;
    std::unique_ptr<AgentEditV2> v2;
};

TEST_F(SecondInterface, MarkersAreAddedAsOneAgentStepThatEditUndoTakesBack) {
    s().setCurrentFrame(42);
    const auto revision = s().projectRevision;
    auto added = markers({{"action", "add"}});
    ASSERT_EQ(added["status"], "completed") << added.dump();
    EXPECT_EQ(added["data"]["total"], 1);
    EXPECT_EQ(added["data"]["markers"][0]["frame"], 42);
    EXPECT_EQ(added["data"]["markers"][0]["name"], "Marker");
    EXPECT_EQ(added["data"]["id"], s().activeTimeline().markers[0].id);
    EXPECT_EQ(added["context"]["epoch"], s().editorSessionID);
    EXPECT_EQ(added["context"]["revision"], s().projectRevision);
    EXPECT_GT(s().projectRevision, revision);
    EXPECT_EQ(f.undo->undoActionName(), "Agent: Apply Edit Recipe 1");

    auto undone = envelope("edit_undo", json::object());
    EXPECT_EQ(undone["status"], "completed") << undone.dump();
    // The undo text and the revision the router stamped beside it.
    EXPECT_EQ(undone["data"][0].get<std::string>().rfind("Undid Apply Edit Recipe 1.", 0), 0u);
    EXPECT_EQ(undone["data"][1]["revision"], s().projectRevision);
    EXPECT_TRUE(s().activeTimeline().markers.empty());
    EXPECT_EQ(envelope("edit_undo", json::object())["status"], "rejected");  // nothing of its own is left
}

TEST_F(SecondInterface, MarkerPagesAndRefusals) {
    std::vector<SequenceCue> cues;
    for (int i = 0; i < 250; ++i) cues.push_back({"m" + std::to_string(1000 + i), i, "Beat"});
    s().applyMarkers(cues, "tl-1", "Add Markers");
    auto first = markers({{"action", "list"}});
    EXPECT_EQ(first["data"]["markers"].size(), 100u);
    EXPECT_EQ(first["data"]["nextOffset"], 100);
    auto last = markers({{"action", "list"}, {"offset", 200}});
    EXPECT_EQ(last["data"]["markers"].size(), 50u);
    EXPECT_FALSE(last["data"].contains("nextOffset"));
    EXPECT_TRUE(markers({{"action", "list"}, {"offset", 400}})["data"]["markers"].empty());

    const std::vector<std::pair<json, std::string>> refused = {
        {{{"action", "update"}, {"id", "m1000"}, {"name", "x"}}, "update needs frame."},
        {{{"action", "list"}, {"offset", -1}}, "offset must be zero or greater."},
        {{{"action", "add"}, {"name", 3}}, "name must be a string."},
        {{{"action", "rename"}}, "Choose an action from the operation's schema."},
        {{{"action", "list"}, {"frame", 2}}, "markers does not take 'frame'. It takes: action, offset."},
        {{{"action", "delete"}, {"id", "nope"}}, "That marker no longer exists."}};
    for (const auto& [parameters, message] : refused) {
        auto reply = markers(parameters);
        EXPECT_EQ(reply["status"], "rejected");
        EXPECT_EQ(reply["error"]["code"], "invalid_request");
        EXPECT_EQ(reply["error"]["message"], message);
        EXPECT_EQ(reply["error"]["recovery"], "Correct the indicated request before trying again.");
    }
}

TEST_F(SecondInterface, PlaybackSeeksWithinThePreviewAndLoops) {
    auto play = [&](json parameters) {
        return envelope("project_manage", {{"operation", "playback"}, {"parameters", std::move(parameters)}});
    };
    const auto length = s().activePreviewFrameCount();
    EXPECT_EQ(play({{"action", "seek"}, {"frame", length}})["data"]["frame"], length);
    EXPECT_EQ(play({{"action", "seek"}, {"frame", length + 1}})["error"]["message"], "frame must be within the active preview.");
    auto status = play({{"action", "status"}});
    EXPECT_FALSE(status["data"].contains("range"));
    auto looping = play({{"action", "loop"}, {"enabled", true}});
    EXPECT_EQ(looping["data"]["loop"], true);
    EXPECT_EQ(looping["data"]["range"], json({{"startFrame", 0}, {"endFrame", length}}));
    EXPECT_EQ(play({{"action", "loop"}})["error"]["message"], "loop needs enabled true or false.");
    EXPECT_EQ(play({{"action", "play"}})["error"]["message"], "Open the editor window to play its preview.");
}

TEST_F(SecondInterface, ContextsAreChecked) {
    auto context = v2->contextObject(s());
    EXPECT_EQ(context["timelineId"], AgentShortIdentifiers::shortIdentifier("tl-1").substr(0, 7));
    EXPECT_EQ(markers({{"action", "list"}}, context)["status"], "completed");  // the short handle resolves

    auto stale = context;
    stale["revision"] = s().projectRevision + 1;
    auto refused = markers({{"action", "list"}}, stale);
    EXPECT_EQ(refused["error"]["code"], "stale_context");
    EXPECT_EQ(refused["error"]["recovery"], "Read edit_snapshot and plan from its context.");
    EXPECT_EQ(call("project_manage", {{"operation", "markers"}, {"parameters", {{"action", "list"}}}, {"context", stale}}).refusal,
              RefusalKind::staleContext);

    auto expired = context;
    expired["epoch"] = "another";
    EXPECT_EQ(markers({{"action", "list"}}, expired)["error"]["code"], "context_expired");
    auto extra = context;
    extra["ifRevision"] = 1;
    EXPECT_EQ(markers({{"action", "list"}}, extra)["error"]["message"],
              "context does not take 'ifRevision'. It takes: epoch, revision, timelineId.");
    auto named = context;
    named["timelineId"] = "@intro";
    EXPECT_EQ(markers({{"action", "list"}}, named)["error"]["message"], "No earlier action is named '@intro'.");
    auto negative = context;
    negative["revision"] = -1;
    EXPECT_EQ(markers({{"action", "list"}}, negative)["error"]["message"], "context.revision must be nonnegative.");
}

TEST_F(SecondInterface, AdmissionAndRouting) {
    auto message = [&](const std::string& tool, const json& args) { return envelope(tool, args)["error"]["message"]; };
    EXPECT_EQ(message("project_manage", {{"operation", "markers"}}), "parameters needs an object. Use context for revision guards.");
    EXPECT_EQ(message("project_manage", {{"operation", "markers"}, {"parameters", {{"ifRevision", 3}}}}),
              "parameters needs an object. Use context for revision guards.");
    EXPECT_EQ(message("project_manage", {{"operation", "markers"}, {"parameters", json::object()}, {"extra", 1}}),
              "project_manage does not take 'extra'. It takes: context, operation, parameters.");
    EXPECT_EQ(message("project_manage", {{"operation", "zoom"}, {"parameters", json::object()}}),
              "This operation is not in project_manage's schema.");
    EXPECT_EQ(message("edit_undo", {{"steps", 1}}), "edit_undo does not take 'steps'. It takes: none.");
    auto unbuilt = envelope("project_manage", {{"operation", "recording"}, {"parameters", {{"action", "list"}}}});
    EXPECT_EQ(unbuilt["error"]["code"], "unsupported_action");
    auto unknown = call("timeline_read", json::object());
    EXPECT_EQ(json::parse(unknown.firstText())["error"]["code"], "unsupported_tool");
    EXPECT_EQ(unknown.refusal, RefusalKind::unsupported);
    auto project = envelope("project_manage", {{"operation", "project"}, {"parameters", {{"action", "list"}}}, {"context", nullptr}});
    EXPECT_EQ(project["status"], "rejected");  // no project_control body in this table: the router says so
    EXPECT_EQ(message("project_manage", {{"operation", "project"}, {"parameters", {{"action", "list"}}}, {"context", json::object()}}),
              "Project lifecycle operations do not accept a timeline context.");

    // A catalogued operation runs its first-interface tool, its notes in this interface's words.
    tools.table->addSynchronous(ToolWireName::mediaList, [](ToolCall&) {
        return ToolReply::text(R"({"notes":["Use clips_place next."],"other":"clips_place"})");
    });
    auto listed = envelope("library_manage", {{"operation", "list"}, {"parameters", json::object()}});
    EXPECT_EQ(listed["status"], "completed");
    EXPECT_EQ(listed["data"]["notes"][0], "Use edit_apply place_batch next.");
    EXPECT_EQ(listed["data"]["other"], "clips_place");
    EXPECT_EQ(listed["context"]["revision"], s().projectRevision);
    EXPECT_EQ(message("library_manage", {{"operation", "list"}, {"parameters", {{"previewOnly", true}}}}),
              "library_manage list applies immediately and has no preview; previewOnly belongs to edit_apply recipes.");
}

TEST_F(SecondInterface, ExportJobsCarryTheirSourceRecords) {
    auto queue = DeliveryQueue::create([](std::function<void()> work) { work(); });
    DeliveryJob recorded;
    recorded.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    recorded.sourceRecord = ExportSourceOutcome::recorded("/out/cut.klsource", false);
    DeliveryJob plain;
    plain.id = "1f8fad5b-d9cb-469f-a165-70867728950e";
    queue->ledger.jobs = {recorded, plain};
    tools.table->addSynchronous(ToolWireName::exportStatus, [](ToolCall&) {
        return ToolReply::json({{"exports",
                                 {{{"jobId", "0F8FAD5B-D9CB-469F-A165-70867728950E"}},
                                  {{"jobId", "1F8FAD5B-D9CB-469F-A165-70867728950E"}},
                                  {{"jobId", "not-a-job"}}}}});
    });
    AgentEditV2 withQueue(AgentCommandRouter::inApp(s(), tools.table, queue), std::make_shared<AgentEditReceipts>());
    const auto body = json::parse(
        v2test::callNow(withQueue, "delivery_manage", {{"operation", "jobs"}, {"parameters", {{"action", "list"}}}})
            .content.back()
            .text);
    ASSERT_EQ(body["status"], "completed") << body.dump();
    const auto& exports = body["data"]["exports"];
    EXPECT_EQ(exports[0]["sourceRecord"], json({{"path", "/out/cut.klsource"}, {"status", "recorded"}}));
    EXPECT_FALSE(exports[1].contains("sourceRecord"));
    EXPECT_FALSE(exports[2].contains("sourceRecord"));
}

TEST_F(SecondInterface, RejectedRepliesAreCutAndShortened) {
    auto all = s().timelines;
    all[0].tracks[0].clips[0].id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    s().assignTimelines(all);
    auto reply = v2->rejectedReply("request_conflict", "Clip 0f8fad5b-d9cb-469f-a165-70867728950e " + std::string(600, 'x'));
    auto body = json::parse(reply.firstText());
    const std::string message = body["error"]["message"];
    EXPECT_EQ(message.rfind("Clip " + AgentShortIdentifiers::shortIdentifier("0f8fad5b-d9cb-469f-a165-70867728950e").substr(0, 7) + " ", 0), 0u);
    EXPECT_EQ(message.size(), 512u);
    EXPECT_EQ(body["error"].size(), 3u);
    EXPECT_EQ(reply.refusal, RefusalKind::other);
    EXPECT_EQ(v2->rejectedReply("invalid_request", "x", 2, RefusalKind::busy).refusal, RefusalKind::busy);
    EXPECT_EQ(json::parse(v2->rejectedReply("x", "y", 2).firstText())["error"]["actionIndex"], 2);
}

TEST_F(SecondInterface, TheEnvelopeCollectsBlocks) {
    ToolReply two{{ToolReplyBlock::makeText("{\"a\":1}"), ToolReplyBlock::makeImage("AA", "image/jpeg"),
                   ToolReplyBlock::makeText("see timeline_view")},
                  false, std::nullopt};
    auto wrapped = v2->serviceReply(two, &s(), std::nullopt, true, false);
    ASSERT_EQ(wrapped.content.size(), 2u);
    EXPECT_EQ(wrapped.content[0].kind, ToolReplyBlock::Kind::image);
    auto body = json::parse(wrapped.content[1].text);
    EXPECT_EQ(body["status"], "accepted");
    EXPECT_EQ(body["data"], json::parse(R"([{"a":1},"see inspect frame"])"));
    EXPECT_EQ(body["context"]["epoch"], s().editorSessionID);
    // A reply that opened a timeline carries its snapshot, and its note points there.
    const ToolReply created = ToolReply::text(R"({"note":"3 clips; read them with inspect timeline before editing"})");
    auto withSnapshot = json::parse(
        v2->serviceReply(created, nullptr, json{{"revision", 4}}, false, false, json{{"status", "snapshot"}}).firstText());
    EXPECT_EQ(withSnapshot["data"]["snapshot"]["status"], "snapshot");
    EXPECT_EQ(withSnapshot["data"]["note"], "3 clips; snapshot lists them");
    EXPECT_EQ(withSnapshot["context"]["revision"], 4);
    auto empty = json::parse(v2->serviceReply({{}, true, RefusalKind::other}, nullptr, std::nullopt, false, false).content[0].text);
    EXPECT_EQ(empty["data"], json::array());
    EXPECT_EQ(empty["status"], "failed");
    EXPECT_EQ(empty["error"]["code"], "operation_failed");
    EXPECT_FALSE(empty.contains("context"));
}

}  // namespace
}  // namespace klavora::editor
