#include "src/agents/chat_title_generation/chat_title_generation.h"
#include "src/agents/agent_turns/chat_operations.h"
#include "src/agents/agent_turns/text.h"
#include "src/agents/agent_turns/tests/turn_fixture.h"

#include <gtest/gtest.h>

namespace klavora::agent_turns {
namespace {

using test_support::TurnFixture;

struct LineCase {
    const char* command;
    Json payload;
    const char* line;  // exactly what the sidecar reads
};

// Each command answers null and the sidecar reads exactly its line.
void expect_lines(TurnFixture& f, const std::vector<LineCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto from = f.sidecar_event_count();
        auto answer = f.invoke(c.command, c.payload);
        ASSERT_TRUE(answer.ok) << answer.json;
        EXPECT_EQ(answer.json, "null");
        EXPECT_EQ(f.next_seen(from), c.line);
    }
}

TEST(TurnControls, EachCommandWritesItsLineExactly) {
    const std::vector<LineCase> cases = {
        {"cancel_turn", Json{{"sessionId", "s1"}}, R"({"type":"cancel","id":"s1"})"},
        {"close_chat", Json{{"sessionId", "c1"}},
         R"({"type":"close_chat","id":"c1","chatSessionId":"c1","forgetRemoteMapping":false})"},
        {"close_chat", Json{{"sessionId", "c1"}, {"forgetRemoteMapping", true}},
         R"({"type":"close_chat","id":"c1","chatSessionId":"c1","forgetRemoteMapping":true})"},
        {"steer",
         Json{{"turnId", "t"}, {"chatSessionId", "c"}, {"prompt", "faster"},
              {"images", Json::array({Json{{"mediaType", "image/png"}, {"base64", "AA=="}}})}, {"provider", "codex"},
              {"steerId", "st"}},
         R"({"type":"steer","id":"t","chatSessionId":"c","prompt":"faster","images":[{"mediaType":"image/png","base64":"AA=="}],"provider":"codex","steerId":"st"})"},
        {"rollback",
         Json{{"args", {{"turnId", "t"}, {"chatSessionId", "c"}, {"previousProviderSessionId", "p"}, {"cwd", "/w"}}}},
         R"({"type":"rollback","id":"t","chatSessionId":"c","previousProviderSessionId":"p","cwd":"/w"})"},
        {"compact_session", Json{{"args", {{"chatSessionId", "c"}, {"turnId", "t"}}}},
         R"({"type":"compact","id":"t","chatSessionId":"c","provider":null,"model":null,"effort":null,"planMode":null,"cwd":null,"providerSessionId":null,"codexApprovalMode":null,"enterpriseDataPrivacy":null})"},
        {"reset_provider",
         Json{{"args", {{"requestId", "r"}, {"chatSessionId", "c"}, {"provider", "claude"}, {"droppedTurns", 0}}}},
         R"({"type":"reset_provider","id":"r","chatSessionId":"c","provider":"claude","cwd":null,"providerSessionId":null,"droppedTurns":0,"codexApprovalMode":null,"restartOnly":false,"enterpriseDataPrivacy":null})"},
        {"mutate_codex_goal", Json{{"args", {{"sessionId", "c"}, {"action", "pause"}, {"goalStatus", "paused"}}}},
         R"({"type":"mutate_codex_goal","id":"c","chatSessionId":"c","goalAction":"pause","cwd":null,"providerSessionId":null,"codexApprovalMode":null,"goalObjective":null,"goalStatus":"paused","enterpriseDataPrivacy":null})"},
        {"submit_user_input", Json{{"args", {{"turnId", "t"}, {"userInputId", "u"}, {"resolution", nullptr}}}},
         R"({"type":"submit_user_input","id":"t","userInputId":"u","resolution":null})"},
        {"submit_elicitation", Json{{"args", {{"elicitationId", "e"}, {"resolution", {{"b", 1}, {"a", 2}}}}}},
         R"({"type":"submit_elicitation","id":"e","elicitationId":"e","elicitationResolution":{"b":1,"a":2}})"},
        {"respond_to_permission", Json{{"args", {{"permissionId", "p"}, {"behavior", "allow"}}}},
         R"({"type":"respond_to_permission","id":"p","permissionId":"p","behavior":"allow"})"},
        {"set_visible_chats", Json{{"windowLabel", "chat:c1"}, {"chatSessionIds", Json::array()}},
         R"({"type":"set_visible_chats","id":"visible:chat:c1","windowLabel":"chat:c1","chatSessionIds":[]})"},
        {"set_visible_chats", Json{{"windowLabel", "main"}, {"chatSessionIds", {"a", "b"}}},
         R"({"type":"set_visible_chats","id":"visible:main","windowLabel":"main","chatSessionIds":["a","b"]})"},
        {"rate_message", Json{{"args", {{"chatSessionId", "c"}, {"messageUuid", "m"}, {"sentiment", "up"}}}},
         R"({"type":"rate_message","id":"m","chatSessionId":"c","messageUuid":"m","sentiment":"up"})"},
        {"context_usage", Json{{"args", {{"chatSessionId", "c"}}}},
         R"({"type":"context_usage","id":"c","chatSessionId":"c","provider":null,"cwd":null,"providerSessionId":null,"model":null})"},
    };
    TurnFixture f;
    f.start_sidecar();
    expect_lines(f, cases);
}

TEST(TurnMcpCommands, StartTheSidecarAndWriteTheirLines) {
    const std::vector<LineCase> cases = {
        {"mcp_status", Json{{"args", {{"requestId", "r1"}, {"chatSessionId", "c"}}}},
         R"({"type":"mcp_status","id":"r1","chatSessionId":"c","cwd":null,"provider":null,"agentHandoffEnabled":true})"},
        {"mcp_toggle",
         Json{{"args", {{"requestId", ""}, {"chatSessionId", "c"}, {"serverName", "files"}, {"enabled", false}}}},
         R"({"type":"mcp_toggle","id":"","chatSessionId":"c","mcpServerName":"files","mcpEnabled":false,"cwd":null,"agentHandoffEnabled":true})"},
        {"mcp_reconnect",
         Json{{"args", {{"requestId", "r"}, {"chatSessionId", "c"}, {"serverName", "files"}, {"cwd", "/w"}}}},
         R"({"type":"mcp_reconnect","id":"r","chatSessionId":"c","mcpServerName":"files","cwd":"/w","agentHandoffEnabled":true})"},
        {"mcp_authenticate", Json{{"args", {{"requestId", "r"}, {"chatSessionId", "c"}, {"serverName", "files"}}}},
         R"({"type":"mcp_authenticate","id":"r","chatSessionId":"c","mcpServerName":"files","cwd":null,"agentHandoffEnabled":true})"},
    };
    TurnFixture f;
    {
        auto conn = f.tdb().db.write();
        conn->exec("UPDATE settings SET value = 'true' WHERE key = 'experimental_agent_handoff'");
    }
    EXPECT_FALSE(f.invoke_args("mcp_toggle", {{"requestId", "r"}, {"chatSessionId", "c"}, {"serverName", "s"}}).ok);
    EXPECT_FALSE(f.sidecar().is_running()) << "a record without enabled is refused before the sidecar starts";
    expect_lines(f, cases);
}

TEST(TurnTitles, GenerateTitleOnlyWhileTheQueueOwnsTheRequest) {
    TurnFixture f;
    f.add_chat();
    std::string request_id;
    {
        auto conn = f.tdb().db.write();
        chat_title_generation::enqueue(*conn, "c", "Cut the intro", std::string("Chat"), chat_title_generation::now_ms());
        auto attempt = chat_title_generation::claim(*conn, "c", chat_title_generation::now_ms());
        ASSERT_TRUE(attempt);
        request_id = attempt->request_id;
    }
    // Not owned: nothing is sent, and no sidecar is started for it.
    auto stale = f.invoke_args("generate_title", {{"chatId", "c"}, {"requestId", "stale"}, {"workspaceId", "w"},
                                                  {"userMessage", "Cut the intro"}});
    EXPECT_EQ(stale.json, "null");
    EXPECT_FALSE(f.sidecar().is_running());

    auto owned = f.invoke_args("generate_title", {{"chatId", "c"}, {"requestId", request_id}, {"workspaceId", "w"},
                                                  {"userMessage", "Cut the intro"}, {"hostedTitle", {{"t", 1}}}});
    ASSERT_TRUE(owned.ok) << owned.json;
    EXPECT_EQ(f.next_seen(), R"({"type":"generate_title","requestId":")" + request_id +
                                 R"(","id":"c","workspaceId":"w","prompt":"Cut the intro","provider":null,"privacyFallback":null,"hostedTitle":{"t":1}})");
    auto from = f.sidecar_event_count();
    ASSERT_TRUE(f.invoke_args("generate_title", {{"chatId", "c"}, {"workspaceId", "w"}, {"userMessage", "m"},
                                                 {"hostedTitle", nullptr}})
                    .ok);
    EXPECT_EQ(f.next_seen(from),
              R"({"type":"generate_title","requestId":null,"id":"c","workspaceId":"w","prompt":"m","provider":null,"privacyFallback":null,"hostedTitle":null})");
}

