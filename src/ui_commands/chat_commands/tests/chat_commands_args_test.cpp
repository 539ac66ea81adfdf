#include "src/ui_commands/chat_commands/chat_commands_args.h"
#include "src/host/dispatch/tests/decode_cases.h"

#include <gtest/gtest.h>

namespace klavora::chat_commands {
namespace {

using dispatch::test_support::decoded;
using dispatch::test_support::expect_cases;

TEST(ArgsChatCommands, ProjectAndWorkspaceRecords) {
    expect_cases<CreateProjectArgs>({
        {R"({"name":"p"})", ""},
        {R"(["p", true, null])", ""},
        {R"(["p"])", "invalid length 2, expected struct CreateProjectArgs with 3 elements"},
        {R"({"name":"p","autoNameFromChat":null})", "invalid type: null, expected a boolean"},
        {R"({})", "missing field `name`"},
        {R"({"Name":"p","auto_name_from_chat":true})", "missing field `name`"},
        {R"({"name":5})", "invalid type: integer `5`, expected a string"},
        {R"("x")", R"(invalid type: string "x", expected struct CreateProjectArgs)"},
        {"null", "invalid type: null, expected struct CreateProjectArgs"},
    });
    auto p = decoded<CreateProjectArgs>(R"({"name":"","appMode":"klavora"})");
    EXPECT_EQ(p.name, "");
    EXPECT_FALSE(p.auto_name_from_chat);
    EXPECT_EQ(p.app_mode, "klavora");

    expect_cases<WorkspacePrMetadataArgs>({{R"(["w"])", ""}});
    expect_cases<SetWorkspaceActiveChatArgs>(
        {{R"(["w"])", "invalid length 1, expected struct SetWorkspaceActiveChatArgs with 2 elements"}});
    expect_cases<ReorderPinnedWorkspacesArgs>({
        {R"({})", "missing field `orderedIds`"},
        {"[]", "invalid length 0, expected struct ReorderPinnedWorkspacesArgs with 1 element"},
        {"[[]]", ""},
    });
    expect_cases<InspectFolderArgs>({{R"(["/tmp"])", ""}, {"[]", "invalid length 0, expected struct InspectFolderArgs with 2 elements"}});
    expect_cases<CreateWorkspaceArgs>({{R"(["p","n","code"])", ""}, {R"({"projectId":"p","name":"n"})", "missing field `mode`"}});
    expect_cases<CloneRepoArgs>({{R"(["u","l","c"])", "invalid length 3, expected struct CloneRepoArgs with 4 elements"}});
}

TEST(ArgsChatCommands, ChatRecords) {
    const std::string ten = R"(["id","t","code",null,null,null,null,null,null,null)";
    expect_cases<UpsertChatArgs>({
        {ten + "]", "invalid length 11, expected struct UpsertChatArgs with 15 elements"},
        {ten + R"(,null,"w",null,null,null])", ""},
        {R"({"id":"c","title":"t","mode":"code","workspaceId":"w","origin":"c0"})",
         R"(invalid type: string "c0", expected struct ChatOrigin)"},
        {R"({"id":"c","title":"t","mode":"code","workspaceId":"w","origin":{"depth":2.0}})",
         "invalid type: floating point `2.0`, expected i64"},
    });
    auto u = decoded<UpsertChatArgs>(R"({"id":"c","title":"t","mode":"code","workspaceId":"w","origin":["c0"]})");
    ASSERT_TRUE(u.origin);
    EXPECT_EQ(u.origin->chat_id, "c0");
    EXPECT_EQ(u.origin->depth, 0);
    u = decoded<UpsertChatArgs>(ten + R"(,null,"w",null,null,null])");
    EXPECT_FALSE(u.origin);
    EXPECT_EQ(u.workspace_id, "w");

    expect_cases<AppendMessageArgs>({
        {R"(["m","c","user","hi",null,null,null,null,null,1,2])", ""},
        {R"(["m","c","user","hi"])", "invalid length 5, expected struct AppendMessageArgs with 15 elements"},
        {R"({"id":"m","chatId":"c","role":"user","content":"x","startedAt":1.7e12})",
         "invalid type: floating point `1700000000000.0`, expected i64"},
    });
    auto m = decoded<AppendMessageArgs>(R"(["m","c","user","hi",null,null,null,null,null,1,2])");
    EXPECT_EQ(m.ended_at, 2);
    EXPECT_FALSE(m.is_partial);
    EXPECT_FALSE(m.step_kind);

    EXPECT_EQ(decoded<SetMessageMetricsArgs>(R"({"messageId":"m","costUsd":1})").cost_usd, 1.0);
    expect_cases<SetMessageMetricsArgs>(
        {{R"(["m",1,null,null,null,null,null,null])", "invalid length 8, expected struct SetMessageMetricsArgs with 9 elements"}});

    const std::string item = R"({"id":"q","text":"t","attachments":"[]","modelId":"m","effort":"e","planMode":false,)"
                             R"("agentType":"claude","autoMode":true,"fastMode":false,"claudePersonality":"x"})";
    expect_cases<ReplaceChatQueueArgs>({
        {R"({"chatId":"c"})", ""},
        {R"({"chatId":"c","items":null})", "invalid type: null, expected a sequence"},
        {R"({"chatId":"c","items":[)" + item + "]}", ""},
        {R"({"chatId":"c","items":[{"id":"q"}]})", "missing field `text`"},
        {R"({"chatId":"c","items":[["q","t","[]","m","e",false,"claude",null,true,false]]})",
         "invalid length 10, expected struct QueuedMessageForSave with 12 elements"},
        {R"({"chatId":"c","items":[["q","t","[]","m","e",1,"claude",null,true,false,null]]})",
         "invalid type: integer `1`, expected a boolean"},
    });
    auto q = decoded<ReplaceChatQueueArgs>(R"({"chatId":"c","items":[["q","t","[]","m","e",true,"codex",null,false,true,null]]})");
    ASSERT_EQ(q.items.size(), 1u);
    EXPECT_TRUE(q.items[0].plan_mode);
    EXPECT_FALSE(q.items[0].auto_mode);
    EXPECT_FALSE(q.items[0].origin);

    auto t = decoded<ChatTruncateAfterTurnArgs>(R"({"chatId":"c","keptTurnId":"k"})");
    EXPECT_FALSE(t.provider_session_id);
    EXPECT_FALSE(t.clear_provider_session_id);
    EXPECT_TRUE(t.dropped_turn_ids.empty());
}

TEST(ArgsChatCommands, GithubReposFromToolOutput) {
    auto repos = github_repos_from_text(
        "[{\"nameWithOwner\":\"o/r\",\"url\":\"https://x\",\"sshUrl\":\"git@x\",\"updatedAt\":\"2026\","
        "\"isPrivate\":true,\"extra\":{\"a\":[1,2]}}]");
    ASSERT_EQ(repos.size(), 1u);
    EXPECT_EQ(repos[0].description, "");
    EXPECT_TRUE(repos[0].is_private);
    EXPECT_EQ(github_repo_to_json(repos[0]).dump(),
              R"({"nameWithOwner":"o/r","description":"","url":"https://x","sshUrl":"git@x","updatedAt":"2026","isPrivate":true})");

    auto error_of = [](const std::string& text) {
        try {
            github_repos_from_text(text);
        } catch (const dispatch::DecodeError& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(error_of("[{\"nameWithOwner\":\"o/r\",\n\"description\":null}]"),
              "invalid type: null, expected a string at line 2 column 18");
    EXPECT_EQ(error_of("[{\"url\":\"a\",\"url\":\"b\"}]"), "duplicate field `url` at line 1 column 17");
    EXPECT_EQ(error_of("[{\"nameWithOwner\":\"o/r\"}]"), "missing field `url` at line 1 column 24");
    EXPECT_EQ(error_of("{}"), "invalid type: map, expected a sequence at line 1 column 2");
    EXPECT_NE(error_of("[{"), "");
    EXPECT_TRUE(github_repos_from_text(" [ ] ").empty());
}

}  // namespace
}  // namespace klavora::chat_commands
