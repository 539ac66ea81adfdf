// The git actions against real repositories: a workspace clone of a bare origin made in the test,
// with a scripted `gh` standing in for GitHub.

#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/ui_commands/git_commands/actions_register.h"
#include "src/ui_commands/git_commands/branch_actions.h"
#include "src/ui_commands/git_commands/pr_queries.h"

#include "src/workspaces/workspace_changes/tests/git_fixture.h"
#include "testsupport/commands/command_runner.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <sys/stat.h>

namespace klavora::git_commands {
namespace {

namespace fs = std::filesystem;
using workspace_changes::test_support::GitRepo;
using Json = nlohmann::json;

struct GitActions : ::testing::Test {
    GitRepo repo{"repo"};
    fs::path origin, fixtures;
    std::unique_ptr<db::Db> db;

    void SetUp() override {
        origin = repo.tmp / "origin.git";
        fixtures = repo.tmp / "gh";
        fs::create_directories(fixtures);
        repo.env.set("KLAVORA_APP_DATA", (repo.tmp / "data").string()).set("GH_FIXTURES", fixtures.string());
        // The scripted gh sits where programs are looked for first: the managed programs folder.
        fs::create_directories(repo.tmp / "data" / "bin");
        auto gh = repo.tmp / "data" / "bin" / "gh";
        std::ofstream(gh) << "#!/bin/sh\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"$GH_FIXTURES/calls.log\"\n"
                             "echo --- >> \"$GH_FIXTURES/calls.log\"\n"
                             "case \"$*\" in\n"
                             "  *reviewThreads*) f=threads ;;\n"
                             "  *PullRequestReviewThread*) f=thread_comments ;;\n"
                             "  *graphql*) f=general ;;\n"
                             "  'pr list --state open'*) f=open_prs ;;\n"
                             "  'pr list --head'*) f=branch_prs ;;\n"
                             "  *) f=other ;;\n"
                             "esac\n"
                             "if [ -e \"$GH_FIXTURES/$f.fail\" ]; then cat \"$GH_FIXTURES/$f.fail\" >&2; exit 1; fi\n"
                             "[ -e \"$GH_FIXTURES/$f.json\" ] && cat \"$GH_FIXTURES/$f.json\"\n"
                             "exit 0\n";
        ::chmod(gh.c_str(), 0755);

        GitRepo::git_in(repo.tmp.path(), {"init", "-q", "--bare", "-b", "main", origin.string()});
        repo.write("readme.md", "hello\n");
        repo.commit_all("first");
        repo.git({"remote", "add", "origin", origin.string()});
        repo.git({"push", "-q", "-u", "origin", "main"});

        db = std::make_unique<db::Db>(db::Db::open_file(repo.tmp / "chat.db"));
        db->projects().create_project_with_automatic_title(
            db::NewProject{"p1", "Project", "project", repo.root.string(), "git", {}, std::string("main"), {}, {}, {}},
            false);
        db::CreateWorkspace w;
        w.id = "w1";
        w.name = "Tokyo";
        w.project_id = "p1";
        w.mode = "code";
        w.branch = "main";
        db->workspaces().create_workspace(w);
    }

