// The worktree commands driven through the headless runner.

#include "src/workspaces/worktree/register.h"
#include "src/workspaces/worktree/tests/worktree_test_support.h"

#include "testsupport/commands/command_runner.h"

#include <nlohmann/json.hpp>

namespace klavora::worktree {
namespace {

using testing::git;
using testing::make_repo;

struct WorktreeCommands : testing::WorktreeTest {
    std::vector<nlohmann::json> run(const std::string& requests) {
        return testsupport::run_command_lines([this](dispatch::CommandTable& table) { add_commands(table, t.db); },
                                              requests);
    }
};

TEST_F(WorktreeCommands, PrepareChoosesTheBaseAndSyncsTheRow) {
    auto origin = make_repo(t.tmp / "origin");
    git(origin, {"checkout", "-q", "-b", "dev"});
    platform::fs::atomic_write(origin / "dev.txt", "d");
    git(origin, {"add", "dev.txt"});
    git(origin, {"commit", "-q", "-m", "dev"});
    git(origin, {"checkout", "-q", "main"});
    git(t.tmp.path(), {"clone", "-q", origin.string(), (t.tmp / "clone").string()});
    auto clone = t.tmp / "clone";
    add_project("p", clone, "github", "proj");
    db::CreateWorkspace w;
    w.id = "w1";
    w.name = "Lima";
    w.project_id = "p";
    w.mode = "code";
    w.directory_name = "lima";
    w.branch = "lima";
    w.intended_target_branch = "dev";
    t.db.create_workspace(w);
    auto out = run(R"({"cmd":"worktree_prepare","payload":{"projectPath":")" + clone.string() +
                   R"(","projectSlug":"proj","workspaceId":"w1","source":"github","baseBranch":"  "}})" "\n");
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0]["ok"], true) << out[0].dump();
    auto v = out[0]["value"];
    EXPECT_EQ(v["baseRef"], "origin/dev");  // the initialisation parent branch
    EXPECT_EQ(v["created"], true);
    EXPECT_EQ(v["fileCount"], 2);
    EXPECT_FALSE(v.contains("keptDir"));
    EXPECT_EQ(t.db.find_workspace("w1").directory_name, "lima");
    EXPECT_EQ(t.db.find_workspace("w1").branch, "lima");
}

TEST_F(WorktreeCommands, PrefixAndDeveloperTools) {
    use_prefix("me");
    add_project("p", t.tmp / "p");
    add_workspace("w1", "p");
    auto out = run(R"({"cmd":"workspace_branch_prefix","payload":{"workspaceId":"w1"}})" "\n"
                   R"({"cmd":"workspace_branch_prefix","payload":{"workspaceId":"nope"}})" "\n"
                   R"({"cmd":"workspace_branch_prefix","payload":{}})" "\n"
                   R"({"cmd":"apple_developer_tools_installed","payload":{}})" "\n");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].dump(), R"({"ok":true,"value":"me/"})");
    EXPECT_EQ(out[1].dump(), R"({"ok":true,"value":null})");
    EXPECT_EQ(out[2]["ok"], false);
    EXPECT_EQ(out[3].dump(), R"({"ok":true,"value":true})");
}

TEST_F(WorktreeCommands, FolderSourceLooksUpNoBaseBranch) {
    auto plain = t.tmp / "plain";
    stdfs::create_directories(plain);
    add_project("f", plain, "folder");
    add_workspace("wf", "f");
    PrepareCommandArgs a{plain.string(), "f", "wf", "folder", std::nullopt, std::nullopt};
    auto info = worktree_prepare(t.db, a);
    EXPECT_EQ(info.path, plain.string());
    EXPECT_FALSE(info.is_worktree);
}

}  // namespace
}  // namespace klavora::worktree
