#include "src/agents/workspace_bridge/workspace_bridge.h"

#include "src/agents/agent_requests/agent_requests.h"
#include "src/agents/agent_turns/tests/turn_fixture.h"
#include "src/host/dispatch/catalog.h"
#include "src/base/error/error.h"
#include "src/storage/settings/settings.h"

#include <gtest/gtest.h>

#include <future>

namespace klavora::workspace_bridge {
namespace {

class WorkspaceBridgeTest : public ::testing::Test {
protected:
    WorkspaceBridgeTest() : services_(std::make_shared<BridgeServices>()) {
        f_.host().state().manage(services_);
        f_.add_chat();
    }

    // "ok: <result>" or "error: <text>".
    std::string run(const std::string& op, const Json& args) {
        try {
            return "ok: " + dispatch(f_.host(), op, args).dump();
        } catch (const AppError& e) {
            return std::string("error: ") + e.what();
        }
    }
    void set_setting(const std::string& key, const std::string& value) {
        auto conn = f_.tdb().db.write();
        settings::set(*conn, key, value);
    }
    std::string workspace_name() { return f_.tdb().text("SELECT name FROM workspaces WHERE id = 'w'"); }

    agent_turns::test_support::TurnFixture f_;
    std::shared_ptr<BridgeServices> services_;
};

Json stamped(Json args) {
    Json stamp{{"chatSessionId", "c"}, {"_creativePlanMode", false}, {"_creativeTurnId", "turn-1"}};
    for (auto& [key, value] : args.items()) stamp[key] = value;
    return stamp;
}

TEST_F(WorkspaceBridgeTest, UnknownAndRetiredOperations) {
    EXPECT_EQ(run("nope", Json::object()), "error: unknown sidecar op: nope");
    EXPECT_EQ(run("add_review_comment", Json::object()),
              "error: AI review comments have moved to chat. Report findings in your chat response.");
    EXPECT_EQ(run("creative_routes", Json::object()), "error: creative_routes is not available on this system");
}

TEST_F(WorkspaceBridgeTest, CreativeGate) {
    std::vector<std::string> admitted;
    services_->creative_admit = [&](const std::string& chat, const std::string& turn) -> std::optional<std::string> {
        admitted.push_back(chat + "/" + turn);
        if (turn == "closed-turn") return "This creative task's chat was closed.";
        return std::nullopt;
    };
    services_->creative_jobs_request = [](const Json&) { return Json{{"ran", true}}; };
    services_->creative_apps_save = [](const Json&) { return Json{{"saved", true}}; };
    services_->creative_connectors_request = [](const Json&) { return Json{{"called", true}}; };
    services_->creative_connectors_is_read_only_call = [](const Json& a) { return a.value("tool", "") == "list"; };
    services_->sollmark_request = [](const Json&) { return Json{{"sollmark", true}}; };
    std::vector<std::string> diagnostics;
    services_->creative_result = [&](const std::string& op, const Json&, const std::optional<Json>& result,
                                     const OptText& error, std::chrono::milliseconds) {
        diagnostics.push_back(op + ":" + (result ? result->dump() : *error));
    };

    set_setting("creative_unattended_spend", "false");
    struct Case {
        const char* op;
        Json args;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"creative_run", Json{{"action", "status"}}, R"(ok: {"ran":true})"},
        {"creative_run", Json{{"action", "run"}}, "error: Creative execution requires a local chat identity."},
        {"creative_run", Json{{"action", "run"}, {"chatSessionId", "ghost"}},
         "error: This creative task's chat is no longer available."},
        {"creative_run", Json{{"action", "render"}, {"chatSessionId", "c"}},
         "error: Creative execution requires an active local agent turn."},
        {"creative_run", stamped({{"action", "run"}, {"_creativeTurnId", ""}}),
         "error: Missing creative execution identity."},
        {"creative_run", stamped({{"action", "run"}, {"_creativePlanMode", true}, {"_creativeAskMode", true}}),
         "error: Plan mode can inspect creative tools and estimate costs, but cannot run scripts or submit media "
         "jobs. Continue in an execution mode when ready."},
        {"creative_run", stamped({{"action", "run"}, {"_creativeAskMode", true}}),
         "error: This needs your approval in Ask mode."},
        {"creative_run", stamped({{"action", "run"}, {"_creativeAskMode", true}, {"_creativeApproved", true}}),
         R"(ok: {"ran":true})"},
        {"creative_run", stamped({{"action", "run"}, {"_creativeTurnId", "closed-turn"}}),
         "error: This creative task's chat was closed."},
        {"creative_apps", stamped({{"action", "save"}, {"_creativePlanMode", true}}),
         "error: Plan mode can't change creative app preferences. Continue in an execution mode when ready."},
        {"creative_apps", stamped({{"action", "save"}, {"_creativeUnattended", true}}),
         "error: Preferences change only when you ask in a chat, not during an unattended run."},
        {"creative_apps", stamped({{"action", "save"}, {"_creativeDeadlineMs", 1}}),
         "error: The request timed out before it was saved; nothing changed."},
        {"creative_apps", stamped({{"action", "save"}}), R"(ok: {"saved":true})"},
        {"creative_mcp", Json{{"action", "call"}, {"tool", "list"}}, R"(ok: {"called":true})"},
        {"creative_mcp", Json{{"action", "call"}, {"tool", "render"}},
         "error: Creative execution requires a local chat identity."},
        {"sollmark", stamped({{"action", "submit"}, {"_creativeUnattended", true}}),
         "error: Paid generation in unattended runs is off. Turn it on in Settings > Media providers."},
        {"sollmark", stamped({{"action", "collect"}, {"_creativeAskMode", true}}), R"(ok: {"sollmark":true})"},
        {"sollmark", stamped({{"action", "collect"}, {"_creativePlanMode", true}}),
         "error: Plan mode can't save Sollmark outputs into the workspace. Continue in an execution mode, then "
         "collect."},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.op, c.args), c.outcome) << c.op << " " << c.args.dump();
    EXPECT_EQ(diagnostics.size(), 15u) << "every creative_run, creative_mcp and creative_apps call is reported";
    EXPECT_EQ(diagnostics.front(), R"(creative_run:{"ran":true})");

