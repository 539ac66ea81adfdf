#include "src/base/error/error.h"
#include "src/storage/db/workspaces.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/markers.h"
#include "src/workspaces/worktree/naming_sync.h"
#include "src/workspaces/worktree/prepare.h"
#include "src/workspaces/worktree/removal.h"
#include "src/workspaces/worktree/tests/worktree_test_support.h"

#include <nlohmann/json.hpp>

#include <thread>

namespace klavora::worktree {
namespace {

using db::test_support::error_of;
using test_support::git;
using test_support::make_repo;

struct Prepare : test_support::WorktreeTest {
    stdfs::path repo;
    Prepare() {
        repo = make_repo(t.tmp / "repo");
        add_project("p", repo, "local_git", "proj");
    }
    PrepareInputs inputs(const std::string& ws, bool reuse = false) {
        PrepareInputs in;
        in.project_path = repo;
        in.project_slug = "proj";
        in.workspace_id = ws;
        in.source = "local_git";
        try {
            auto w = t.db.workspaces().find_workspace(ws);
            in.stored_dir = w.directory_name;
            in.stored_branch = w.branch;
        } catch (const AppError&) {
            // Cases without a stored workspace prepare from the inputs alone.
        }
        in.reuse_existing_branch = reuse;
        in.account = account;
        return in;
    }
    stdfs::path parent() const { return t.tmp / "data" / "projects" / "proj"; }
};

TEST_F(Prepare, CreatesThenReadoptsAWorktree) {
    add_workspace("w1", "p", "tokyo", "tokyo");
    auto info = prepare(t.db, inputs("w1"));
    auto path = parent() / "tokyo";
    EXPECT_EQ(nlohmann::ordered_json(info).dump(),
              nlohmann::ordered_json({{"path", path.string()}, {"branch", "tokyo"}, {"isWorktree", true},
                                      {"created", true}, {"fileCount", 1}, {"baseRef", nullptr},
                                      {"copiedFileCount", 0}, {"requestedBaseMissed", nullptr}})
                  .dump());
    EXPECT_EQ(read_workspace_marker(path), "w1");
    EXPECT_EQ(platform::fs::read_file(path / ".context" / ".gitignore"), "*\n!.gitignore\n");
    EXPECT_EQ(git(path, {"status", "--porcelain"}), "");
    EXPECT_EQ(git(path, {"config", "--worktree", "--get", "push.autoSetupRemote"}), "true");

    git(path, {"checkout", "-q", "-b", "other"});
    auto again = prepare(t.db, inputs("w1", true));
    EXPECT_FALSE(again.created);
    EXPECT_TRUE(again.is_worktree);
    EXPECT_EQ(again.branch, "other");
    EXPECT_EQ(again.path, stdfs::canonical(path).string());
    EXPECT_FALSE(again.copied_file_count);
}

TEST_F(Prepare, BranchRulesOfNewAndReturningWorkspaces) {
    git(repo, {"branch", "tokyo"});
    add_workspace("w1", "p", "tokyo", "tokyo");
    auto fresh = prepare(t.db, inputs("w1", false));  // initializing: never shares an existing branch
    EXPECT_EQ(fresh.branch, "tokyo-v1");
    EXPECT_EQ(stdfs::path(fresh.path).filename(), "tokyo-v1");

    git(repo, {"branch", "osaka"});
    add_workspace("w2", "p", "osaka", "osaka");
    auto back = prepare(t.db, inputs("w2", true));  // a returning workspace gets its branch back
    EXPECT_EQ(back.branch, "osaka");
    EXPECT_EQ(stdfs::path(back.path).filename(), "osaka");
    EXPECT_FALSE(back.base_ref);

    // A branch checked out elsewhere is always taken.
    add_workspace("w3", "p", "kyoto", "main");
    EXPECT_EQ(prepare(t.db, inputs("w3", true)).branch, "main-v1");
}

TEST_F(Prepare, OccupiedStoredFolderGetsANumberedDuplicate) {
    add_workspace("w1", "p", "rome", "rome");
    stdfs::create_directories(parent() / "rome");
    platform::fs::atomic_write(parent() / "rome" / "mine.txt", "x");
    auto info = prepare(t.db, inputs("w1"));
    EXPECT_EQ(stdfs::path(info.path).filename(), "rome-v1");
    EXPECT_EQ(info.branch, "rome-v1");
    EXPECT_TRUE(stdfs::exists(parent() / "rome" / "mine.txt"));
}

TEST_F(Prepare, FolderProjectsAndUnusableLocalProjects) {
    auto plain = t.tmp / "plain";
    stdfs::create_directories(plain);
    add_project("f", plain, "folder");
    add_workspace("wf", "f");
    auto in = inputs("wf");
    in.project_path = plain;
    in.source = "folder";
    auto info = prepare(t.db, in);
    EXPECT_EQ(info.path, plain.string());
    EXPECT_FALSE(info.is_worktree || info.created || info.branch);

    auto sub = repo / "sub";
    stdfs::create_directories(sub);
    in.project_path = sub;
    in.source = "local_git";
    EXPECT_EQ(error_of([&] { prepare_with_policy(t.db, in, true, true, std::nullopt, std::nullopt); }),
              "local Git project is no longer a usable working tree with a commit");
}

TEST_F(Prepare, CreationFailureFallsBackExceptForLocalProjects) {
    add_workspace("w1", "p", "lima", "bad..branch");
    auto in = inputs("w1");
    auto err = error_of([&] { prepare(t.db, in); });
    EXPECT_TRUE(err.starts_with("couldn't create isolated worktree for local Git project: git worktree add")) << err;
    in.source = "github";
    auto info = prepare(t.db, in);
    EXPECT_EQ(info.path, repo.string());
    EXPECT_FALSE(info.is_worktree);
}

TEST_F(Prepare, ScratchFolderBecomesARepositoryAndInsideProjectModeIgnoresTheFolder) {
    auto scratch = t.tmp / "scratch";
    stdfs::create_directories(scratch);
    platform::fs::atomic_write(scratch / "a.txt", "a");
    add_project("s", scratch, "scratch", "scr");
    add_workspace("ws", "s", "quito", "quito");
    testsupport::EnvGuard env;
    env.unset("KLAVORA_DATA_DIR").unset("HOME");  // no user data folder: worktrees go inside the project
    auto in = inputs("ws");
    in.project_path = scratch;
    in.source = "scratch";
    auto info = prepare_with_policy(t.db, in, true, true, std::string("s"), std::nullopt);
    EXPECT_TRUE(info.created);
    EXPECT_EQ(info.path, (scratch / "quito").string());
    EXPECT_EQ(platform::fs::read_file(scratch / ".gitignore"), "/quito/\n/.context/\n");
    EXPECT_EQ(git(scratch, {"log", "--format=%s"}), "klavora: project init");
}

TEST_F(Prepare, InPlace) {
    add_workspace("w1", "p");
    auto in = inputs("w1");
    in.source = "scratch";
    auto root = t.tmp / "app" / "in-place";
    auto info = prepare_with_policy(t.db, in, false, false, std::string("p"), root);
    EXPECT_EQ(info.path, repo.string());
    EXPECT_FALSE(stdfs::exists(root / "workspaces" / "w1"));  // the project has a repository
    stdfs::remove_all(repo / ".git");
    prepare_with_policy(t.db, in, false, false, std::string("p"), root);
    EXPECT_TRUE(stdfs::exists(root / "workspaces" / "w1"));
    EXPECT_TRUE(stdfs::exists(root / "projects" / "p"));
    in.source = "local_git";
    EXPECT_EQ(error_of([&] { prepare_with_policy(t.db, in, false, false, std::string("p"), root); }),
              "This project uses Git, which isn't available on this system. Install git to work in it.");
}

TEST_F(Prepare, ConcurrentNewWorkspacesGetDifferentFolders) {
    add_workspace("a", "p");
    add_workspace("b", "p");
    WorktreeInfo ia, ib;
    std::thread ta([&] { ia = prepare(t.db, inputs("a")); });
    std::thread tb([&] { ib = prepare(t.db, inputs("b")); });
    ta.join();
    tb.join();
    EXPECT_TRUE(ia.created && ib.created);
    EXPECT_NE(ia.path, ib.path);
    EXPECT_NE(ia.branch, ib.branch);
}

TEST_F(Prepare, NamingSyncHealsRestampsAndFollows) {
    add_workspace("w1", "p");  // an older row: no folder name
    auto info = prepare(t.db, inputs("w1"));
    ASSERT_TRUE(info.created);
    auto folder = stdfs::path(info.path).filename().string();
    EXPECT_EQ(info.branch, "w1");
    sync_workspace_naming(t.db, "w1", info, account);
    auto w = t.db.workspaces().find_workspace("w1");
    EXPECT_EQ(w.directory_name, folder);
    EXPECT_EQ(w.placeholder_branch_name, "w1");
    EXPECT_TRUE(w.user_set_workspace_name);  // "w1" is not the automatic name of the folder

    add_workspace("w2", "p", "tokyo", "tokyo", "Tokyo");
    WorktreeInfo moved;
    moved.path = (parent() / "tokyo-v1").string();
    moved.branch = "tokyo-v1";
    moved.is_worktree = true;
    sync_workspace_naming(t.db, "w2", moved, account);
    w = t.db.workspaces().find_workspace("w2");
    EXPECT_EQ(w.directory_name, "tokyo-v1");
    EXPECT_EQ(w.branch, "tokyo-v1");
    EXPECT_EQ(w.placeholder_branch_name, "tokyo-v1");
    EXPECT_EQ(w.name, "Tokyo V1");

    moved.branch = "feature";
    sync_workspace_naming(t.db, "w2", moved, account);
    EXPECT_EQ(t.db.workspaces().find_workspace("w2").branch, "feature");
}

TEST_F(Prepare, ApplySuggestedBranch) {
    use_prefix("me/");
    add_workspace("w1", "p", "tokyo", "me/tokyo", "Tokyo");
    auto info = prepare(t.db, inputs("w1"));
    ASSERT_EQ(info.branch, "me/tokyo");
    std::vector<stdfs::path> folders = {t.tmp / "missing", repo};
    EXPECT_FALSE(apply_suggested_branch(t.db, "w1", "?! ", folders, account));       // empty slug
    EXPECT_FALSE(apply_suggested_branch(t.db, "w1", "me/tokyo", folders, account));  // equals placeholder
    git(repo, {"branch", "me/Add-dark-mode"});
    auto applied = apply_suggested_branch(t.db, "w1", " Add dark mode! ", folders, account);
    ASSERT_TRUE(applied);
    EXPECT_EQ(nlohmann::ordered_json(*applied).dump(), R"({"branch":"me/Add-dark-mode-v1","workspaceName":"Add dark mode v1"})");
    EXPECT_EQ(git(info.path, {"rev-parse", "--abbrev-ref", "HEAD"}), "me/Add-dark-mode-v1");
    EXPECT_EQ(t.db.workspaces().find_workspace("w1").branch, "me/Add-dark-mode-v1");
    EXPECT_FALSE(apply_suggested_branch(t.db, "w1", "again", folders, account));  // branch changed since suggestion
    EXPECT_EQ(error_of([&] { apply_suggested_branch(t.db, "w9", "x", folders, account); }), "No workspace has the id \"w9\"");
}

TEST_F(Prepare, SuggestionSlugsAndSettings) {
    use_prefix("octocat/");
    const std::pair<std::string, std::string> cases[] = {
        {"Add dark mode!", "Add-dark-mode"}, {"feature/Add SSO", "feature/Add-SSO"}, {"--über cool--", "ber-cool"},
        {"?! ,", ""}, {"octocat/fix", "fix"}, {"klavora/fix", "fix"}, {"a//b", "a/b"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(suggestion_slug(in, repo, std::nullopt, account), want) << in;
    EXPECT_TRUE(auto_rename_workspace_enabled(t.db));
    t.exec("INSERT OR REPLACE INTO settings (key, value) VALUES ('auto_rename_workspace_on_branch_name_set', 'false')");
    EXPECT_FALSE(auto_rename_workspace_enabled(t.db));
}

TEST_F(Prepare, BackfillStampsRowsByMarkerOrBranch) {
    add_workspace("w1", "p");
    add_workspace("w2", "p");
    git(repo, {"worktree", "add", "-q", (t.tmp / "lima").string(), "-b", "klavora/w1"});
    git(repo, {"worktree", "add", "-q", (t.tmp / "rome").string(), "-b", "unrelated"});
    write_workspace_marker(t.tmp / "rome", "w2");
    backfill_workspace_naming(t.db, {t.tmp / "missing", repo}, account);
    EXPECT_EQ(t.db.workspaces().find_workspace("w1").directory_name, "lima");
    EXPECT_EQ(t.db.workspaces().find_workspace("w1").placeholder_branch_name, "klavora/w1");
    EXPECT_EQ(read_workspace_marker(t.tmp / "lima"), "w1");
    EXPECT_EQ(t.db.workspaces().find_workspace("w2").directory_name, "rome");
    EXPECT_FALSE(t.db.workspaces().find_workspace("w2").placeholder_branch_name);
}

using Removal = Prepare;

TEST_F(Removal, RemoveForWorkspaceKeepsForeignBranchesAndArchivesContext) {
    add_workspace("w1", "p", "tokyo", "tokyo");
    auto info = prepare(t.db, inputs("w1"));
    platform::fs::atomic_write(stdfs::path(info.path) / ".context" / "notes.md", "notes");
    stdfs::create_directories(t.tmp / "data" / "archived-contexts" / "w1");
    auto other = make_repo(t.tmp / "other");
    remove_for_workspace(t.db, "w1", {t.tmp / "missing", other, repo}, account);
    EXPECT_FALSE(stdfs::exists(info.path));
    EXPECT_FALSE(branch_exists(repo, "tokyo"));
    bool archived = false;
    for (const auto& e : stdfs::directory_iterator(t.tmp / "data" / "archived-contexts"))
        archived = archived || (e.path().filename().string().starts_with("w1-") &&
                                platform::fs::read_file(e.path() / "notes.md") == "notes");
    EXPECT_TRUE(archived);

    add_workspace("w2", "p", "osaka", "osaka");
    auto second = prepare(t.db, inputs("w2"));
    git(second.path, {"checkout", "-q", "-b", "users-own"});
    t.db.workspaces().mark_user_set_branch_name("w2");
    remove_for_workspace(t.db, "w2", {repo}, account);
    EXPECT_FALSE(stdfs::exists(second.path));
    EXPECT_TRUE(branch_exists(repo, "users-own"));
    EXPECT_TRUE(branch_exists(repo, "main"));
    EXPECT_TRUE(stdfs::exists(repo / "README"));
}

TEST_F(Removal, PurgeArchivedWorkspace) {
    add_workspace("w1", "p", "tokyo", "tokyo");
    git(repo, {"branch", "tokyo"});
    git(repo, {"branch", "keep"});
    git(repo, {"update-ref", "refs/klavora-archive-heads/w1", "HEAD"});
    git(repo, {"update-ref", "refs/klavora-checkpoints/archive-w1", "HEAD"});
    auto media = t.tmp / "data" / "archived-media";
    for (auto name : {"w1", "w1.unrestored-123", "w10", "w1x.unrestored-1"}) stdfs::create_directories(media / name);
    purge_archived_for_workspace(t.db, "w1", repo, std::string("tokyo"));
    EXPECT_FALSE(branch_exists(repo, "tokyo"));
    EXPECT_TRUE(branch_exists(repo, "keep"));
    EXPECT_EQ(git(repo, {"for-each-ref", "refs/klavora-archive-heads", "refs/klavora-checkpoints"}), "");
    EXPECT_FALSE(stdfs::exists(media / "w1"));
    EXPECT_FALSE(stdfs::exists(media / "w1.unrestored-123"));
    EXPECT_TRUE(stdfs::exists(media / "w10"));
    EXPECT_TRUE(stdfs::exists(media / "w1x.unrestored-1"));
    purge_parked_files("../data");
    EXPECT_TRUE(stdfs::exists(media / "w10"));
}

TEST_F(Removal, RemoveAllForProjectTouchesOnlyItsOwnWorktrees) {
    add_workspace("w1", "p", "tokyo", "tokyo");
    auto ours = prepare(t.db, inputs("w1"));
    git(repo, {"worktree", "add", "-q", (parent() / "legacy").string(), "-b", "klavora/old"});
    git(repo, {"worktree", "add", "-q", (parent() / "users").string(), "-b", "users"});
    git(repo, {"worktree", "add", "-q", (t.tmp / "outside").string(), "-b", "outside"});
    write_workspace_marker(t.tmp / "outside", "w1");
    remove_all_for_project(repo, "proj");
    EXPECT_FALSE(stdfs::exists(ours.path));
    EXPECT_FALSE(stdfs::exists(parent() / "legacy"));
    EXPECT_TRUE(stdfs::exists(parent() / "users"));
    EXPECT_TRUE(stdfs::exists(t.tmp / "outside"));
    EXPECT_TRUE(stdfs::exists(repo / "README"));
    EXPECT_TRUE(stdfs::exists(t.tmp / "data" / "archived-contexts" / "w1"));
    EXPECT_TRUE(branch_exists(repo, "tokyo"));
}

TEST_F(Removal, LegacyMigrationAndOrphans) {
    auto legacy = t.tmp / "data" / "worktrees";
    git(repo, {"worktree", "add", "-q", (legacy / "lima").string(), "-b", "klavora/a"});
    git(repo, {"worktree", "add", "-q", (legacy / "rome").string(), "-b", "klavora/b"});
    stdfs::create_directories(parent() / "rome");
    stdfs::create_directories(legacy / "empty");
    migrate_legacy_worktrees({{repo, "proj"}});
    EXPECT_TRUE(stdfs::exists(parent() / "lima" / "README"));
    EXPECT_TRUE(stdfs::exists(legacy / "rome" / "README"));  // destination taken: stays
    EXPECT_FALSE(stdfs::exists(legacy / "empty"));
    EXPECT_TRUE(stdfs::exists(legacy));

    stdfs::remove_all(parent() / "lima");
    gc_orphans({repo, t.tmp / "missing"});
    EXPECT_EQ(git(repo, {"worktree", "list", "--porcelain"}).find("lima"), std::string::npos);
}

}  // namespace
}  // namespace klavora::worktree
