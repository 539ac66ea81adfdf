#include "KlavoraEditor/agent/cliptools/ClipTools.h"
#include "KlavoraEditor/agent/recipes/AgentEditRecipe.h"
#include "KlavoraEditor/agent/router/tests/RouterTestSupport.h"
#include "KlavoraEditor/agent/v2/AgentEditSnapshot.h"
#include "KlavoraEditor/agent/v2/AgentEditV2.h"
#include "KlavoraEditor/agent/v2/tests/V2CallSupport.h"
#include "KlavoraEditor/persistence/store/EditPreviewStore.h"
#include "KlavoraEditor/persistence/store/memory/MemoryPreviewRenderer.h"

#include <gtest/gtest.h>

namespace klavora::editor {
namespace {

using nlohmann::json;

const json kSplit = {{"kind", "split"}, {"splits", {{{"clipId", "a"}, {"atFrame", 20}}}}};
const json kFade = {{"kind", "adjust"}, {"clipId", "b"}, {"opacity", 0.5}};

class EditApply : public ::testing::Test {
protected:
    void SetUp() override {
        routertest::addSampleTimelines(s());
        addClipTools(*tools.table);
        installEditRecipePlanner(s(), tools.table);
        router = AgentCommandRouter::inApp(s(), tools.table, nullptr, usage.recorder());
        makeInterface(std::make_shared<AgentEditReceipts>());
    }
    void makeInterface(std::shared_ptr<AgentEditReceipts> receipts) {
        v2 = std::make_unique<AgentEditV2>(router, std::move(receipts));
    }
    EditorSession& s() { return *f.session; }
    ToolReply call(const std::string& tool, const json& args) { return v2test::callNow(*v2, tool, args); }
    json apply(const json& args) { return json::parse(call("edit_apply", args).firstText()); }
    std::string shortOf(const std::string& id) { return shortIdOrFull(id, snapshotIdentifierMap(s())); }