TEST(TurnUsageCommands, UsageLimitsWakesTheSidecarOnlyWithColdProbes) {
    TurnFixture f;
    ASSERT_EQ(f.invoke_args("usage_limits", {{"allowColdProbes", false}}).json, "null");
    EXPECT_FALSE(f.sidecar().is_running()) << "no cold probe: nothing started, nothing sent";
    EXPECT_FALSE(f.invoke_args("usage_limits", {{"allowColdProbes", nullptr}}).ok);

    ASSERT_TRUE(f.invoke_args("usage_limits", Json::object()).ok);
    EXPECT_TRUE(f.sidecar().is_running());
    auto first = Json::parse(f.next_seen());
    EXPECT_EQ(first["allowColdProbes"], true);
    EXPECT_TRUE(first["claudeIdentity"].is_null());
    auto from = f.sidecar_event_count();
    ASSERT_TRUE(f.invoke_args("usage_limits", {{"allowColdProbes", false}, {"claudeIdentity", "me"}}).ok);
    auto second = Json::parse(f.next_seen(from));
    EXPECT_EQ(second["allowColdProbes"], false);
    EXPECT_NE(first["id"], second["id"]);
    EXPECT_EQ(second["id"].get<std::string>().size(), 36u);
}

TEST(TurnUsageCommands, ListAcpModels) {
    TurnFixture f;
    f.services().resolve_env = [](const std::string& root, const std::string& cwd) {
        return std::map<std::string, std::string>{{"ROOT", root}, {"CWD", cwd}};
    };
    ASSERT_TRUE(f.invoke_args("list_acp_models", {{"requestId", "r"}, {"cwd", "/w"}}).ok);
    EXPECT_EQ(f.next_seen(),
              R"({"type":"list_acp_models","id":"r","cwd":"/w","additionalDirectories":null,"acpAgentId":"opencode","environmentVariables":{"CWD":"/w","ROOT":"/w"}})");
    auto from = f.sidecar_event_count();
    ASSERT_TRUE(f.invoke_args("list_acp_models", {{"requestId", "r"}, {"cwd", "/w"}, {"projectRoot", "/p"},
                                                  {"additionalDirectories", Json::array()}, {"acpAgentId", ""}})
                    .ok);
    EXPECT_EQ(f.next_seen(from),
              R"({"type":"list_acp_models","id":"r","cwd":"/w","additionalDirectories":[],"acpAgentId":"","environmentVariables":{"CWD":"/w","ROOT":"/p"}})");
}

