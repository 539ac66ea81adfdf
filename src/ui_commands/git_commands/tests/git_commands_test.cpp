// The workspace change commands driven through a command table, as the web view calls them.

#include "src/ui_commands/git_commands/register.h"

#include "testsupport/commands/command_runner.h"
#include "src/storage/db/tests/db_test_support.h"
#include "src/workspaces/workspace_changes/tests/git_fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>


namespace klavora::git_commands {
namespace {

using workspace_changes::test_support::GitRepo;

struct GitCommands : ::testing::Test {
    db::test_support::TestDb t;
    GitRepo repo;
    bool git_unavailable = false;

    void SetUp() override {
        t.exec("INSERT INTO projects (id, name, slug, path, source) VALUES ('p', 'P', 'p', '" + root() +
               "', 'local_git')");
        repo.write("a.txt", "one\n");
        repo.write("gone.txt", "g\n");
        repo.commit_all();
        repo.write("a.txt", "two\n");
        std::filesystem::remove(repo.root / "gone.txt");
        repo.write("new file é.txt", "n\n");
    }

    // Runs one request per payload and answers the output lines.
    std::vector<nlohmann::json> run(const std::vector<std::pair<std::string, nlohmann::json>>& calls) {
        std::string requests;
        for (const auto& [cmd, payload] : calls)
            requests += nlohmann::json{{"cmd", cmd}, {"payload", payload}}.dump() + "\n";
        return testsupport::run_command_lines(
            [this](dispatch::CommandTable& table) {
                add_commands(table, Services{[this](const std::filesystem::path&) { return git_unavailable; }, {}, {}}, t.db);
            },
            requests);
    }
    std::string root() const { return repo.root.string(); }
};

TEST_F(GitCommands, WorkspaceChangesAndTheirArguments) {
    auto out = run({
        {"git_workspace_changes", {{"args", {{"workspacePath", root()}}}}},
        {"git_workspace_changes", {{"args", {{"workspacePath", root()}, {"mergedPr", nullptr}}}}},
        {"git_workspace_changes", {{"args", nlohmann::json::array({root(), nullptr, true, nullptr, nullptr})}}},
        {"git_workspace_changes", {{"args", {{"workspaceId", "w"}}}}},
    });
    ASSERT_EQ(out.size(), 4u);
    ASSERT_EQ(out[0]["ok"], true) << out[0];
    EXPECT_EQ(out[0]["value"].dump(),
              R"([{"isBinary":false,"linesAdded":1,"linesRemoved":1,"path":"a.txt","status":"modified"},)"
              R"({"isBinary":false,"linesAdded":0,"linesRemoved":1,"path":"gone.txt","status":"deleted"},)"
              R"({"isBinary":false,"linesAdded":1,"linesRemoved":0,"path":"new file é.txt","status":"added"}])");
    EXPECT_EQ(out[1]["ok"], false);
    EXPECT_EQ(out[2]["value"], out[0]["value"]);  // merged path without a commit: the uncommitted work
    EXPECT_EQ(out[3]["ok"], false);
    EXPECT_NE(out[3]["error"].get<std::string>().find("missing field `workspacePath`"), std::string::npos)
        << out[3];
}

TEST_F(GitCommands, FileDiffAndRevert) {
    auto out = run({
        {"git_file_diff", {{"args", {{"workspacePath", root()}, {"relPath", "a.txt"}, {"oldRef", "HEAD"},
                                     {"newRef", "WORKTREE"}, {"workspaceId", nullptr}}}}},
        {"git_file_diff", {{"args", {{"workspacePath", root()}, {"relPath", "../x"}, {"oldRef", "HEAD"},
                                     {"newRef", "WORKTREE"}}}}},
        {"git_revert_file", {{"args", {{"workspacePath", root()}, {"relPath", "a.txt"}}}}},
        {"git_revert_file", {{"args", {{"workspacePath", root()}, {"relPath", "nothing.txt"}}}}},
    });
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0]["value"]["oldText"], "one\n");
    EXPECT_EQ(out[0]["value"]["newText"], "two\n");
    EXPECT_EQ(out[1]["error"], "file_diff: path is outside the workspace: ../x");
    EXPECT_EQ(out[2]["value"], nlohmann::json({{"outcome", "reverted"}}));
    EXPECT_EQ(repo.read("a.txt"), "one\n");
    EXPECT_EQ(out[3]["value"], nlohmann::json({{"outcome", "not_found"}}));
}

