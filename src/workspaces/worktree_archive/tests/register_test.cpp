// The archive commands driven through the headless runner.

#include "src/workspaces/worktree_archive/register.h"
#include "src/storage/db/workspaces.h"
#include "src/workspaces/worktree_archive/tests/archive_test_support.h"

#include "src/workspaces/config/resolve.h"
#include "src/host/dispatch/basic_host.h"
#include "src/host/dispatch/dispatcher.h"
#include "src/host/invoke/runner.h"

#include <nlohmann/json.hpp>

#include <sstream>

namespace klavora::worktree_archive {
namespace {

using namespace worktree;
namespace stdfs = std::filesystem;

using worktree_archive::test_support::git;
using worktree_archive::test_support::read;
using worktree_archive::test_support::ref_exists;
using worktree_archive::test_support::write;

struct ArchiveCommands : worktree_archive::test_support::ArchiveTest {
    stdfs::path wt;
    std::vector<std::string> closed;
    ArchiveCommands() { wt = prepared("w1", "tokyo"); }

    std::vector<nlohmann::json> run(const std::string& requests) {
        std::ostringstream out;
        invoke::LineWriter writer(out);
        dispatch::BasicHost host(writer, {2, 2});
        auto table = std::make_shared<dispatch::CommandTable>();
        Hooks hooks;
        hooks.shell = "/bin/bash";
        hooks.account = account;
        hooks.close_terminals = [this](const std::string& id) { closed.push_back(id); };
        add_commands(*table, t.db, hooks);
        dispatch::Dispatcher dispatcher(host, table);
        std::istringstream in(requests);
        EXPECT_EQ(invoke::run(dispatcher, writer, in), 0);
        std::vector<nlohmann::json> lines;
        std::istringstream rd(out.str());
        for (std::string line; std::getline(rd, line);) lines.push_back(nlohmann::json::parse(line));
        return lines;
    }
};

TEST_F(ArchiveCommands, ArchiveThenUnarchive) {
    write(config::shared_layer_path(repo),
          "[scripts]\narchive = \"echo \\\"$KLAVORA_WORKSPACE_NAME $KLAVORA_IS_LOCAL\\\" > \\\"$KLAVORA_ROOT_PATH/by-script.txt\\\"\"\n"
          "[git]\ndelete_branch_on_archive = true\n");
    write(wt / "README", "changed\n");
    auto head = git(wt, {"rev-parse", "HEAD"});

    auto out = run(R"({"cmd":"workspace_archive","payload":{"id":"w1","mode":null}})" "\n"
                   R"({"cmd":"workspace_archive","payload":{"id":"w1"}})" "\n");
    ASSERT_EQ(out.size(), 2u);
    ASSERT_EQ(out[0]["ok"], true) << out[0].dump();
    EXPECT_EQ(out[0]["value"]["state"], "archived");
    EXPECT_EQ(out[0]["value"]["archiveBranch"], "tokyo");
    EXPECT_EQ(out[0]["value"]["archiveCommit"], head);
    EXPECT_EQ(out[0]["value"]["archiveWorktreePath"], wt.string());
    EXPECT_EQ(out[1]["value"], out[0]["value"]);  // archiving again only reads it back
    EXPECT_EQ(closed, std::vector<std::string>{"w1"});
    EXPECT_EQ(read(repo / "by-script.txt"), "w1 1\n");
    EXPECT_FALSE(stdfs::exists(wt));
    EXPECT_EQ(git(repo, {"branch", "--list", "tokyo"}), "");

    out = run(R"({"cmd":"workspace_unarchive","payload":{"id":"w1","useNewBranch":false,"force":false}})" "\n");
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0]["ok"], true) << out[0].dump();
    EXPECT_EQ(out[0]["value"]["path"], wt.string());
    EXPECT_EQ(out[0]["value"]["branch"], "tokyo");
    EXPECT_EQ(read(wt / "README"), "changed\n");
    EXPECT_EQ(git(wt, {"rev-parse", "HEAD"}), head);
    auto w = t.db.workspaces().find_workspace("w1");
    EXPECT_EQ(w.state, "ready");
    EXPECT_FALSE(w.archive_branch || w.archive_commit || w.archive_worktree_path || w.archive_context_path);
}

TEST_F(ArchiveCommands, UnarchiveIntoAnOccupiedFolderNeedsForce) {
    ASSERT_EQ(run(R"({"cmd":"workspace_archive","payload":{"id":"w1"}})" "\n")[0]["ok"], true);
    write(wt / "stray.txt", "stray\n");
    auto out = run(R"({"cmd":"workspace_unarchive","payload":{"id":"w1","useNewBranch":null,"force":null}})" "\n"
                   R"({"cmd":"workspace_unarchive","payload":{"id":"w1","force":true}})" "\n");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]["error"], "unarchive_path_exists: " + wt.string());
    EXPECT_EQ(out[1]["ok"], true) << out[1].dump();
    EXPECT_EQ(t.db.workspaces().find_workspace("w1").state, "ready");
}

TEST_F(ArchiveCommands, ARefusedCaptureLeavesTheWorkspaceActive) {
    start_merge(wt);
    auto out = run(R"({"cmd":"workspace_archive","payload":{"id":"w1","mode":"somethingElse"}})" "\n"
                   R"({"cmd":"workspace_archive","payload":{"id":"missing"}})" "\n");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0]["error"], "archive_git_busy: a git operation (merge, rebase, cherry-pick, or revert) is in progress");
    EXPECT_EQ(out[1]["ok"], false);
    EXPECT_NE(t.db.workspaces().find_workspace("w1").state, "archived");
    EXPECT_TRUE(closed.empty());
    EXPECT_TRUE(stdfs::exists(wt / "README"));

    out = run(R"({"cmd":"workspace_archive","payload":{"id":"w1","mode":"discardGitOperationState"}})" "\n");
    EXPECT_EQ(out[0]["value"]["state"], "archived") << out[0].dump();
    EXPECT_TRUE(ref_exists(repo, "refs/klavora-checkpoints/archive-w1"));
}

}  // namespace
}  // namespace klavora::worktree_archive
