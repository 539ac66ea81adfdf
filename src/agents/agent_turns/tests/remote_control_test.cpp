#include "src/agents/agent_turns/remote_control.h"
#include "src/agents/agent_turns/tests/turn_fixture.h"

#include <gtest/gtest.h>

namespace klavora::agent_turns {
namespace {

using test_support::TurnFixture;

TEST(TurnRemoteControl, SetSendsTheBindingOnlyWhenEnabled) {
    TurnFixture f;
    f.add_chat();
    std::vector<std::string> reopened;
    f.services().creative_open_chat = [&](const std::string& chat) { reopened.push_back(chat); };
    f.services().editor_ensure_running = [](const std::optional<std::string>&) {};
    f.services().resolve_env = [](const std::string&, const std::string&) {
        return std::map<std::string, std::string>{{"A", "1"}};
    };
    auto off = f.invoke_args("remote_control_set", {{"chatSessionId", "c"}, {"enabled", false}, {"projectRoot", "/p"}});
    ASSERT_TRUE(off.ok) << off.json;
    EXPECT_EQ(f.next_seen(),
              R"({"type":"remote_control_set","id":"c","chatSessionId":"c","remoteControlEnabled":false,"remoteControlName":null,"cwd":null,"mode":null,"editorMcpEnabled":null,"agentHandoffEnabled":false,"editorProjectPath":null,"model":null,"effort":null,"planMode":null,"editAutoAccept":null,"fastMode":null,"claudePersonality":null,"enterpriseDataPrivacy":null,"chromeEnabled":null,"additionalDirectories":null,"environmentVariables":null,"codexDelegation":null,"providerSessionId":null,"needsSystemInstruction":null})");
    EXPECT_TRUE(reopened.empty());

    auto from = f.sidecar_event_count();
    auto on = f.invoke_args("remote_control_set",
                            {{"chatSessionId", "c"}, {"enabled", true}, {"name", "Desk"}, {"cwd", "/w"}});
    ASSERT_TRUE(on.ok) << on.json;
    auto line = Json::parse(f.next_seen(from));
    EXPECT_EQ(line["editorMcpEnabled"], true);
    EXPECT_TRUE(line["editorProjectPath"].is_null());
    EXPECT_EQ(line["remoteControlName"], "Desk");
    EXPECT_EQ(line["environmentVariables"], (Json{{"A", "1"}}));
    EXPECT_EQ(reopened, std::vector<std::string>{"c"});
}

TEST(TurnRemoteControl, Rename) {
    TurnFixture f;
    EXPECT_FALSE(f.invoke_args("remote_control_rename", {{"chatSessionId", "c"}}).ok);
    EXPECT_FALSE(f.sidecar().is_running());
    ASSERT_TRUE(f.invoke_args("remote_control_rename", {{"chatSessionId", "c"}, {"name", " Desk "}}).ok);
    EXPECT_EQ(f.next_seen(),
              R"({"type":"remote_control_rename","id":"c","chatSessionId":"c","remoteControlName":" Desk ","provider":null,"providerSessionId":null})");
}

TEST(TurnRemoteControl, UpdateModeSharesBindingsByLinkOutcome) {
    TurnFixture f;
    for (const char* chat : {"a", "b", "c"}) f.add_chat(chat);
    auto shared = f.tdb().tmp / "Shared.klproject";
    auto own = f.tdb().tmp / "Own.klproject";
    std::filesystem::create_directories(shared);
    std::filesystem::create_directories(own);
    f.tdb().exec("UPDATE chats SET editor_project_path = '" + shared.string() + "' WHERE id IN ('a', 'b')");
    f.tdb().exec("UPDATE chats SET editor_project_path = '" + own.string() + "' WHERE id = 'c'");
    int prepared = 0;
    f.services().editor_ensure_running = [&](const std::optional<std::string>&) { ++prepared; };

    auto answer = f.invoke_args("remote_control_update_mode",
                                {{"chatSessionIds", {"a", "c", "b"}}, {"mode", "klavora"}, {"workspaceId", "w"}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(prepared, 2);
    auto line = Json::parse(f.next_seen());
    EXPECT_EQ(Json::parse(answer.json), line["id"]);
    EXPECT_EQ(line["editorProjectPath"], shared.string());
    EXPECT_EQ(line["editorBindings"].dump(),
              R"({"a":{"editorMcpEnabled":true,"editorProjectPath":")" + shared.string() +
                  R"("},"c":{"editorMcpEnabled":true,"editorProjectPath":")" + own.string() +
                  R"("},"b":{"editorMcpEnabled":true,"editorProjectPath":")" + shared.string() + R"("}})");

    auto from = f.sidecar_event_count();
    auto empty = f.invoke_args("remote_control_update_mode",
                               {{"chatSessionIds", Json::array()}, {"mode", "code"}, {"workspaceId", "w"}});
    ASSERT_TRUE(empty.ok);
    auto empty_line = Json::parse(f.next_seen(from));
    EXPECT_EQ(empty_line["editorBindings"], Json::object());
    EXPECT_NE(empty_line["id"], line["id"]);
}

TEST(TurnRemoteControl, CodexRemoteAccess) {
    TurnFixture f;
    bool read = false;
    f.services().computer_use_preferences = [&] {
        read = true;
        return Json{{"enabled", true}};
    };
    ASSERT_TRUE(f.invoke_args("codex_remote_set_enabled", {{"enabled", false}}).ok);
    EXPECT_EQ(f.next_seen(),
              R"({"type":"codex_remote_set_enabled","id":"codex-remote-set-enabled","remoteControlEnabled":false,"rodariraZuvPreferences":null,"enterpriseDataPrivacy":null,"mode":null,"editorMcpEnabled":null,"agentHandoffEnabled":false,"editorProjectPath":null})");
    EXPECT_FALSE(read);
    auto from = f.sidecar_event_count();
    ASSERT_TRUE(f.invoke_args("codex_remote_set_enabled", {{"enabled", true}, {"mode", "code"}}).ok);
    auto line = Json::parse(f.next_seen(from));
    EXPECT_EQ(line["rodariraZuvPreferences"], (Json{{"enabled", true}}));
    EXPECT_EQ(line["editorMcpEnabled"], false) << "no editor part: the tools stay off";
}

}  // namespace
}  // namespace klavora::agent_turns