    // Paid generation in unattended runs follows the setting.
    const std::vector<std::pair<std::string, bool>> spend = {
        {"true", true}, {"\"true\"", true}, {" true ", true}, {"1", false}, {"\"yes\"", false}, {"false", false}};
    for (const auto& [stored, allowed] : spend) {
        set_setting("creative_unattended_spend", stored);
        auto outcome = run("sollmark", stamped({{"action", "submit"}, {"_creativeUnattended", true}}));
        EXPECT_EQ(outcome.starts_with("ok:"), allowed) << stored << " -> " << outcome;
    }
}

TEST_F(WorkspaceBridgeTest, RenameWorkspace) {
    std::string name120(120, 'a');
    const std::vector<std::pair<Json, std::string>> refusals = {
        {Json{{"name", "x"}}, "error: rename_workspace: missing chatSessionId"},
        {Json{{"chatSessionId", "c"}, {"name", "  "}}, "error: rename_workspace: name is empty"},
        {Json{{"chatSessionId", "c"}, {"name", 5}}, "error: rename_workspace: name is empty"},
        {Json{{"chatSessionId", "c"}, {"name", name120 + "\u00e9"}},
         "error: rename_workspace: name too long (121 characters; 120 max)"},
        {Json{{"chatSessionId", "c"}, {"name", "a\tb"}}, "error: rename_workspace: name contains control characters"},
        {Json{{"chatSessionId", "c"}, {"name", "a\u0085b"}}, "error: rename_workspace: name contains control characters"},
        {Json{{"chatSessionId", "ghost"}, {"name", "x"}}, "error: rename_workspace: unknown chat ghost"},
        {Json{{"chatSessionId", "c"}, {"name", "x"}, {"workspaceId", " nowhere "}},
         "error: rename_workspace: unknown workspace nowhere"},
    };
    for (const auto& [args, outcome] : refusals) EXPECT_EQ(run("zem_rename_workspace", args), outcome) << args.dump();
    EXPECT_EQ(workspace_name(), "Oslo");
    EXPECT_TRUE(f_.events().events().empty());

    EXPECT_EQ(run("zem_rename_workspace", Json{{"chatSessionId", "c"}, {"name", "  Bergen \u00e9\n"}}),
              "ok: {\"workspaceId\":\"w\",\"name\":\"Bergen \u00e9\"}");
    EXPECT_EQ(workspace_name(), "Bergen \u00e9");
    auto changed = f_.events().wait_for("workspaces:changed");
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->label, "main");
    EXPECT_EQ(changed->payload, R"({"workspaceId":"w"})");

    // The same name again: nothing to store, the name only becomes the user's.
    f_.tdb().exec("UPDATE workspaces SET user_set_workspace_name = 0 WHERE id = 'w'");
    EXPECT_EQ(run("zem_rename_workspace", Json{{"chatSessionId", "c"}, {"name", "Bergen \u00e9"}}),
              "ok: {\"workspaceId\":\"w\",\"name\":\"Bergen \u00e9\",\"unchanged\":true,\"lockedName\":true}");
    EXPECT_EQ(run("zem_rename_workspace", Json{{"chatSessionId", "c"}, {"name", "Bergen \u00e9"}}),
              "ok: {\"workspaceId\":\"w\",\"name\":\"Bergen \u00e9\",\"unchanged\":true,\"lockedName\":false}");
    EXPECT_EQ(f_.events().events().size(), 1u);
    EXPECT_EQ(run("zem_rename_workspace", Json{{"chatSessionId", "c"}, {"name", name120}}),
              "ok: {\"workspaceId\":\"w\",\"name\":\"" + name120 + "\"}");
}

