// The worktree commands driven through the headless runner.

#include "src/workspaces/worktree/register.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/workspaces/worktree/tests/worktree_test_support.h"

#include "testsupport/commands/command_runner.h"

#include <nlohmann/json.hpp>

namespace klavora::worktree {
namespace {

using test_support::git;
using test_support::make_repo;

struct WorktreeCommands : test_support::WorktreeTest {
    std::vector<nlohmann::json> run(const std::string& requests) {
        return testsupport::run_command_lines([this](dispatch::CommandTable& table) { add_commands(table, account, t.db); },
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
    t.db.workspaces().create_workspace(w);
    auto out = run(R"({"cmd":"worktree_prepare","payload":{"projectPath":")" + clone.string() +
                   R"(","projectSlug":"proj","workspaceId":"w1","source":"github","baseBranch":"  "}})" "\n");
    ASSERT_EQ(out.size(), 1u);
    ASSERT_EQ(out[0]["ok"], true) << out[0].dump();
    auto v = out[0]["value"];
    EXPECT_EQ(v["baseRef"], "origin/dev");  // the initialisation parent branch
    EXPECT_EQ(v["created"], true);
    EXPECT_EQ(v["fileCount"], 2);
    EXPECT_FALSE(v.contains("keptDir"));
    EXPECT_EQ(t.db.workspaces().find_workspace("w1").directory_name, "lima");
    EXPECT_EQ(t.db.workspaces().find_workspace("w1").branch, "lima");
}

// A clone whose origin is a local folder: there `--upload-pack` given as a branch would run a command.
struct HostileCaller : WorktreeCommands {
    stdfs::path clone, marker;
    HostileCaller() {
        auto origin = make_repo(t.tmp / "origin");
        git(t.tmp.path(), {"clone", "-q", origin.string(), (t.tmp / "clone").string()});
        clone = t.tmp / "clone";
        marker = t.tmp / "ran";
        add_project("p", clone, "github", "proj");
        add_workspace("w1", "p", "lima", "lima");
    }
    std::string injected() const { return "--upload-pack=touch " + marker.string() + ";git-upload-pack"; }
    nlohmann::json prepare(nlohmann::json args, bool under_args = true) {
        nlohmann::json payload = under_args ? nlohmann::json{{"args", args}} : args;
        auto out = run(nlohmann::json{{"cmd", "worktree_prepare"}, {"payload", payload}}.dump() + "\n");
        EXPECT_EQ(out.size(), 1u);
        return out.empty() ? nlohmann::json() : out[0];
    }
    nlohmann::json args(const stdfs::path& path, const std::string& slug) const {
        return {{"projectPath", path.string()}, {"projectSlug", slug}, {"workspaceId", "w1"}, {"source", "github"}};
    }
};

TEST_F(HostileCaller, BranchNamesNeverBecomeGitOptions) {
    auto a = args(clone, "proj");
    a["baseBranch"] = injected();
    auto out = prepare(a);
    EXPECT_EQ(out["ok"], false) << out.dump();
    EXPECT_NE(out["error"].get<std::string>().find("not a valid branch name"), std::string::npos) << out.dump();

    // A name stored before names were checked is skipped where it is used.
    t.db.projects().set_project_default_branch("p", injected());
    out = prepare(args(clone, "proj"));
    EXPECT_EQ(out["ok"], true) << out.dump();
    EXPECT_FALSE(stdfs::exists(marker));
}

TEST_F(HostileCaller, FoldersComeFromTheWorkspaceNotTheCaller) {
    auto elsewhere = t.tmp / "home";
    stdfs::create_directories(elsewhere);
    auto out = prepare(args(elsewhere, "proj"));
    EXPECT_EQ(out["ok"], false) << out.dump();
    EXPECT_FALSE(stdfs::exists(elsewhere / ".git"));

    out = prepare(args(clone, "../../../x"));
    EXPECT_EQ(out["ok"], false) << out.dump();

    auto unknown = args(clone, "proj");
    unknown["workspaceId"] = "nope";
    out = prepare(unknown);
    EXPECT_EQ(out["ok"], false) << out.dump();
    EXPECT_NE(out["error"].get<std::string>().find("unknown workspace"), std::string::npos) << out.dump();

    // The record under "args" and the top-level keys both work when they agree with the database.
    out = prepare(args(clone, "proj"), false);
    ASSERT_EQ(out["ok"], true) << out.dump();
    EXPECT_EQ(stdfs::path(out["value"]["path"].get<std::string>()).parent_path(),
              stdfs::canonical(t.tmp / "data" / "projects" / "proj"));
    EXPECT_EQ(prepare(args(clone, "proj"))["ok"], true);
    EXPECT_TRUE(stdfs::exists(t.tmp / "data" / "projects" / "proj"));
    EXPECT_FALSE(stdfs::exists(t.tmp / "x"));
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
    auto info = worktree_prepare(t.db, a, account);
    EXPECT_EQ(info.path, plain.string());
    EXPECT_FALSE(info.is_worktree);
}

}  // namespace
}  // namespace klavora::worktree