TEST(TurnControls, LocalStepsHappenEvenWithoutASidecar) {
    TurnFixture f;
    std::vector<std::string> cancelled, closed;
    f.services().creative_cancel = [&](const std::string& id) { cancelled.push_back(id); };
    f.services().creative_close_chat = [&](const std::string& id) { closed.push_back(id); };

    EXPECT_EQ(f.invoke("cancel_turn", Json{{"sessionId", "s1"}}).error(), "sidecar not running");
    EXPECT_EQ(f.invoke("close_chat", Json{{"sessionId", "c1"}, {"forgetRemoteMapping", nullptr}}).error(),
              "sidecar not running");
    EXPECT_EQ(cancelled, std::vector<std::string>{"s1"});
    EXPECT_EQ(closed, std::vector<std::string>{"c1"});
    // Only reset_provider starts a sidecar.
    EXPECT_EQ(f.invoke_args("rate_message", {{"chatSessionId", "c"}, {"messageUuid", "m"}, {"sentiment", "up"}}).error(),
              "sidecar not running");
    EXPECT_FALSE(f.sidecar().is_running());
}

TEST(TurnControls, DecodingFailuresRunNothing) {
    TurnFixture f;
    bool cancelled = false;
    f.services().creative_cancel = [&](const std::string&) { cancelled = true; };
    EXPECT_FALSE(f.invoke("cancel_turn", Json{{"sessionId", 5}}).ok);
    EXPECT_FALSE(cancelled);
    auto missing = f.invoke_args("submit_user_input", {{"turnId", "t"}, {"userInputId", "u"}});
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.error().find("missing field `resolution`"), std::string::npos) << missing.error();
    auto images = f.invoke("steer", Json{{"turnId", "t"}, {"chatSessionId", "c"}, {"prompt", "p"}, {"images", "x"},
                                         {"provider", "claude"}, {"steerId", "s"}});
    EXPECT_FALSE(images.ok);
}

