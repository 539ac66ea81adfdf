#include "src/ui_commands/branch_commands/branch_commands.h"
#include "src/storage/db/workspaces.h"
#include "src/ui_commands/branch_commands/register.h"
#include "src/workspaces/worktree/prepare.h"
#include "src/workspaces/worktree/tests/worktree_test_support.h"

#include "src/host/dispatch/basic_host.h"
#include "src/host/dispatch/dispatcher.h"
#include "src/host/invoke/runner.h"
#include "src/agents/sidecar/managed_sidecar.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace klavora::branch_commands {
namespace {

using worktree::test_support::git;
using worktree::test_support::make_repo;

struct BranchCommands : worktree::test_support::WorktreeTest {
    std::filesystem::path repo;
    BranchCommands() {
        repo = make_repo(t.tmp / "repo");
        add_project("p", repo, "local_git", "proj");
    }
    std::vector<nlohmann::json> run(const std::string& requests) {
        std::ostringstream out;
        invoke::LineWriter writer(out);
        dispatch::BasicHost host(writer, {2, 2});
        host.state().manage(std::make_shared<sidecar::ManagedSidecar>());
        auto table = std::make_shared<dispatch::CommandTable>();
        add_commands(*table, {t.db, {}, account});
        dispatch::Dispatcher dispatcher(host, table);
        std::istringstream in(requests);
        EXPECT_EQ(invoke::run(dispatcher, writer, in), 0);
        std::vector<nlohmann::json> lines;
        std::istringstream rd(out.str());
        for (std::string line; std::getline(rd, line);) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
    worktree::WorktreeInfo prepared(const std::string& ws) {
        worktree::PrepareInputs in;
        in.project_path = repo;
        in.project_slug = "proj";
        in.workspace_id = ws;
        in.source = "local_git";
        auto w = t.db.workspaces().find_workspace(ws);
        in.stored_dir = w.directory_name;
        in.stored_branch = w.branch;
        in.reuse_existing_branch = false;
        return worktree::prepare(t.db, in);
    }
};

TEST_F(BranchCommands, PlaceholderCheck) {
    use_prefix("me/");
    add_workspace("w1", "p", "tokyo", "me/tokyo");
    EXPECT_FALSE(placeholder_check(t.db, "w1", account));  // no worktree yet
    auto info = prepared("w1");
    auto state = placeholder_check(t.db, "w1", account);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->placeholder, "me/tokyo");
    EXPECT_EQ(state->prefix, "me/");
    git(info.path, {"checkout", "-q", "-b", "moved"});
    EXPECT_FALSE(placeholder_check(t.db, "w1", account));
    EXPECT_FALSE(placeholder_check(t.db, "missing", account));
}

TEST_F(BranchCommands, SuggestBranchLineAndEnvironment) {
    SuggestBranchArgs a{"c1", "w1", "Fix the login", std::string("claude"), "m", std::string("/work"), std::nullopt,
                        std::nullopt};
    const EnvResolver resolver = [](const std::filesystem::path& root, const std::filesystem::path&) {
        return EnvMap{{"ZED", "1"}, {"ROOT", root.string()}};
    };
    EXPECT_FALSE(suggestion_environment(a, resolver));  // not "acp"
    a.provider = "acp";
    auto env = suggestion_environment(a, resolver);
    ASSERT_TRUE(env);
    EXPECT_EQ(env->at("ROOT"), "/work");  // no project root: the working folder
    a.project_root = "/proj";
    EXPECT_EQ(suggestion_environment(a, resolver)->at("ROOT"), "/proj");
    a.cwd.reset();
    EXPECT_FALSE(suggestion_environment(a, resolver));
    a.cwd = "/work";
    EXPECT_FALSE(suggestion_environment(a, nullptr));  // no resolver: no environment
    a.cwd = "/work";
    EXPECT_EQ(suggest_branch_line(a, "tokyo", std::string("me/"), EnvMap{{"b", "2"}, {"a", "1"}}),
              R"({"type":"suggest_branch","id":"c1","workspaceId":"w1","prompt":"Fix the login","provider":"acp",)"
              R"("model":"m","cwd":"/work","placeholderBranch":"tokyo","branchPrefix":"me/",)"
              R"("customPromptRenameBranch":null,"environmentVariables":{"a":"1","b":"2"}})");
}

TEST_F(BranchCommands, CommandsThroughTheRunner) {
    add_workspace("w1", "p", "tokyo", "tokyo");
    auto info = prepared("w1");
    add_workspace("w2", "p", "osaka", "osaka");
    t.db.workspaces().mark_user_set_branch_name("w2");
    auto out = run(
        R"({"cmd":"suggest_branch","payload":{"args":{"chatId":"c","workspaceId":"w2","userMessage":"x","model":"m"}}})" "\n"
        R"({"cmd":"apply_branch_suggestion","payload":{"args":{"workspaceId":"w1","segment":"   "}}})" "\n"
        R"({"cmd":"apply_branch_suggestion","payload":{"args":{"workspaceId":"w1","segment":"Add SSO"}}})" "\n"
        R"({"cmd":"apply_branch_suggestion","payload":{"args":{"workspaceId":"w1"}}})" "\n");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].dump(), R"({"ok":true,"value":null})");
    EXPECT_EQ(out[1].dump(), R"({"ok":true,"value":null})");
    EXPECT_EQ(out[2].dump(), R"({"ok":true,"value":{"branch":"Add-SSO","workspaceName":"Add SSO"}})");
    EXPECT_EQ(out[3]["ok"], false);
    EXPECT_EQ(git(info.path, {"rev-parse", "--abbrev-ref", "HEAD"}), "Add-SSO");
}

}  // namespace
}  // namespace klavora::branch_commands