TEST_F(WorkspaceBridgeTest, Handoff) {
    Json args{{"chatSessionId", "c"}, {"message", "take over"}};
    EXPECT_EQ(run("zem_start_chat", Json::object()), "error: agent handoff is disabled in Settings \u2192 Experimental");
    set_setting("experimental_agent_handoff", "\"true\"");
    EXPECT_EQ(run("zem_start_chat", args), "error: agent handoff is disabled in Settings \u2192 Experimental");
    set_setting("experimental_agent_handoff", "true");
    EXPECT_EQ(run("zem_send_to_chat", Json{{"chatSessionId", " "}, {"message", "x"}}), "error: missing chatSessionId");
    EXPECT_EQ(run("zem_send_to_chat", Json{{"chatSessionId", "c"}, {"message", " \n "}}), "error: message is empty");
    EXPECT_EQ(run("zem_send_to_chat", Json{{"chatSessionId", "c"}, {"message", std::string(16385, 'x')}}),
              "error: message too large: 16 KB max; write a file into the workspace and send a short message that "
              "names it");
    EXPECT_TRUE(f_.events().events().empty());

    // At the limit the request goes to the main window, which answers it.
    auto outcome = std::async(std::launch::async, [&] {
        return run("zem_send_to_chat", Json{{"chatSessionId", "c"}, {"message", std::string(16384, 'x')}});
    });
    auto event = f_.events().wait_for("zem:agent-request");
    ASSERT_TRUE(event);
    auto request = Json::parse(event->payload);
    EXPECT_EQ(request["op"], "zem_send_to_chat");
    agent_requests::AgentRequestResponse answer;
    answer.id = request["id"].get<std::string>();
    answer.ok = true;
    answer.result = Json{{"queuedId", "q9"}};
    EXPECT_TRUE(agent_requests::deliver(f_.tdb().db, answer));
    EXPECT_EQ(outcome.get(), R"(ok: {"queuedId":"q9"})");
}

TEST_F(WorkspaceBridgeTest, TerminalOutput) {
    std::vector<std::string> asked;
    services_->terminal_output = [&](const std::string& workspace, const OptText& source, std::uint64_t lines) {
        asked.push_back(workspace + "|" + source.value_or("-") + "|" + std::to_string(lines));
        return Json{{"output", "$ ls"}, {"source", source ? Json(*source) : Json()}, {"isRunning", false},
                    {"agentState", nullptr}, {"error", nullptr}};
    };
    EXPECT_EQ(run("get_terminal_output", Json{{"chatSessionId", ""}}), "error: get_terminal_output: missing chatSessionId");
    EXPECT_EQ(run("get_terminal_output", Json{{"chatSessionId", "ghost"}}),
              "error: get_terminal_output: unknown chat ghost");
    for (const Json& lines : {Json(-5), Json(2.5), Json("9"), Json(50)})
        EXPECT_TRUE(run("get_terminal_output", Json{{"chatSessionId", "c"}, {"source", "run"}, {"maxLines", lines}})
                        .starts_with("ok: {\"output\":\"$ ls\""));
    EXPECT_EQ(asked, (std::vector<std::string>{"w|run|1000", "w|run|1000", "w|run|1000", "w|run|50"}));
}