TEST(TurnControls, ResetProviderStartsTheSidecarAndSendsToIt) {
    TurnFixture f;
    ASSERT_FALSE(f.sidecar().is_running());
    auto answer = f.invoke_args("reset_provider", {{"requestId", "r"}, {"chatSessionId", "c"}, {"provider", "codex"},
                                                   {"restartOnly", true}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_TRUE(f.sidecar().is_running());
    auto line = Json::parse(f.next_seen());
    EXPECT_EQ(line["type"], "reset_provider");
    EXPECT_EQ(line["restartOnly"], true);
    EXPECT_TRUE(line["droppedTurns"].is_null());
}

TEST(TurnRuntimeStatus, WithoutASidecarTheIdleStatusIsEmitted) {
    TurnFixture f;
    auto answer = f.invoke_args("session_runtime_status", {{"chatSessionId", "c"}});
    ASSERT_TRUE(answer.ok) << answer.json;
    auto events = f.events().events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].name, "sidecar:event");
    EXPECT_EQ(events[0].label, "*");
    EXPECT_EQ(Json::parse(events[0].payload).get<std::string>(),
              R"({"kind":"session_runtime_status","chatSessionId":"c","provider":"claude","activelyWorking":false,"hasPendingCancellation":false,"requestedTurnId":null})");

    f.invoke_args("session_runtime_status", {{"chatSessionId", "c"}, {"provider", ""}, {"requestedTurnId", "t"}});
    auto second = Json::parse(Json::parse(f.events().events().at(1).payload).get<std::string>());
    EXPECT_EQ(second["provider"], "");
    EXPECT_EQ(second["requestedTurnId"], "t");

    f.events().fail(true);
    EXPECT_EQ(f.invoke_args("session_runtime_status", {{"chatSessionId", "c"}}).error(),
              "failed to emit idle session runtime status: window gone");
}

TEST(TurnRuntimeStatus, WithASidecarTheQuestionGoesToIt) {
    TurnFixture f;
    f.start_sidecar();
    auto answer = f.invoke_args("session_runtime_status", {{"chatSessionId", "c"}});
    ASSERT_TRUE(answer.ok) << answer.json;
    auto reply = f.box().sink().wait_for_kind("session_runtime_status");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->object()["id"], "c");
    EXPECT_TRUE(f.events().events().empty()) << "nothing is emitted locally";
    EXPECT_EQ(session_runtime_status_line({"c", std::nullopt, std::nullopt}).dump(),
              R"({"type":"session_runtime_status","id":"c","chatSessionId":"c","provider":null,"requestedTurnId":null})");
}

TEST(TurnText, NonEmptyTrimmed) {
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" \t\n\u3000", std::nullopt},
        {"  inner text \u00a0", "inner text"},
        {"\u2003é\u2003", "é"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(non_empty_trimmed(in), out) << in.value_or("<none>");
}

}  // namespace
}  // namespace klavora::agent_turns