    test_support::SessionFixture f;
    routertest::TestTools tools;
    routertest::UsageCapture usage;
    std::shared_ptr<AgentCommandRouter> router;
    std::unique_ptr<AgentEditV2> v2;
};

TEST_F(EditApply, ARecipeIsOneUndoStepReportedInItsResultingState) {
    const auto before = s().timelines;
    const json faster = {{"kind", "adjust"}, {"clipId", "b"}, {"speed", 2}};
    const auto reply = call("edit_apply", {{"actions", {kSplit, kFade, faster}}});
    ASSERT_FALSE(reply.isError) << reply.firstText();
    const auto body = json::parse(reply.firstText());
    EXPECT_EQ(body["status"], "applied");
    EXPECT_EQ(body["requestId"].get<std::string>().rfind("auto-", 0), 0u);
    EXPECT_EQ(body["counts"], json({{"created", 1}, {"updated", 2}}));
    const std::string created = body["changes"]["created"][0];
    EXPECT_EQ(body["changes"]["updated"], json({shortOf("a"), shortOf("b")}));
    EXPECT_FALSE(body["changes"].contains("removed"));
    // Rows in their resulting state: the new right half first is not required, timeline order is.
    ASSERT_EQ(body["clips"].size(), 3u);
    EXPECT_EQ(body["clips"][0]["id"], shortOf("a"));
    EXPECT_EQ(body["clips"][0]["durationFrames"], 20);
    EXPECT_EQ(body["clips"][1]["id"], created);
    EXPECT_EQ(body["clips"][1]["startFrame"], 20);
    EXPECT_EQ(body["context"]["revision"], s().projectRevision);
    EXPECT_FALSE(body.contains("currentRevision"));
    EXPECT_FALSE(body.contains("warnings"));
    EXPECT_EQ(s().activeTimeline().tracks[0].clips.size(), 3u);
    EXPECT_EQ(f.undo->undoActionName(), "Agent: Apply Edit Recipe 1");
    EXPECT_EQ(s().agentActivityCount(), 0);  // the activity indicator ended with the request
    EXPECT_FALSE(usage.named("agent_tool_called").empty());
    // The tool-backed actions report what their tools would.
    const auto speed = usage.named("speed_changed");
    ASSERT_EQ(speed.size(), 1u);
    EXPECT_EQ(speed[0]["surface"], "agent");
    EXPECT_EQ(speed[0]["change"], "rate");

    const auto undone = json::parse(call("edit_undo", json::object()).content.back().text);
    EXPECT_EQ(undone["status"], "completed") << undone.dump();
    EXPECT_EQ(s().timelines, before);
}

TEST_F(EditApply, PreviewOnlyChangesNothingAndKeepsNoReceipt) {
    const auto before = s().timelines;
    const auto revision = s().projectRevision;
    const auto preview = apply({{"actions", {kSplit}}, {"previewOnly", true}, {"requestId", "cut-1"}});
    EXPECT_EQ(preview["status"], "preview");
    EXPECT_EQ(preview["requestId"], "cut-1");
    EXPECT_EQ(preview["counts"], json({{"created", 1}, {"updated", 1}}));
    EXPECT_EQ(preview["warnings"], json::array());
    EXPECT_FALSE(preview.contains("changes"));
    EXPECT_EQ(preview["clips"].size(), 2u);
    EXPECT_EQ(s().timelines, before);
    EXPECT_EQ(s().projectRevision, revision);
    EXPECT_FALSE(f.undo->canUndo());
    // The same id without previewOnly is another request, applied normally.
    EXPECT_EQ(apply({{"actions", {kSplit}}, {"requestId", "cut-1"}})["status"], "applied");
}

TEST_F(EditApply, ARequestIdReplaysItsReceiptAndRefusesAnotherRecipe) {
    const json request = {{"actions", {kFade}}, {"requestId", "fade-1"}, {"context", v2->contextObject(s())}};
    const auto first = apply(request);
    ASSERT_EQ(first["status"], "applied") << first.dump();
    const auto timelines = s().timelines;

    // The identical request answers from its receipt, though its context is stale by now.
    auto again = apply(request);
    EXPECT_EQ(again["replayed"], true);
    EXPECT_EQ(again["changes"], first["changes"]);
    EXPECT_FALSE(again.contains("currentRevision"));
    EXPECT_EQ(s().timelines, timelines);
    EXPECT_EQ(router->agentUndoStack().size(), 1u);

    auto other = request;
    other["actions"] = {kSplit};
    auto conflict = apply(other);
    EXPECT_EQ(conflict["error"]["code"], "request_conflict");
    EXPECT_EQ(conflict["error"]["message"],
              "This requestId already identifies a different recipe. Use a new requestId for a new edit.");

    ASSERT_EQ(apply({{"actions", {kSplit}}})["status"], "applied");
    again = apply(request);
    EXPECT_EQ(again["currentRevision"], s().projectRevision);  // the project moved on since
    // Without a requestId nothing is replayed: the same recipe applies again.
    EXPECT_EQ(apply({{"actions", {{{"kind", "adjust"}, {"clipId", "b"}, {"opacity", 0.25}}}}})["status"], "applied");
    EXPECT_EQ(apply({{"actions", {{{"kind", "adjust"}, {"clipId", "b"}, {"opacity", 0.25}}}}})["status"], "unchanged");
}

TEST_F(EditApply, AnEvictedReceiptIsExpiredNotAppliedAgain) {
    makeInterface(std::make_shared<AgentEditReceipts>(1));
    const json first = {{"actions", {kFade}}, {"requestId", "one"}};
    ASSERT_EQ(apply(first)["status"], "applied");
    ASSERT_EQ(apply({{"actions", {kSplit}}, {"requestId", "two"}})["status"], "applied");
    EXPECT_EQ(apply(first)["error"]["code"], "request_expired");
    auto changed = first;
    changed["actions"] = {kSplit};
    EXPECT_EQ(apply(changed)["error"]["message"],
              "This requestId already identified a different recipe. Use a new requestId for a new edit.");
}

TEST_F(EditApply, AFailedSaveKeepsTheEditAndAnIdenticalRetrySavesAgain) {
    bool failSaves = true;
    int saves = 0;
    v2->saveOverride = [&](EditorSession&, std::function<void(bool)> done) {
        ++saves;
        done(failSaves);
    };
    const json request = {{"actions", {kFade}}, {"requestId", "save-1"}};
    const auto unsaved = call("edit_apply", request);
    EXPECT_TRUE(unsaved.isError);
    EXPECT_EQ(unsaved.refusal, RefusalKind::saveFailed);
    const auto body = json::parse(unsaved.firstText());
    EXPECT_EQ(body["status"], "applied_unsaved");
    EXPECT_EQ(body["error"]["code"], "save_failed");
    EXPECT_EQ(body["error"]["message"], "The edit is already applied in memory. Retry this exact request to attempt "
                                        "saving again without reapplying it.");
    EXPECT_DOUBLE_EQ(s().activeTimeline().tracks[0].clips[1].opacity, 0.5);

    failSaves = false;
    const auto timelines = s().timelines;
    const auto retried = json::parse(call("edit_apply", request).firstText());
    EXPECT_EQ(retried["status"], "applied");
    EXPECT_EQ(retried["replayed"], true);
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(s().timelines, timelines);

    failSaves = true;
    const auto anonymous = json::parse(call("edit_apply", {{"actions", {kSplit}}}).firstText());
    EXPECT_EQ(anonymous["status"], "applied_unsaved");
    EXPECT_EQ(anonymous["error"]["message"],
              "The edit is applied in memory, but saving failed. It was sent without a requestId, so sending it again "
              "would apply it a second time. The project's next successful save includes it.");
}

TEST_F(EditApply, AnEditIsRefusedWhileTheSessionsPreviousEditSaves) {
    std::function<void(bool)> heldSave;
    v2->saveOverride = [&](EditorSession&, std::function<void(bool)> done) { heldSave = std::move(done); };
    std::optional<ToolReply> held;
    const json request = {{"actions", {kFade}}, {"requestId", "slow"}};
    v2->handleToolCall("edit_apply", request, [&](ToolReply reply) { held = std::move(reply); });
    ASSERT_TRUE(heldSave);
    EXPECT_FALSE(held);
    EXPECT_EQ(apply(request)["error"]["message"], "This request is still being saved. Retry it shortly.");
    const auto other = call("edit_apply", {{"actions", {kSplit}}});
    EXPECT_EQ(json::parse(other.firstText())["error"]["message"], "The preceding edit is still being saved.");
    EXPECT_EQ(other.refusal, RefusalKind::busy);
    v2->saveOverride = nullptr;
    heldSave(false);
    ASSERT_TRUE(held);
    EXPECT_EQ(json::parse(held->firstText())["status"], "applied");
    EXPECT_EQ(apply({{"actions", {kSplit}}})["status"], "applied");
}

// A connection can end while its edit is still saving: the save's completion then neither touches
// the ended interface nor leaves the project refusing edits as "still saving".
TEST_F(EditApply, ASaveThatOutlivesItsInterfaceReleasesTheProjectAndSaysSo) {
    const auto receipts = std::make_shared<AgentEditReceipts>();
    std::function<void(bool)> heldApply;
    AgentCommandRouter::Completion heldMarker;
    std::vector<ToolReply> answers;
    const json addMarker = {{"operation", "markers"}, {"parameters", {{"action", "add"}}}};
    const std::vector<std::pair<std::string, json>> calls = {{"edit_apply", {{"actions", {kFade}}}},
                                                             {"project_manage", addMarker}};
    for (const auto& [tool, arguments] : calls) {
        SCOPED_TRACE(tool);
        makeInterface(receipts);
        v2->saveOverride = [&](EditorSession&, std::function<void(bool)> done) { heldApply = std::move(done); };
        router->persistenceOverride = [&](EditorSession&, AgentCommandRouter::Completion done) {
            if (tool == "project_manage") heldMarker = std::move(done);
            else done(ToolReply::text("{}"));
        };
        v2->handleToolCall(tool, arguments, [&](ToolReply reply) { answers.push_back(std::move(reply)); });
        ASSERT_TRUE(tool == "edit_apply" ? bool(heldApply) : bool(heldMarker));
        EXPECT_TRUE(receipts->hasPendingSave(s()));
        v2.reset();  // the connection ends
        if (tool == "edit_apply") heldApply(false);
        else heldMarker(ToolReply::text("{}"));
        ASSERT_EQ(answers.size(), 1u);
        const auto body = json::parse(answers.back().firstText());
        EXPECT_EQ(body["error"]["code"], "connection_closed") << body.dump();
        EXPECT_FALSE(receipts->hasPendingSave(s()));
        answers.clear();

        router->persistenceOverride = nullptr;
        makeInterface(receipts);
        const json next = {{"kind", "adjust"}, {"clipId", "a"}, {"opacity", tool == "edit_apply" ? 0.25 : 0.75}};
        EXPECT_EQ(apply({{"actions", {next}}})["status"], "applied");
    }
    EXPECT_EQ(s().activeTimeline().markers.size(), 1u);
}

TEST_F(EditApply, BadRequestsAreRefusedAndChangeNothing) {
    auto stale = v2->contextObject(s());
    stale["revision"] = s().projectRevision + 1;
    const std::vector<std::tuple<json, std::string, std::string>> cases = {
        {{{"actions", {kSplit}}, {"dryRun", true}}, "invalid_request",
         "edit_apply does not take 'dryRun'. It takes: actions, context, previewId, previewOnly, requestId."},
        {{{"actions", {kSplit}}, {"requestId", "two words"}}, "invalid_request",
         "requestId needs 1 to 128 printable ASCII characters without spaces."},
        {{{"actions", {kSplit}}, {"requestId", std::string(129, 'r')}}, "invalid_request",
         "requestId needs 1 to 128 printable ASCII characters without spaces."},
        {{{"actions", {kSplit}}, {"requestId", ""}}, "invalid_request",
         "requestId needs 1 to 128 printable ASCII characters without spaces."},
        {{{"actions", {kSplit}}, {"previewOnly", "yes"}}, "invalid_request", "edit_apply.previewOnly takes true or false."},
        {{{"actions", kSplit}}, "invalid_request", "actions needs an array of action objects."},
        {{{"actions", {kSplit}}, {"context", stale}}, "stale_context",
         "The active timeline or project revision changed. No edit was applied."},
        {{{"actions", {kSplit}}, {"previewId", "p"}, {"previewOnly", true}}, "invalid_request",
         "previewId applies a rendered candidate; omit previewOnly."},
        {{{"actions", json::array()}}, "invalid_request", "A recipe needs 1 to 32 actions."},
    };
    const auto before = s().timelines;
    for (const auto& [args, code, message] : cases) {
        const auto body = apply(args);
        EXPECT_EQ(body["status"], "rejected") << args.dump();
        EXPECT_EQ(body["error"]["code"], code) << args.dump();
        EXPECT_EQ(body["error"]["message"], message) << args.dump();
    }
    // A failing action names its index; the earlier action is not applied either.
    const auto failed = apply({{"actions", {kSplit, {{"kind", "adjust"}, {"clipId", "nope"}, {"opacity", 0.5}}}}});
    EXPECT_EQ(failed["error"]["actionIndex"], 1);
    EXPECT_EQ(s().timelines, before);
    EXPECT_FALSE(f.undo->canUndo());
    // A requestId of null counts as absent.
    EXPECT_EQ(apply({{"actions", {kSplit}}, {"requestId", nullptr}})["requestId"].get<std::string>().substr(0, 5), "auto-");
}

// The preview tool over a store whose render job never gets its turn: every preview stays rendering.
TEST_F(EditApply, EditPreviewActionsAndTheirRefusals) {
    EditPreviewStore::Dependencies dependencies;
    dependencies.renderer = std::make_shared<MemoryPreviewRenderer>();
    auto heldJobs = std::make_shared<std::vector<MainThreadEnvironment::Task>>();
    dependencies.environment.runOnMain = [heldJobs](MainThreadEnvironment::Task task) { heldJobs->push_back(std::move(task)); };
    v2->previews.store = EditPreviewStore::create(::testing::TempDir() + "/edit-previews", dependencies);
    auto preview = [&](json parameters, std::optional<json> context = std::nullopt) {
        json args = {{"operation", "edit_preview"}, {"parameters", std::move(parameters)}};
        if (context) args["context"] = *context;
        return call("inspect", args);
    };
    const auto before = s().timelines;
    const auto started = preview({{"action", "start"}, {"actions", {kFade}}, {"startFrame", 0}, {"endFrame", 30}});
    ASSERT_FALSE(started.isError) << started.firstText();
    const auto body = json::parse(started.firstText());
    EXPECT_EQ(body["status"], "completed");
    EXPECT_EQ(body["data"]["state"], "rendering");
    EXPECT_EQ(body["data"]["sourceRevision"], s().projectRevision);
    EXPECT_EQ(body["data"]["stale"], false);
    EXPECT_EQ(s().timelines, before);
    const std::string id = body["data"]["id"];

    // A rendering preview shows no files and no stills, even when asked.
    const auto status = preview({{"action", "status"}, {"id", id}, {"frames", true}});
    EXPECT_EQ(status.content.size(), 1u);
    EXPECT_FALSE(json::parse(status.firstText())["data"].contains("candidatePath"));
    const auto refusedApply = apply({{"actions", {kFade}}, {"previewId", id}});
    EXPECT_EQ(refusedApply["status"], "rejected");

    const std::vector<std::pair<json, std::string>> refused = {
        {{{"action", "render"}}, "Use edit_preview start, status, cancel or discard."},
        {{{"action", "start"}, {"actions", {kFade}}, {"startFrame", 0}}, "start needs actions, startFrame and endFrame."},
        {{{"action", "start"}, {"actions", {kFade}}, {"startFrame", 0}, {"endFrame", 30}, {"frames", true}},
         "edit_preview does not take 'frames'. It takes: action, actions, endFrame, startFrame."},
        {{{"action", "status"}, {"id", "nope"}}, "This preview expired or belongs to another project. Render a new comparison."},
    };
    for (const auto& [parameters, message] : refused)
        EXPECT_EQ(json::parse(preview(parameters).firstText())["error"]["message"], message) << parameters.dump();

    const auto cancelled = json::parse(preview({{"action", "cancel"}, {"id", id}}).firstText());
    EXPECT_EQ(cancelled["data"]["state"], "cancelled");
    EXPECT_EQ(cancelled["data"]["message"], "Preview cancelled. The current cut is unchanged.");
    ASSERT_EQ(apply({{"actions", {kSplit}}})["status"], "applied");
    EXPECT_EQ(json::parse(preview({{"action", "status"}, {"id", id}}).firstText())["data"]["stale"], true);
    EXPECT_EQ(json::parse(preview({{"action", "discard"}, {"id", id}}).firstText())["data"]["state"], "discarded");
    EXPECT_EQ(json::parse(preview({{"action", "status"}, {"id", id}}).firstText())["error"]["code"], "invalid_request");
    auto stale = v2->contextObject(s());
    stale["revision"] = 0;
    EXPECT_EQ(json::parse(preview({{"action", "status"}, {"id", id}}, stale).firstText())["error"]["code"], "stale_context");
}

}  // namespace
}  // namespace klavora::editor
