#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/workspaces/worktree/context.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/location.h"
#include "src/workspaces/worktree/markers.h"
#include "src/workspaces/worktree/tests/worktree_test_support.h"

#include "src/base/error/error.h"

namespace klavora::worktree {
namespace {

using db::test_support::error_of;
using test_support::git;
using test_support::make_repo;
using test_support::WorktreeTest;

using Markers = WorktreeTest;

TEST_F(Markers, InPlaceMarkersAcceptOnlyPlainShortIds) {
    auto root = in_place_root();
    ASSERT_TRUE(root);
    EXPECT_EQ(*root, t.tmp / "app" / "in-place");
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", std::string("a\0b", 3), std::string(129, 'x')})
        EXPECT_FALSE(in_place_marker(*root, kWorkspacesKind, bad)) << bad;
    EXPECT_EQ(in_place_marker(*root, kWorkspacesKind, std::string(128, 'x')), *root / "workspaces" / std::string(128, 'x'));
    write_in_place_marker(*root, kProjectsKind, "p1");
    EXPECT_TRUE(in_place_marker_exists(root, kProjectsKind, "p1"));
    EXPECT_FALSE(in_place_marker_exists(root, kWorkspacesKind, "p1"));
    mark_project_in_place("../escape");
    EXPECT_FALSE(stdfs::exists(t.tmp / "app" / "escape"));
}

TEST_F(Markers, WorkspaceMarkerRoundTripAndBlankReadsAsAbsent) {
    auto dir = t.tmp / "wt";
    write_workspace_marker(dir, "ws-1");
    EXPECT_EQ(platform::fs::read_file(dir / ".context" / ".workspace-id"), "ws-1");
    EXPECT_EQ(read_workspace_marker(dir), "ws-1");
    platform::fs::atomic_write(dir / ".context" / ".workspace-id", "ws-1\n");
    EXPECT_EQ(read_workspace_marker(dir), "ws-1");
    platform::fs::atomic_write(dir / ".context" / ".workspace-id", " \n\t");
    EXPECT_FALSE(read_workspace_marker(dir));
    EXPECT_FALSE(read_workspace_marker(t.tmp / "nowhere"));
}

using GitQueries = WorktreeTest;

TEST_F(GitQueries, RunnerReportsFailuresAndQueriesDegrade) {
    auto repo = make_repo(t.tmp / "repo");
    EXPECT_EQ(git_in(repo, {"rev-parse", "--abbrev-ref", "HEAD"}), "main");
    auto err = error_of([&] { git_in(repo, {"rev-parse", "--verify", "nope"}); });
    EXPECT_TRUE(err.starts_with("git rev-parse --verify nope failed: fatal")) << err;
    EXPECT_TRUE(is_repo_root(repo));
    stdfs::create_directories(repo / "sub");
    EXPECT_FALSE(is_repo_root(repo / "sub"));
    EXPECT_TRUE(branch_exists(repo, "main"));
    EXPECT_FALSE(branch_exists(repo, "other"));
    EXPECT_EQ(count_tracked_files(repo), 1u);
    EXPECT_EQ(count_tracked_files(t.tmp.path()), 0u);
    git(repo, {"checkout", "-q", "--detach"});
    EXPECT_FALSE(current_branch_of(repo));
    git(repo, {"checkout", "-q", "main"});
    EXPECT_EQ(current_branch_of(repo), "main");
    EXPECT_EQ(git_nul_list(repo, {"ls-files", "-z"}), std::vector<std::string>{"README"});
}

TEST_F(GitQueries, RepoInfoAndInspection) {
    auto origin = make_repo(t.tmp / "origin");
    git(t.tmp.path(), {"clone", "-q", origin.string(), (t.tmp / "clone").string()});
    auto clone = t.tmp / "clone";
    auto info = read_repo_info(clone);
    EXPECT_EQ(info.remote_url, origin.string());
    EXPECT_EQ(info.default_branch, "main");
    // A symbolic origin HEAD whose short name does not start with "origin/" gives no default.
    git(clone, {"symbolic-ref", "refs/remotes/origin/HEAD", "refs/heads/main"});
    EXPECT_FALSE(read_repo_info(clone).default_branch);

    stdfs::create_directories(clone / "deep");
    auto g = inspect_folder_git(clone / "deep");
    EXPECT_EQ(g.repo_root, stdfs::canonical(clone).string());
    EXPECT_FALSE(g.is_repo_root);
    EXPECT_TRUE(g.has_head);
    EXPECT_EQ(g.current_branch, "main");
    EXPECT_EQ(g.remote_url, origin.string());
    EXPECT_TRUE(inspect_folder_git(clone).is_repo_root);

    git(t.tmp.path(), {"init", "-q", "--bare", (t.tmp / "bare.git").string()});
    auto bare = inspect_folder_git(t.tmp / "bare.git");
    EXPECT_TRUE(bare.is_bare);
    EXPECT_FALSE(bare.repo_root);
    stdfs::create_directories(t.tmp / "plain");
    auto plain = inspect_folder_git(t.tmp / "plain");
    EXPECT_FALSE(plain.is_bare || plain.repo_root || plain.has_head);
}

TEST_F(GitQueries, EnsureRepoMakesOneEmptyCommitOnce) {
    auto dir = t.tmp / "plain";
    stdfs::create_directories(dir);
    ensure_repo(dir);
    EXPECT_EQ(git(dir, {"log", "--format=%an <%ae>|%s"}), std::string("Klavora <") + kInitAuthorEmail + ">|klavora: project init");
    auto head = git(dir, {"rev-parse", "HEAD"});
    platform::fs::atomic_write(dir / "new.txt", "x");
    ensure_repo(dir);
    EXPECT_EQ(git(dir, {"rev-parse", "HEAD"}), head);
    EXPECT_EQ(git(dir, {"status", "--porcelain"}), "?? new.txt");
}

TEST_F(GitQueries, GitAvailabilityFollowsPath) {
    EXPECT_TRUE(apple_developer_tools_have_git());
    auto bin = t.tmp / "bin";
    stdfs::create_directories(bin);
    platform::fs::atomic_write(bin / "git", "#!/bin/sh\n", 0644);
    EXPECT_FALSE(developer_tools_have_git(bin));  // not executable
    stdfs::permissions(bin / "git", stdfs::perms::owner_all);
    EXPECT_TRUE(developer_tools_have_git(bin));
    test_support::NoGitPath no_git(t.tmp / "empty");
    EXPECT_FALSE(apple_developer_tools_have_git());
}

TEST_F(GitQueries, RefusalWithoutGitFollowsProjectScopes) {
    auto code = add_project("code", t.tmp / "code");
    auto klav = add_project("klav", t.tmp / "klav", "scratch");
    t.db.projects().set_project_mode_scope("klav", "klavora");
    auto nested = add_project("nested", t.tmp / "code" / "inner");
    t.db.projects().set_project_mode_scope("nested", "klavora");
    add_workspace("wk", "code");
    t.db.workspaces().set_workspace_mode_scope("wk", std::string("klavora"));
    auto code_wt = t.tmp / "data" / "projects" / "code" / "paris";
    write_workspace_marker(code_wt, "wk");
    auto code_other = t.tmp / "data" / "projects" / "code" / "rome";
    write_workspace_marker(code_other, "missing");

    EXPECT_FALSE(git_unavailable_for_path(t.db, t.tmp / "klav"));  // git is installed
    test_support::NoGitPath no_git(t.tmp / "empty");
    EXPECT_TRUE(git_unavailable_for_path(t.db, t.tmp / "klav" / "x"));
    EXPECT_TRUE(git_unavailable_for_path(t.db, t.tmp / "data" / "projects" / "klav" / "tokyo"));
    EXPECT_FALSE(git_unavailable_for_path(t.db, t.tmp / "code"));
    EXPECT_TRUE(git_unavailable_for_path(t.db, code_wt));
    EXPECT_FALSE(git_unavailable_for_path(t.db, code_other));
    EXPECT_TRUE(git_unavailable_for_path(t.db, t.tmp / "code" / "inner" / "f"));  // the longer project path wins
    EXPECT_FALSE(git_unavailable_for_path(t.db, t.tmp / "elsewhere"));
    // A code project marked in place works without git too.
    mark_project_in_place("code");
    EXPECT_TRUE(git_unavailable_for_path(t.db, t.tmp / "code"));
}

TEST_F(GitQueries, WorkspaceGitPolicy) {
    struct Case {
        const char* name;
        bool git_installed, klavora, ws_marker, project_marker, dot_git, turns;
        bool want_git, want_isolated;
    };
    const Case cases[] = {
        {"code project", true, false, false, false, true, false, true, true},
        {"workspace marker with git", true, false, true, false, true, false, true, false},
        {"klavora scratch without repo, no turns", true, true, false, false, false, false, true, true},
        {"klavora scratch without repo, turns", true, true, false, false, false, true, true, false},
        {"klavora scratch with repo, turns", true, true, false, false, true, true, true, true},
        {"no git, klavora", false, true, false, false, true, false, false, false},
        {"no git, code", false, false, false, false, true, false, true, true},
        {"no git, project marker of klavora project without repo", false, true, false, true, false, false, false, false},
        {"no git, code project with workspace marker", false, false, true, false, true, false, false, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto id = "p" + std::to_string(++n);
        auto dir = t.tmp / id;
        stdfs::create_directories(dir);
        if (c.dot_git) stdfs::create_directories(dir / ".git");
        add_project(id, dir, "scratch");
        if (c.klavora) t.db.projects().set_project_mode_scope(id, "klavora");
        auto ws = "w" + id;
        add_workspace(ws, id);
        if (c.ws_marker) write_in_place_marker(*in_place_root(), kWorkspacesKind, ws);
        if (c.project_marker) mark_project_in_place(id);
        if (c.turns)
            t.exec("INSERT INTO chats (id, workspace_id, title, provider_session_id) VALUES ('c" + id + "', '" + ws +
                   "', 't', 'sess')");
        std::optional<test_support::NoGitPath> no_git;
        if (!c.git_installed) no_git.emplace(t.tmp / "empty");
        auto policy = workspace_git_policy(t.db, ws);
        EXPECT_EQ(policy.git_enabled, c.want_git);
        EXPECT_EQ(policy.isolated, c.want_isolated);
        EXPECT_EQ(policy.project_id, id);
    }
    auto missing = workspace_git_policy(t.db, "nope");
    EXPECT_TRUE(missing.git_enabled && missing.isolated && !missing.project_id);
}

using ContextFolder = WorktreeTest;

TEST_F(ContextFolder, AppendLineOnce) {
    auto f = t.tmp / "ignore";
    append_line_once(f, "/.context/");
    EXPECT_EQ(platform::fs::read_file(f), "/.context/\n");
    platform::fs::atomic_write(f, "a\r\n  /x/  \nb");
    append_line_once(f, "/x/");
    EXPECT_EQ(platform::fs::read_file(f), "a\r\n  /x/  \nb");
    append_line_once(f, "/y/");
    EXPECT_EQ(platform::fs::read_file(f), "a\r\n  /x/  \nb\n/y/\n");
    platform::fs::atomic_write(f, "\xff\xfe binary");
    append_line_once(f, "/z/");
    EXPECT_EQ(platform::fs::read_file(f), "\xff\xfe binary");
}

TEST_F(ContextFolder, SeedingAndExcludeLines) {
    auto repo = make_repo(t.tmp / "repo");
    seed_context_dir(repo);
    EXPECT_EQ(platform::fs::read_file(repo / ".context" / ".gitignore"), "*\n!.gitignore\n");
    EXPECT_TRUE(stdfs::exists(repo / ".context" / "notes.md"));
    auto exclude = platform::fs::read_file(repo / ".git" / "info" / "exclude");
    EXPECT_TRUE(exclude.ends_with("/.context/\n")) << exclude;
    // An existing folder keeps its content.
    stdfs::remove(repo / ".context" / "notes.md");
    seed_context_dir(repo);
    EXPECT_FALSE(stdfs::exists(repo / ".context" / "notes.md"));
    EXPECT_EQ(platform::fs::read_file(repo / ".git" / "info" / "exclude"), exclude);

    stdfs::create_directories(repo / "media" / "clips");
    ensure_workspace_child_exclude_line(repo / "media" / "clips");
    EXPECT_TRUE(platform::fs::read_file(repo / ".git" / "info" / "exclude").ends_with("/media/clips/.context/\n"));
    // A linked worktree writes to the main repository's exclude file.
    git(repo, {"worktree", "add", "-q", (t.tmp / "wt").string(), "-b", "side"});
    ensure_git_exclude_line(t.tmp / "wt", "/linked/");
    EXPECT_TRUE(platform::fs::read_file(repo / ".git" / "info" / "exclude").ends_with("/linked/\n"));
    EXPECT_EQ(git(t.tmp / "wt", {"status", "--porcelain"}), "");
}

TEST_F(ContextFolder, BackfillWithoutGitTouchesOnlyProjectsInsideTheProjectsRoot) {
    auto inside = t.tmp / "data" / "projects" / "mine";
    auto outside = t.tmp / "outside";
    stdfs::create_directories(inside);
    stdfs::create_directories(outside);
    test_support::NoGitPath no_git(t.tmp / "empty");
    backfill_context_gitignores({inside, outside, t.tmp / "missing"});
    EXPECT_EQ(platform::fs::read_file(inside / ".gitignore"), "/.context/\n");
    EXPECT_FALSE(stdfs::exists(outside / ".gitignore"));
}

TEST_F(ContextFolder, BackfillWithGitAddsExcludeLinesOfLinkedWorktrees) {
    auto repo = make_repo(t.tmp / "repo");
    git(repo, {"worktree", "add", "-q", (t.tmp / "wt").string(), "-b", "side"});
    backfill_context_gitignores({repo});
    EXPECT_TRUE(platform::fs::read_file(repo / ".git" / "info" / "exclude").ends_with("/.context/\n"));
    EXPECT_FALSE(stdfs::exists(repo / ".gitignore"));
}

}  // namespace
}  // namespace klavora::worktree