TEST_F(GitCommands, OnlyKnownFoldersAndOneChangedFileAtATime) {
    repo.write(".gitignore", ".env\n");
    repo.write(".env", "SECRET=1\n");
    repo.write("sub/b.txt", "b\n");
    repo.git({"add", ".gitignore", "sub/b.txt"});
    repo.git({"commit", "-q", "-m", "more"});
    repo.write("sub/b.txt", "changed\n");
    auto diff = [](const std::string& folder, const std::string& rel) {
        return nlohmann::json{{"args", {{"workspacePath", folder}, {"relPath", rel}, {"oldRef", "HEAD"}, {"newRef", "WORKTREE"}}}};
    };
    auto out = run({
        {"git_file_diff", diff("/etc", "passwd")},
        {"git_workspace_changes", {{"args", {{"workspacePath", "/etc"}}}}},
        {"git_revert_file", {{"args", {{"workspacePath", (repo.root / "sub").string()}, {"relPath", "b.txt"}}}}},
        {"git_status_summary", {{"args", {{"workspacePath", "/"}}}}},
        {"git_revert_file", {{"args", {{"workspacePath", root()}, {"relPath", ".env"}}}}},
        {"git_revert_file", {{"args", {{"workspacePath", root()}, {"relPath", "."}}}}},
        {"git_revert_file", {{"args", {{"workspacePath", root()}, {"relPath", "sub"}}}}},
        {"git_revert_file", {{"args", {{"workspacePath", root()}, {"relPath", "./sub/b.txt"}}}}},
    });
    ASSERT_EQ(out.size(), 8u);
    for (int i : {0, 1, 2, 3}) {
        EXPECT_EQ(out[i]["ok"], false) << out[i];
        EXPECT_NE(out[i]["error"].get<std::string>().find("not a workspace or project folder"), std::string::npos)
            << out[i];
    }
    EXPECT_EQ(out[4]["error"], "revert_file: .env is not among the workspace's changes");
    EXPECT_EQ(out[5]["error"], "revert_file: not a single file: .");
    EXPECT_EQ(out[6]["error"], "revert_file: not a single file: sub");
    EXPECT_EQ(out[7]["value"], nlohmann::json({{"outcome", "reverted"}}));
    EXPECT_EQ(repo.read(".env"), "SECRET=1\n");
    EXPECT_EQ(repo.read("a.txt"), "two\n");
    EXPECT_EQ(repo.read("sub/b.txt"), "b\n");
}

TEST_F(GitCommands, WithoutGitNothingIsTouched) {
    git_unavailable = true;
    auto out = run({
        {"git_workspace_changes", {{"args", {{"workspacePath", root()}}}}},
        {"git_file_diff", {{"args", {{"workspacePath", root()}, {"relPath", "a.txt"}, {"oldRef", "HEAD"},
                                     {"newRef", "WORKTREE"}}}}},
        {"git_revert_file", {{"args", {{"workspacePath", root()}, {"relPath", "a.txt"}}}}},
    });
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0]["value"], nlohmann::json::array());
    EXPECT_EQ(out[1]["error"], "Changes aren't tracked for this project on this Mac.");
    EXPECT_EQ(out[2]["value"], nlohmann::json({{"outcome", "skipped"}}));
    EXPECT_EQ(repo.read("a.txt"), "two\n");
}

}  // namespace
}  // namespace klavora::git_commands