    std::vector<Json> run(const std::vector<std::pair<std::string, Json>>& calls) {
        std::string requests;
        for (const auto& [cmd, args] : calls) requests += Json{{"cmd", cmd}, {"payload", {{"args", args}}}}.dump() + "\n";
        return testsupport::run_command_lines(
            [this](dispatch::CommandTable& t) {
                add_action_commands(t, ActionServices{Services{{}, [](const fs::path&, const std::string&) { return true; }, {}}, {}},
                                    *db);
            },
            requests);
    }
    Json one(const std::string& cmd, const Json& args) {
        auto out = run({{cmd, args}});
        return out.empty() ? Json() : out[0];
    }
    Json ws(Json extra = Json::object()) {
        extra["workspacePath"] = repo.root.string();
        return extra;
    }
    std::string origin_rev(const std::string& ref) {
        auto out = GitRepo::git_in(origin, {"rev-parse", ref});
        return out.substr(0, out.find('\n'));
    }
    std::string calls() {
        std::ifstream in(fixtures / "calls.log");
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(GitActions, CommitPushAndPull) {
    repo.write("a.txt", "one\n");
    auto first = one("git_commit_and_push", ws({{"message", "--amend"}, {"addAll", true}}));
    ASSERT_EQ(first["ok"], true) << first;
    EXPECT_EQ(first["value"]["ok"], true) << first;
    EXPECT_EQ(first["value"]["committed"], true);
    EXPECT_EQ(origin_rev("main"), repo.rev("HEAD"));
    EXPECT_EQ(repo.git({"log", "-1", "--format=%s"}), "--amend\n");  // a message is never an option

    auto nothing = one("git_commit_and_push", ws({{"message", "again"}, {"addAll", true}}));
    EXPECT_EQ(nothing["value"], Json({{"ok", false}, {"committed", false}, {"message", nothing["value"]["message"]}}));
    EXPECT_NE(nothing["value"]["message"].get<std::string>().find("nothing"), std::string::npos);

    // Someone else pushes; the workspace pulls it.
    auto other = repo.tmp / "other";
    GitRepo::git_in(repo.tmp.path(), {"clone", "-q", origin.string(), other.string()});
    std::ofstream(other / "b.txt") << "theirs\n";
    GitRepo::git_in(other, {"add", "-A"});
    GitRepo::git_in(other, {"commit", "-q", "-m", "theirs"});
    GitRepo::git_in(other, {"push", "-q"});
    auto pulled = one("git_pull", ws());
    EXPECT_EQ(pulled["value"]["ok"], true) << pulled;
    EXPECT_EQ(repo.read("b.txt"), "theirs\n");

    // Diverged: --ff-only refuses, as a result and not an error.
    std::ofstream(other / "b.txt") << "again\n";
    GitRepo::git_in(other, {"commit", "-q", "-am", "more"});
    GitRepo::git_in(other, {"push", "-q"});
    repo.write("c.txt", "mine\n");
    repo.commit_all("mine");
    auto refused = one("git_pull", ws());
    EXPECT_EQ(refused["ok"], true);
    EXPECT_EQ(refused["value"]["ok"], false);
    auto push = one("git_push", ws());
    EXPECT_EQ(push["value"]["ok"], false);
    EXPECT_EQ(one("git_fetch", ws())["value"], nullptr);
}

TEST_F(GitActions, RenameAndContinueKeepTheDatabaseInStep) {
    auto out = run({{"git_rename_branch", ws({{"workspaceId", "w1"}, {"newBranch", "   "}})},
                    {"git_rename_branch", ws({{"workspaceId", "w1"}, {"newBranch", "--force"}})},
                    {"git_rename_branch", ws({{"workspaceId", "w1"}, {"newBranch", " feature/tokyo "}})},
                    {"git_current_branch", ws()}});
    EXPECT_EQ(out[0]["value"], Json({{"ok", false}, {"message", "branch name is empty"}}));
    EXPECT_EQ(out[1]["value"]["ok"], false);
    EXPECT_EQ(out[2]["value"]["ok"], true) << out[2];
    EXPECT_EQ(out[3]["value"], "feature/tokyo");
    auto row = db->workspaces().find_workspace("w1");
    EXPECT_EQ(row.branch, "feature/tokyo");
    EXPECT_TRUE(row.user_set_branch_name);

    auto cont = one("git_continue_on_new_branch", Json{{"workspaceId", "w1"}, {"workspacePath", repo.root.string()}});
    EXPECT_EQ(cont["value"], Json({{"ok", true}, {"message", "New branch feature/tokyo-v1 starts from the latest origin/main."}}))
        << cont;
    repo.git({"branch", "feature/tokyo-v2"});
    repo.write("dirty.txt", "x\n");
    repo.git({"add", "dirty.txt"});
    cont = one("git_continue_on_new_branch", Json{{"workspaceId", "w1"}, {"workspacePath", repo.root.string()}});
    EXPECT_EQ(cont["value"]["message"],
              "New branch feature/tokyo-v3 starts from your current commit, keeping uncommitted changes (not the latest "
              "origin/main).");
    EXPECT_EQ(db->workspaces().find_workspace("w1").branch, "feature/tokyo-v3");
    EXPECT_EQ(db->workspaces().find_workspace("w1").placeholder_branch_name, "feature/tokyo-v3");
    EXPECT_EQ(next_branch_name("tokyo-v09", std::nullopt, "tokyo-v09"), "tokyo-v10");

    repo.env.set("GIT_COMMITTER_DATE", "2030-01-01T00:00:00Z");
    repo.commit_all("release");
    repo.git({"push", "-q", "origin", "HEAD:release"});
    repo.git({"fetch", "-q", "origin"});
    EXPECT_EQ(one("git_list_remote_branches", ws())["value"], Json::array({"release", "main"}));
}

TEST_F(GitActions, ChangeTargetMovesOnlyAnUntouchedWorktree) {
    GitRepo::git_in(repo.root, {"push", "-q", "origin", "main:next"});
    auto other = repo.tmp / "other";
    GitRepo::git_in(repo.tmp.path(), {"clone", "-q", "-b", "next", origin.string(), other.string()});
    std::ofstream(other / "n.txt") << "next\n";
    GitRepo::git_in(other, {"add", "-A"});
    GitRepo::git_in(other, {"commit", "-q", "-m", "next"});
    GitRepo::git_in(other, {"push", "-q"});
    repo.git({"fetch", "-q", "origin"});
    auto out = run({{"git_change_target_branch", Json{{"workspaceId", "w1"}, {"workspacePath", repo.root.string()}, {"target", " "}}},
                    {"git_change_target_branch", Json{{"workspaceId", "w1"}, {"workspacePath", repo.root.string()}, {"target", "next"}}}});
    EXPECT_EQ(out[0]["value"], Json({{"ok", false}, {"message", "target branch is empty"}}));
    EXPECT_EQ(out[1]["value"], Json({{"ok", true}, {"message", "Target branch set to next; main now starts from it."}})) << out[1];
    EXPECT_EQ(repo.read("n.txt"), "next\n");
    EXPECT_EQ(db->workspaces().find_workspace("w1").intended_target_branch, "next");
    repo.write("work.txt", "mine\n");
    auto kept = one("git_change_target_branch", Json{{"workspaceId", "w1"}, {"workspacePath", repo.root.string()}, {"target", "main"}});
    EXPECT_EQ(kept["value"], Json({{"ok", true}, {"message", "Target branch set to main."}}));
    EXPECT_EQ(repo.read("work.txt"), "mine\n");
}

TEST_F(GitActions, FoldersTheApplicationDoesNotOwnAreRefused) {
    testsupport::TempDir elsewhere;
    GitRepo::git_in(elsewhere.path(), {"init", "-q"});
    auto refused = one("git_push", Json{{"workspacePath", elsewhere.path().string()}});
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"], "not a workspace folder: " + elsewhere.path().string());
    EXPECT_EQ(one("git_current_branch", Json{{"workspacePath", elsewhere.path().string()}})["value"], nullptr);
    EXPECT_NE(one("git_push", Json::object())["error"].get<std::string>().find("missing field `workspacePath`"),
              std::string::npos);
}

TEST_F(GitActions, PullRequestCommandsThroughGh) {
    std::ofstream(fixtures / "open_prs.json")
        << R"([{"number":12,"headRefName":"feat","baseRefName":"","url":"u","headRepositoryOwner":null},)"
           R"({"title":"no number","headRefName":"x"},{"number":3,"title":"t","headRefName":"y","baseRefName":"main",)"
           R"("headRepositoryOwner":{"login":"octo"}}])";
    EXPECT_EQ(one("git_list_open_prs", ws())["value"],
              Json::parse(R"([{"number":12,"title":"","headRefName":"feat","baseRefName":null,"url":"u","headRepositoryOwner":null},)"
                          R"({"number":3,"title":"t","headRefName":"y","baseRefName":"main","url":null,"headRepositoryOwner":"octo"}])"));
    std::ofstream(fixtures / "branch_prs.json")
        << R"([{"id":"PR_1","number":7,"state":"OPEN","createdAt":"2024-01-01T00:00:00Z","statusCheckRollup":[)"
           R"({"__typename":"CheckRun","name":"build","status":"COMPLETED","conclusion":"FAILURE",)"
           R"("detailsUrl":"https://github.com/o/r/actions/runs/111/job/5"},)"
           R"({"__typename":"CheckRun","name":"lint","status":"COMPLETED","conclusion":"FAILURE",)"
           R"("detailsUrl":"https://github.com/o/r/actions/runs/111/job/6"}]}])";
    auto out = run({{"git_update_pr_metadata", ws({{"prNumber", 7}, {"title", "  "}, {"body", "b"}})},
                    {"git_update_pr_metadata", ws({{"prNumber", 7}, {"title", "-x title"}, {"body", "--body"}})},
                    {"git_merge_pr", ws({{"method", "Rebase"}})},
                    {"git_mark_pr_ready", ws({{"prNumber", 9}})},
                    {"git_rerun_failed_checks", ws()}});
    EXPECT_EQ(out[0]["value"], Json({{"ok", false}, {"message", "PR title cannot be empty"}}));
    EXPECT_EQ(out[1]["value"]["ok"], true) << out[1];
    EXPECT_EQ(out[4]["value"], Json({{"ok", true}, {"message", "Re-running failed jobs for 1 run."}}));
    auto log = calls();
    EXPECT_NE(log.find("pr\nedit\n7\n--title=-x title\n--body=--body\n"), std::string::npos) << log;
    EXPECT_NE(log.find("pr\nmerge\n7\n--squash\n"), std::string::npos) << log;
    EXPECT_NE(log.find("pr\nready\n9\n"), std::string::npos) << log;
    EXPECT_NE(log.find("run\nrerun\n111\n--failed\n"), std::string::npos) << log;
    std::ofstream(fixtures / "branch_prs.json") << "[]";
    EXPECT_EQ(one("git_merge_pr", ws({{"method", "merge"}}))["value"],
              Json({{"ok", false}, {"message", "No open PR found for the current branch."}}));
}

}  // namespace
}  // namespace klavora::git_commands