TEST_F(WorkspaceBridgeTest, WorkspaceDiff) {
    auto repo = f_.tdb().tmp / "repo";
    std::filesystem::create_directories(repo);
    std::vector<std::string> asked;
    services_->workspace_diff_text = [&](const std::string& cwd, bool stat, const OptText& file,
                                         const OptText& workspace, std::chrono::seconds bound) {
        asked.push_back(cwd + "|" + (stat ? "stat" : "full") + "|" + file.value_or("-") + "|" +
                        workspace.value_or("-") + "|" + std::to_string(bound.count()));
        return std::string("diff --git a/x b/x");
    };
    EXPECT_EQ(run("workspace_diff", Json{{"cwd", ""}}), "error: workspace_diff: missing cwd");
    EXPECT_EQ(run("workspace_diff", Json{{"cwd", repo.string()}}), R"(ok: {"text":""})") << "no git part: no diff";
    services_->git_unavailable_for_path = [](const std::string&) { return false; };
    EXPECT_EQ(run("workspace_diff", Json{{"cwd", repo.string()}, {"stat", "yes"}, {"chatSessionId", "ghost"}}),
              R"(ok: {"text":"diff --git a/x b/x"})");
    EXPECT_EQ(run("workspace_diff", Json{{"cwd", repo.string()}, {"stat", true}, {"file", "src/a.txt"},
                                         {"chatSessionId", "c"}}),
              R"(ok: {"text":"diff --git a/x b/x"})");
    EXPECT_EQ(run("workspace_diff", Json{{"cwd", repo.string()}, {"file", "../../etc/passwd"}}),
              "error: workspace_diff: file is outside the workspace");
    EXPECT_EQ(asked, (std::vector<std::string>{repo.string() + "|full|-|-|15", repo.string() + "|stat|src/a.txt|w|15"}));
}

TEST_F(WorkspaceBridgeTest, SidecarBrowserRequestsAreAnsweredThroughTheBridge) {
    f_.sidecar().configure(f_.box().config(), sidecar_services(f_.host()));
    // Events through the dispatcher's sink reach every window; the test watches the stand-in's echo.
    f_.sidecar().set_event_sink(sidecar_event_sink(f_.events()));
    f_.sidecar().spawn();
    ASSERT_TRUE(f_.events().wait_for("sidecar:event"));
    f_.sidecar().send(Json{{"type", "browser"}, {"id", "r1"}, {"op", "zem_rename_workspace"},
                           {"args", {{"chatSessionId", "c"}, {"name", "Tromsø"}}}}
                          .dump());
    std::string response;
    for (int i = 0; i < 500 && response.empty(); ++i) {
        for (const auto& e : f_.events().events()) {
            if (e.name != "sidecar:event") continue;
            auto line = Json::parse(Json::parse(e.payload).get<std::string>());
            if (line.value("kind", "") == "seen") response = line["line"].get<std::string>();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto answer = Json::parse(response);
    EXPECT_EQ(answer["type"], "browser_response");
    EXPECT_EQ(answer["id"], "r1");
    EXPECT_EQ(answer["ok"], true);
    EXPECT_EQ(answer["result"]["name"], "Tromsø");
    EXPECT_EQ(workspace_name(), "Tromsø");
}

TEST(WorkspaceBridgeCommands, RegisteredNamesAndModesMatchTheCatalogue) {
    dispatch::CommandTable table;
    add_agent_commands(table);
    EXPECT_EQ(table.size(), 31u);
    for (const auto& name : table.names()) {
        const auto* entry = dispatch::catalog_find(name);
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_EQ(entry->mode, table.find(name)->mode) << name;
    }
}

}  // namespace
}  // namespace klavora::workspace_bridge
