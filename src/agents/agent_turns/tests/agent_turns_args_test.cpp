#include "src/agents/agent_turns/agent_turns_args.h"
#include "src/host/dispatch/tests/decode_cases.h"

#include <gtest/gtest.h>

namespace klavora::agent_turns {
namespace {

using dispatch::test_support::decoded;
using dispatch::test_support::expect_cases;

std::string nulls(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += i ? ",null" : "null";
    return s;
}

TEST(AgentTurnsArgs, AgentTurnRecords) {
    auto m = decoded<SendMessageArgs>(R"({"sessionId":"s","prompt":"p","model":"m"})");
    EXPECT_EQ(m.session_id, "s");
    EXPECT_FALSE(m.images);
    EXPECT_FALSE(m.plan_mode);
    EXPECT_TRUE(decoded<SendMessageArgs>(R"({"sessionId":"s","prompt":"p","model":"m","images":[]})").images->empty());
    auto with_image = decoded<SendMessageArgs>(
        R"({"sessionId":"s","prompt":"p","model":"m","images":[["image/png","AA=="],{"base64":"QQ==","mediaType":"image/gif"}]})");
    ASSERT_EQ(with_image.images->size(), 2u);
    EXPECT_EQ(send_image_to_json((*with_image.images)[1]).dump(), R"({"mediaType":"image/gif","base64":"QQ=="})");

    expect_cases<SendMessageArgs>({
        {R"({"prompt":"p"})", "missing field `sessionId`"},
        {R"({"sessionId":"s","prompt":"p"})", "missing field `model`"},
        {R"({"sessionId":"s","prompt":"p","model":"m","images":[{"mediaType":"x"}]})", "missing field `base64`"},
        {R"({"sessionId":"s","prompt":"p","model":"m","images":["x"]})", R"(invalid type: string "x", expected struct SendImage)"},
        {R"({"sessionId":"s","prompt":"p","model":"m","planMode":"true"})", R"(invalid type: string "true", expected a boolean)"},
        {R"({"sessionId":"s","prompt":"p","model":"m","planMode":null})", ""},
        {R"({"sessionId":"s","prompt":"p","model":"m","latestLocalTurnAt":1.5})", "invalid type: floating point `1.5`, expected i64"},
        {"[null,\"s\",null,\"p\",\"m\"," + nulls(25) + "]", "invalid length 30, expected struct SendMessageArgs with 31 elements"},
        {"[null,\"s\",null,\"p\",\"m\"," + nulls(26) + "]", ""},
        {"[null,\"s\",null,\"p\",\"m\"," + nulls(27) + "]", "invalid length 32, expected fewer elements in array"},
    });
    expect_cases<WarmAgentArgs>({{R"({"chatSessionId":"c","model":"m","prompt":"x","images":5})", ""}});
    expect_cases<RollbackArgs>({{R"({"turnId":"t","chatSessionId":"c","previousProviderSessionId":"p"})", "missing field `cwd`"}});
    expect_cases<ResetProviderArgs>({
        {R"({"requestId":"r","chatSessionId":"c","provider":"codex","droppedTurns":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"requestId":"r","chatSessionId":"c","provider":"codex","droppedTurns":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"requestId":"r","chatSessionId":"c","provider":"codex","droppedTurns":2.5})",
         "invalid type: floating point `2.5`, expected u32"},
    });
    for (const char* resolution : {"null", "1", "\"s\"", "[]", "{\"a\":1}"}) {
        auto a = decoded<SubmitUserInputArgs>(std::string(R"({"turnId":"t","userInputId":"u","resolution":)") + resolution + "}");
        EXPECT_EQ(a.resolution.dump(), resolution);
    }
    expect_cases<SubmitUserInputArgs>({{R"({"turnId":"t","userInputId":"u"})", "missing field `resolution`"}});
}

TEST(AgentTurnsArgs, MetadataAndQueryRecords) {
    auto u = decoded<UsageLimitsArgs>("{}");
    EXPECT_TRUE(u.allow_cold_probes);
    EXPECT_FALSE(u.claude_identity);
    expect_cases<UsageLimitsArgs>({
        {"[]", "invalid length 1, expected struct UsageLimitsArgs with 2 elements"},
        {"[false]", "invalid length 1, expected struct UsageLimitsArgs with 2 elements"},
        {"[null, null]", "invalid type: null, expected a boolean"},
        {R"({"allowColdProbes":null})", "invalid type: null, expected a boolean"},
    });
    EXPECT_FALSE(decoded<GenerateTitleArgs>(R"({"chatId":"c","workspaceId":"w","userMessage":"u","hostedTitle":null})").hosted_title);
    EXPECT_EQ(decoded<GenerateTitleArgs>(R"({"chatId":"c","workspaceId":"w","userMessage":"u","hostedTitle":false})").hosted_title,
              Json(false));
    expect_cases<SuggestBranchArgs>({
        {"{}", "missing field `chatId`"},
        {R"({"chatId":"c","workspaceId":"w","userMessage":"u"})", "missing field `model`"},
    });
    expect_cases<ListAcpModelsArgs>({{R"({"requestId":"r"})", "missing field `cwd`"}});
    expect_cases<DesktopNotificationArgs>({{R"({"title":"t"})", ""}});
    expect_cases<MutateCodexGoalArgs>({{R"({"sessionId":"s","action":"a"})", ""}});
}

TEST(AgentTurnsArgs, GitAndWorktreeRecords) {
    auto g = decoded<GitWorkspaceChangesArgs>(R"(["/w"])");
    EXPECT_EQ(g.workspace_path, "/w");
    EXPECT_FALSE(g.workspace_id);
    EXPECT_FALSE(g.merged_pr);
    expect_cases<GitWorkspaceChangesArgs>({
        {R"({"workspacePath":"/w","mergedPr":null})", "invalid type: null, expected a boolean"},
        {R"({"workspacePath":"/w","workspaceId":null,"mergedPrHeadRefOid":null,"mergedPrBaselineBranch":null})", ""},
        {R"(["/w",null,false,null,null,1])", "invalid length 6, expected fewer elements in array"},
    });
    expect_cases<GitFileDiffArgs>({
        {R"({"workspacePath":"/w","relPath":"a","oldRef":"HEAD"})", "missing field `newRef`"},
        {R"(["/w","a","HEAD"])", "invalid length 3, expected struct GitFileDiffArgs with 5 elements"},
        {R"(["/w","a","HEAD","WORKTREE"])", ""},
    });
    expect_cases<CheckpointSaveArgs>({{R"({"workspacePath":"/w"})", "missing field `id`"},
                                      {R"(["/w"])", "invalid length 1, expected struct CheckpointSaveArgs with 2 elements"}});
    expect_cases<CheckpointRestoreArgs>({{R"({"workspacePath":"/w"})", "missing field `id`"}});
    expect_cases<WorktreePrepareArgs>({
        {R"(["p","s","w","folder"])", ""},
        {R"(["p","s","w","folder",null,null,null])", "invalid length 7, expected fewer elements in array"},
        {R"({"projectPath":"p","projectSlug":"s","workspaceId":"w","source":"x","basePrNumber":"1"})",
         R"(invalid type: string "1", expected i64)"},
        {R"({"projectPath":"p","projectSlug":"s","workspaceId":"w","source":"x","basePrNumber":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64"},
    });
}

TEST(AgentTurnsArgs, ToolServerAndRemoteControlRecords) {
    expect_cases<McpToggleArgs>({
        {R"({"requestId":"r","chatSessionId":"c","serverName":"s"})", "missing field `enabled`"},
        {R"({"requestId":"r","chatSessionId":"c","serverName":"s","enabled":null})", "invalid type: null, expected a boolean"},
        {R"({"requestId":"r","chatSessionId":"c","serverName":"s","enabled":true,"cwd":null})", ""},
        {R"(["r","c","s",true])", "invalid length 4, expected struct McpToggleArgs with 5 elements"},
    });
    auto s = decoded<CodexRemoteAccessStatusArgs>(R"([true,"code",null])");
    EXPECT_EQ(s.enterprise_data_privacy, true);
    EXPECT_EQ(s.mode, "code");
    expect_cases<CodexRemoteAccessStatusArgs>({{"{}", ""}});
    expect_cases<CodexRemoteAccessSetArgs>({{"{}", "missing field `enabled`"}});
    expect_cases<RemoteControlSetArgs>({
        {R"({"chatSessionId":"c","enabled":false})", ""},
        {R"({"chatSessionId":"c","enabled":false,"additionalDirectories":"/a"})", R"(invalid type: string "/a", expected a sequence)"},
        {R"(["c",true])", "invalid length 2, expected struct RemoteControlSetArgs with 18 elements"},
    });
    expect_cases<RemoteControlUpdateModeArgs>({
        {R"({"chatSessionIds":[],"mode":"code","workspaceId":"w"})", ""},
        {R"({"chatSessionIds":[],"mode":"code"})", "missing field `workspaceId`"},
        {R"({"chatSessionIds":[1],"mode":"code","workspaceId":"w"})", "invalid type: integer `1`, expected a string"},
    });
    expect_cases<CodexResetUsageArgs>({{R"({"requestId":"r","accountId":" ","idempotencyKey":"k"})", ""}});
}

}  // namespace
}  // namespace klavora::agent_turns
