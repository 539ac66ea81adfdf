// The checkpoint commands driven through a command table, as the web view calls them.

#include "src/ui_commands/checkpoint_commands/register.h"

#include "src/storage/db/tests/db_test_support.h"
#include "src/workspaces/checkpointer/record.h"
#include "src/workspaces/checkpointer/tests/git_fixture.h"
#include "src/host/dispatch/basic_host.h"
#include "src/host/dispatch/dispatcher.h"
#include "src/host/invoke/runner.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

namespace klavora::checkpoint_commands {
namespace {

using checkpointer::test_support::git;
using checkpointer::test_support::trimmed;

struct CheckpointCommands : checkpointer::test_support::RepoTest {
    db::test_support::TestDb t;
    void SetUp() override {
        RepoTest::SetUp();
        t.exec("INSERT INTO projects (id, name, slug, path, source) VALUES ('p', 'P', 'p', '" + repo.string() +
               "', 'local_git')");
    }

    // Runs one command with {"args": args} and answers the output line.
    nlohmann::json call(const std::string& command, const nlohmann::json& args) {
        std::ostringstream out;
        invoke::LineWriter writer(out);
        dispatch::BasicHost host(writer, {2, 2});
        auto table = std::make_shared<dispatch::CommandTable>();
        add_commands(
            *table, [this](const std::filesystem::path& p) { return without_git.count(p.string()) > 0; }, t.db);
        dispatch::Dispatcher dispatcher(host, table);
        std::istringstream in(nlohmann::json{{"cmd", command}, {"payload", {{"args", args}}}}.dump() + "\n");
        EXPECT_EQ(invoke::run(dispatcher, writer, in), 0);
        return nlohmann::json::parse(out.str());
    }
    nlohmann::json args(const std::string& id) const { return {{"workspacePath", repo.string()}, {"id", id}}; }

