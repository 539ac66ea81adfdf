#include "src/agents/agent_turns/agent_turn.h"
#include "src/agents/agent_turns/tests/turn_fixture.h"
#include "src/base/error/error.h"
#include "src/storage/settings/settings.h"

#include <gtest/gtest.h>

namespace klavora::agent_turns {
namespace {

using test_support::TurnFixture;

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

void set_setting(TurnFixture& f, const std::string& key, const std::string& value) {
    auto conn = f.tdb().db.write();
    settings::set(*conn, key, value);
}

std::filesystem::path make_package(TurnFixture& f, const std::string& name) {
    auto path = f.tdb().tmp / name;
    std::filesystem::create_directories(path);
    return path;
}

Json send_args(Json extra = Json::object()) {
    Json args{{"sessionId", "turn-1"}, {"prompt", "Make it pop"}, {"model", "opus"}};
    for (auto& [key, value] : extra.items()) args[key] = value;
    return args;
}

// The turn that reached the stand-in: it streams and ends the turn under the session id.
bool turn_reached_sidecar(TurnFixture& f, const std::string& session_id) {
    auto end = f.box().sink().wait_for_kind("turn_end");
    return end && end->object()["turnId"] == session_id;
}

TEST(SendMessageLine, KeysInOrderAndAbsentValuesAsNull) {
    SendMessageArgs args;
    args.session_id = "t";
    args.prompt = "p";
    args.model = "m";
    args.images = std::vector<SendImage>{};
    args.latest_local_turn_at = -42;
    args.project_root = "/never/sent";
    args.rodarira_zuv_task_id = "never-sent";
    TurnSurroundings s;
    s.environment = std::map<std::string, std::string>{{"b", "2"}, {"B", "1"}, {"a", "3"}};
    Json line = send_message_line(args, s);
    EXPECT_EQ(keys_of(line),
              (std::vector<std::string>{"type", "rodariraZuvPreferences", "id", "chatSessionId", "prompt", "model",
                                        "effort", "planMode", "codexApprovalMode", "codexPersonality",
                                        "claudePersonality", "editAutoAccept", "unattended", "fastMode",
                                        "enterpriseDataPrivacy", "chromeEnabled", "smoothStreaming", "images", "cwd",
                                        "additionalDirectories", "targetBranch", "repoRoot", "customPromptGeneral",
                                        "mode", "editorMcpEnabled", "agentHandoffEnabled", "editorProjectPath",
                                        "needsSystemInstruction", "providerSessionId", "latestLocalTurnAt",
                                        "knownProviderTurnIds", "resumeSessionAt", "provider", "acpAgentId",
                                        "environmentVariables", "codexDelegation"}));
    EXPECT_EQ(line["images"], Json::array());
    EXPECT_EQ(line["latestLocalTurnAt"].dump(), "-42");
    EXPECT_EQ(line["environmentVariables"].dump(), R"({"B":"1","a":"3","b":"2"})");
    EXPECT_EQ(line["editorMcpEnabled"], false);
    EXPECT_EQ(line["agentHandoffEnabled"], false);
    EXPECT_TRUE(line["mode"].is_null());
    args.images.reset();
    EXPECT_TRUE(send_message_line(args, s)["images"].is_null());
}

TEST(SendMessage, ReachesTheSidecarAndStartsItOnDemand) {
    TurnFixture f;
    std::vector<std::pair<std::string, std::string>> registered;
    f.services().creative_start_turn = [&](const std::string& chat, const std::string& turn) {
        registered.emplace_back(chat, turn);
        return std::optional<std::string>("This creative task was stopped.");  // a refusal only warns
    };
    f.add_chat();
    auto answer = f.invoke_args("send_message", send_args({{"chatSessionId", "c"}, {"unknownKey", 1}}));
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(answer.json, "null");
    EXPECT_TRUE(turn_reached_sidecar(f, "turn-1"));
    EXPECT_EQ(registered, (std::vector<std::pair<std::string, std::string>>{{"c", "turn-1"}}));
}

TEST(SendMessage, DecodingAndModeFailuresWriteNothing) {
    TurnFixture f;
    auto missing = f.invoke_args("send_message", Json{{"sessionId", "t"}, {"model", "m"}});
    EXPECT_NE(missing.error().find("missing field `prompt`"), std::string::npos) << missing.error();
    for (const char* mode : {"Code", ""}) {
        auto bad = f.invoke_args("send_message", send_args({{"mode", mode}}));
        EXPECT_EQ(bad.error(), std::string("Unsupported app mode '") + mode + "'");
    }
    EXPECT_FALSE(f.sidecar().is_running()) << "the mode is checked before the sidecar is started";
}

TEST(SendMessage, RestartingSidecarFailsAfterEditorPreparation) {
    TurnFixture f;
    int editor_starts = 0;
    f.services().editor_ensure_running = [&](const std::optional<std::string>&) { ++editor_starts; };
    // A sidecar that keeps dying at start soon refuses to start again.
    f.box().env().set("KLAVORA_STANDIN_MODE", "crash");
    std::string error;
    for (int i = 0; i < 10 && error.find("sidecar") == std::string::npos; ++i) {
        auto answer = f.invoke_args("send_message", send_args());
        if (!answer.ok) error = answer.error();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(error == sidecar::kRestartingText || error == sidecar::kCrashLoopText ||
                error == "sidecar channel closed" || error == "sidecar not running")
        << error;
    EXPECT_GE(editor_starts, 1);
}

struct LinkCase {
    const char* name;
    std::function<std::optional<std::string>(TurnFixture&)> arrange;  // the expected project path
    bool editor_enabled;
};

TEST(SendMessage, EditorLinkDecidesTheEditorKeys) {
    const std::vector<LinkCase> cases = {
        {"chat follows the workspace default",
         [](TurnFixture& f) {
             auto pkg = make_package(f, "Cut.klproject").string();
             f.tdb().exec("UPDATE workspaces SET editor_project_path = '" + pkg + "' WHERE id = 'w'");
             return std::optional<std::string>(pkg);
         },
         true},
        {"chat unlinked with an empty path: no fallback, editor still started",
         [](TurnFixture& f) {
             auto pkg = make_package(f, "Cut.klproject").string();
             f.tdb().exec("UPDATE workspaces SET editor_project_path = '" + pkg + "' WHERE id = 'w'");
             f.tdb().exec("UPDATE chats SET editor_project_path = '' WHERE id = 'c'");
             return std::optional<std::string>();
         },
         true},
        {"chat's own link in capitals is not a package",
         [](TurnFixture& f) {
             auto pkg = make_package(f, "Cut.KLPROJECT").string();
             f.tdb().exec("UPDATE chats SET editor_project_path = '" + pkg + "' WHERE id = 'c'");
             return std::optional<std::string>();
         },
         false},
        {"a regular file is not a package",
         [](TurnFixture& f) {
             auto file = f.tdb().tmp / "file.klproject";
             std::ofstream(file) << "x";
             f.tdb().exec("UPDATE chats SET editor_project_path = '" + file.string() + "' WHERE id = 'c'");
             return std::optional<std::string>();
         },
         false},
        {"workspace row gone",
         [](TurnFixture& f) {
             f.tdb().exec("PRAGMA foreign_keys = OFF; UPDATE chats SET workspace_id = 'gone' WHERE id = 'c'");
             return std::optional<std::string>();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TurnFixture f;
        f.add_chat();
        auto expected = c.arrange(f);
        std::vector<std::optional<std::string>> opened;
        f.services().editor_ensure_running = [&](const std::optional<std::string>& p) { opened.push_back(p); };
        auto link = linked_editor_project(f.tdb().db, std::string("c"), std::nullopt);
        auto prepared = prepare_agent_editor(link, f.services(), std::nullopt);
        EXPECT_EQ(prepared.editor_mcp_enabled, c.editor_enabled);
        EXPECT_EQ(prepared.editor_project_path, expected);
        EXPECT_EQ(opened.size(), c.editor_enabled ? 1u : 0u);
        if (link.error && std::string(c.name) == "workspace row gone") {
            EXPECT_NE(link.error->find("workspace gone not found"), std::string::npos) << *link.error;
        }
    }
}

TEST(SendMessage, EditorThatFailsToStartOnlyTurnsTheToolsOff) {
    TurnFixture f;
    f.add_chat();
    auto pkg = make_package(f, "Cut.klproject").string();
    f.tdb().exec("UPDATE chats SET editor_project_path = '" + pkg + "' WHERE id = 'c'");
    f.services().editor_ensure_running = [](const std::optional<std::string>&) {
        throw AppError::other("editor crashed");
    };
    auto prepared = prepare_agent_editor(linked_editor_project(f.tdb().db, std::string("c"), std::nullopt),
                                         f.services(), std::string("klavora"));
    EXPECT_FALSE(prepared.editor_mcp_enabled);
    EXPECT_FALSE(prepared.editor_project_path);
}

TEST(SendMessage, CodexDelegationEffort) {
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"gpt-6.2-sol", "minimal", "low"}, {"gpt-5.5", "minimal", "none"}, {"gpt-6.1-sol", "high", "high"},
        {"GPT-6.2-SOL", "none", "none"},   {"gpt-6-astra", "none", "low"},  {"gpt-6-astra", "", ""},
    };
    for (const auto& [model, effort, expected] : cases)
        EXPECT_EQ(codex_delegation_effort(model, effort), expected) << model << " " << effort;
}

TEST(SendMessage, CodexDelegationSettings) {
    TurnFixture f;
    f.services().codex_auth_configured = [] { return true; };
    f.services().executable_resolves = [](std::string_view) { return true; };
    auto decide = [&](const std::optional<std::string>& provider = std::nullopt) {
        try {
            auto d = resolve_codex_delegation(f.tdb().db, f.services(), provider);
            return d ? d->dump() : std::string("none");
        } catch (const AppError& e) {
            return std::string("error: ") + e.what();
        }
    };
    set_setting(f, "codex_auto_delegation", "\"true\"");
    EXPECT_EQ(decide(), "none") << "only the JSON boolean true turns delegation on";
    set_setting(f, "codex_auto_delegation", "true");
    set_setting(f, "codex_delegation_model", "\"gpt-6.2-sol\"");
    set_setting(f, "codex_delegation_effort", "\" minimal \"");
    EXPECT_EQ(decide(), R"({"model":"gpt-6.2-sol","effort":"low"})");
    EXPECT_EQ(decide(std::string("codex")), "none");
    EXPECT_EQ(decide(std::string("acp")), "none");
    EXPECT_EQ(decide(std::string("claude")), R"({"model":"gpt-6.2-sol","effort":"low"})");
    set_setting(f, "codex_delegation_model", "\"   \"");
    EXPECT_EQ(decide(), "error: Codex delegation is enabled but no model is configured.");
    set_setting(f, "codex_delegation_model", "\"gpt-4\"");
    f.services().codex_auth_configured = [] { return false; };
    EXPECT_EQ(decide(), "error: Codex delegation model \"gpt-4\" is unavailable. Choose another model in Settings.");
    set_setting(f, "codex_delegation_model", "\"gpt-5.5\"");
    EXPECT_EQ(decide(), "error: Codex delegation is enabled, but OpenAI is not signed in.");
    f.services().codex_auth_configured = [] { return true; };
    f.services().executable_resolves = [](std::string_view) { return false; };
    EXPECT_EQ(decide(), "error: Codex delegation is enabled, but the Codex runtime is unavailable.");

    // The send fails with the delegation error and writes nothing.
    auto answer = f.invoke_args("send_message", send_args());
    EXPECT_EQ(answer.error(), "Codex delegation is enabled, but the Codex runtime is unavailable.");
}

TEST(SendMessage, ComputerUsePaths) {
    TurnFixture f;
    std::vector<std::string> reads;
    f.services().computer_use_switch_on = [] { return true; };
    f.services().computer_use_preferences_for_turn = [&](const std::string& chat, const std::optional<std::string>& task,
                                                         const std::string& turn, bool unattended) {
        reads.push_back(chat + "|" + task.value_or("-") + "|" + turn + "|" + (unattended ? "u" : "a"));
        return Json{{"enabled", true}, {"globalEnabled", true}};
    };
    EXPECT_TRUE(kl_code_model("klavora/zen"));
    EXPECT_TRUE(kl_code_model("opencode:klavora/zen"));
    EXPECT_FALSE(kl_code_model("opencode:other/klavora/zen"));
    EXPECT_FALSE(kl_code_model("Klavora/zen"));

    // Strict send: preferences that are off stop a scheduled run.
    EXPECT_THROW(send_preferences(Json{{"enabled", false}}, std::nullopt, true), AppError);
    EXPECT_EQ(send_preferences(std::nullopt, std::string("disk"), false).dump(),
              R"({"enabled":false,"alwaysAllowedApps":[],"error":"Computer Use settings could not be read."})");
    try {
        send_preferences(std::nullopt, std::string("disk"), true);
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Computer Use could not verify this scheduled run, so the prompt was not sent. disk");
    }

    // Through the command: a scheduled, unattended Claude turn reads with the task id.
    f.services().computer_use_preferences_for_turn = [&](const std::string& chat, const std::optional<std::string>& task,
                                                         const std::string& turn, bool unattended) -> Json {
        reads.push_back(chat + "|" + task.value_or("-") + "|" + turn + "|" + (unattended ? "u" : "a"));
        return Json{{"enabled", false}};
    };
    auto strict = f.invoke_args("send_message", send_args({{"provider", "claude"}, {"unattended", true},
                                                           {"rodariraZuvTaskId", "task"}}));
    EXPECT_EQ(strict.error(), "Computer Use is no longer enabled for this scheduled run, so the prompt was not sent.");
    EXPECT_EQ(reads.back(), "|task|turn-1|u");
}

TEST(WarmAgent, WritesItsLineExactly) {
    TurnFixture f;
    f.add_chat();
    f.start_sidecar();
    auto pkg = make_package(f, "W.klproject").string();
    f.tdb().exec("UPDATE workspaces SET editor_project_path = '" + pkg + "' WHERE id = 'w'");
    f.services().editor_ensure_running = [](const std::optional<std::string>&) {};
    f.services().resolve_env = [](const std::string& root, const std::string& cwd) {
        return std::map<std::string, std::string>{{"ROOT", root}, {"CWD", cwd}};
    };
    set_setting(f, "experimental_agent_handoff", "true");
    std::vector<std::string> opened;
    f.services().creative_open_chat = [&](const std::string& chat) { opened.push_back(chat); };
    // "c2" has no row: the workspace's default project is used.
    auto answer = f.invoke_args("warm_agent", {{"chatSessionId", "c2"}, {"workspaceId", "w"}, {"model", "opus"},
                                               {"cwd", "/work"}, {"projectRoot", "/root"}, {"provider", "grok"},
                                               {"latestLocalTurnAt", 7}});
    ASSERT_TRUE(answer.ok) << answer.json;
    EXPECT_EQ(f.next_seen(),
              R"({"type":"warm_agent","rodariraZuvPreferences":null,"id":"c2","chatSessionId":"c2","provider":"grok","acpAgentId":null,"cwd":"/work","model":"opus","effort":null,"reconcileWarmEffort":null,"planMode":null,"editAutoAccept":null,"fastMode":null,"claudePersonality":null,"enterpriseDataPrivacy":null,"chromeEnabled":null,"additionalDirectories":null,"providerSessionId":null,"needsSystemInstruction":null,"latestLocalTurnAt":7,"knownProviderTurnIds":null,"codexApprovalMode":null,"mode":null,"editorMcpEnabled":true,"agentHandoffEnabled":true,"editorProjectPath":")" +
                  pkg + R"(","environmentVariables":{"CWD":"/work","ROOT":"/root"},"codexDelegation":null})");
    EXPECT_EQ(opened, std::vector<std::string>{"c2"});
}

TEST(WarmAgent, ComputerUseFailuresFailCodexButNotClaude) {
    TurnFixture f;
    f.start_sidecar();
    std::vector<std::string> opened;
    f.services().creative_open_chat = [&](const std::string& chat) { opened.push_back(chat); };
    f.services().computer_use_switch_on = [] { return true; };
    f.services().computer_use_preferences = []() -> Json { throw AppError::other("Computer Use settings: locked"); };
    auto codex = f.invoke_args("warm_agent", {{"chatSessionId", "c"}, {"model", "gpt"}, {"provider", "codex"}});
    EXPECT_EQ(codex.error(), "Computer Use settings: locked");
    EXPECT_EQ(opened, std::vector<std::string>{"c"}) << "the chat is reopened even when the warm-up fails";

    auto claude = f.invoke_args("warm_agent", {{"chatSessionId", "c"}, {"model", "opus"}, {"provider", "claude"}});
    ASSERT_TRUE(claude.ok) << claude.json;
    auto line = Json::parse(f.next_seen());
    EXPECT_TRUE(line["rodariraZuvPreferences"].is_null());
    EXPECT_EQ(line["id"], line["chatSessionId"]);
}

TEST(WarmAgent, EnvironmentNeedsACwd) {
    TurnFixture f;
    f.start_sidecar();
    f.services().resolve_env = [](const std::string&, const std::string&) {
        return std::map<std::string, std::string>{{"A", "1"}};
    };
    ASSERT_TRUE(f.invoke_args("warm_agent", {{"chatSessionId", "c"}, {"model", "m"}, {"projectRoot", "/r"}}).ok);
    EXPECT_TRUE(Json::parse(f.next_seen())["environmentVariables"].is_null());
}

}  // namespace
}  // namespace klavora::agent_turns