    std::set<std::string> without_git;
};

TEST_F(CheckpointCommands, SaveReportsItsOutcome) {
    EXPECT_EQ(call("checkpoint_save", args("c1"))["value"], nlohmann::json({{"outcome", "created"}}));
    // The user interface never replaces a checkpoint.
    EXPECT_EQ(call("checkpoint_save", nlohmann::json::array({repo.string(), "c1"}))["value"]["outcome"], "skipped");
    checkpointer::test_support::write_file(repo / ".git/MERGE_HEAD", trimmed(git(repo, {"rev-parse", "HEAD"})));
    EXPECT_EQ(call("checkpoint_save", args("c2"))["value"]["outcome"], "git_busy");

    const auto bad = call("checkpoint_save", {{"workspacePath", repo.string()}});
    EXPECT_EQ(bad["ok"], false);
    EXPECT_NE(bad["error"].get<std::string>().find("missing field `id`"), std::string::npos);
}

TEST_F(CheckpointCommands, FoldersOutsideTheWorkspacesAreRefused) {
    auto other = tmp / "other";
    std::filesystem::create_directories(other);
    git(other, {"init", "-q"});
    for (const char* command : {"checkpoint_save", "checkpoint_restore", "checkpoint_diff_summary"}) {
        auto out = call(command, {{"workspacePath", other.string()}, {"id", "c1"}, {"preRef", "a"}, {"postRef", "b"}});
        EXPECT_EQ(out["ok"], false) << command;
        EXPECT_NE(out["error"].get<std::string>().find("not a workspace or project folder"), std::string::npos) << out;
    }
    EXPECT_THROW(git(other, {"rev-parse", "--verify", "--quiet", checkpointer::snapshot::ref_for("c1")}),
                 std::runtime_error);
}

TEST_F(CheckpointCommands, WorkspaceWithoutGitNeverReachesGit) {
    without_git.insert(repo.string());
    EXPECT_EQ(call("checkpoint_save", args("c1"))["value"], nlohmann::json({{"outcome", "skipped"}}));
    EXPECT_EQ(call("checkpoint_fork_preflight", args("c1"))["value"], nlohmann::json({{"outcome", "skipped"}}));
    EXPECT_EQ(call("checkpoint_restore", args("c1"))["value"], nlohmann::json({{"outcome", "skipped"}}));
    EXPECT_EQ(call("checkpoint_restore_preflight", args("c1"))["value"], nlohmann::json({{"outcome", "skipped"}}));
    EXPECT_THROW(git(repo, {"rev-parse", "--verify", "--quiet", checkpointer::snapshot::ref_for("c1")}),
                 std::runtime_error);
}

TEST_F(CheckpointCommands, ForkPreflightAnswersARestoreResult) {
    ASSERT_EQ(call("checkpoint_save", args("c1"))["value"]["outcome"], "created");
    EXPECT_EQ(call("checkpoint_fork_preflight", args("c1"))["value"], nlohmann::json({{"outcome", "restored"}}));
    EXPECT_EQ(call("checkpoint_fork_preflight", args("none"))["value"], nlohmann::json({{"outcome", "ref_not_found"}}));

    git(repo, {"update-ref", checkpointer::snapshot::ref_for("plain"), "HEAD"});
    EXPECT_EQ(call("checkpoint_fork_preflight", args("plain"))["value"],
              nlohmann::json({{"outcome", "failed"},
                              {"message", "refs/klavora-checkpoints/plain is not a checkpoint this version can read; "
                                          "nothing was restored"}}));

    const auto empty = tmp / "empty";
    checkpointer::test_support::make_repo(empty, false);
    t.exec("INSERT INTO projects (id, name, slug, path, source) VALUES ('e', 'E', 'e', '" + empty.string() +
           "', 'local_git')");
    const nlohmann::json early = {{"workspacePath", empty.string()}, {"id", "early"}};
    ASSERT_EQ(call("checkpoint_save", early)["value"]["outcome"], "created");
    EXPECT_EQ(call("checkpoint_fork_preflight", early)["value"], nlohmann::json({{"outcome", "skipped"}}));
}

TEST_F(CheckpointCommands, RestoreAndItsPreflight) {
    ASSERT_EQ(call("checkpoint_save", args("c1"))["value"]["outcome"], "created");
    checkpointer::test_support::write_file(repo / "tracked.txt", "never saved\n");

    EXPECT_EQ(call("checkpoint_restore_preflight", args("c1"))["value"], nlohmann::json({{"outcome", "restored"}}));
    EXPECT_EQ(checkpointer::test_support::read_file(repo / "tracked.txt"), "never saved\n");

    const auto restored = call("checkpoint_restore", args("c1"))["value"];
    EXPECT_EQ(restored["outcome"], "restored");
    ASSERT_TRUE(restored.contains("keptDir"));
    EXPECT_EQ(restored.size(), 2u);
    EXPECT_EQ(checkpointer::test_support::read_file(repo / "tracked.txt"), "one\n");
    EXPECT_EQ(checkpointer::test_support::read_file(repo / restored["keptDir"].get<std::string>() / "tracked.txt"),
              "never saved\n");

    EXPECT_EQ(call("checkpoint_restore", args("none"))["value"], nlohmann::json({{"outcome", "ref_not_found"}}));
    checkpointer::test_support::write_file(repo / ".git/REVERT_HEAD", trimmed(git(repo, {"rev-parse", "HEAD"})));
    EXPECT_EQ(call("checkpoint_restore_preflight", args("c1"))["value"], nlohmann::json({{"outcome", "git_busy"}}));
}

TEST_F(CheckpointCommands, DiffSummaryListsWhatChangedBetweenTwoCheckpoints) {
    ASSERT_EQ(call("checkpoint_save", args("c1"))["value"]["outcome"], "created");
    checkpointer::test_support::write_file(repo / "tracked.txt", "one\ntwo\n");
    ASSERT_EQ(call("checkpoint_save", args("c2"))["value"]["outcome"], "created");

    const nlohmann::json between = {{"workspacePath", repo.string()}, {"preRef", "c1"}, {"postRef", "c2"}};
    const auto changes = call("checkpoint_diff_summary", between)["value"];
    ASSERT_EQ(changes.size(), 1u) << changes.dump();
    EXPECT_EQ(changes[0]["path"], "tracked.txt");
    EXPECT_EQ(changes[0]["linesAdded"], 1);

    without_git.insert(repo.string());
    EXPECT_EQ(call("checkpoint_diff_summary", between)["value"], nlohmann::json::array());
}

}  // namespace
}  // namespace klavora::checkpoint_commands
