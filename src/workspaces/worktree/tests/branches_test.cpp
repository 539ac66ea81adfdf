#include "src/workspaces/worktree/branches.h"
#include "src/storage/db/workspaces.h"
#include "src/workspaces/worktree/location.h"
#include "src/workspaces/worktree/markers.h"
#include "src/workspaces/worktree/tests/worktree_test_support.h"

namespace klavora::worktree {
namespace {

using test_support::git;
using test_support::make_repo;
using test_support::WorktreeTest;

TEST(BranchNames, SanitizePrefix) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"Octo Cat", "OctoCat/"},   {"team/", "team/"},         {"--a..b//.c", "a.b/c/"},
        {"feat-", "feat-"},         {"~^:?", std::nullopt},     {"  me  ", "me/"},
        {"release/..hotfix", "release/hotfix/"}, {"a/b/", "a/b/"}, {"/a", "a/"},
        {"x@{y", "xy/"},            {"@@{{z", "z/"},            {"a/...b", "a/b/"},
        {"Zoë\u00A0\t", "Zoë/"},    {"...", std::nullopt},      {"tab\x01\x7f", "tab/"},
    };
    for (const auto& [raw, want] : cases) EXPECT_EQ(sanitize_branch_prefix(raw), want) << raw;
}

TEST(BranchNames, FormDedupeStripAndPrettify) {
    EXPECT_EQ(prefixed_branch(std::string("me/"), "/tokyo"), "me/tokyo");
    EXPECT_EQ(prefixed_branch(std::nullopt, "tokyo"), "tokyo");
    const std::pair<std::string, std::string> dedupe[] = {
        {"a", "a-v1"},         {"a-v1", "a-v2"},           {"a-v", "a-v-v1"},        {"a-vx", "a-vx-v1"},
        {"tokyo-v09", "tokyo-v10"}, {"kyiv-valley", "kyiv-valley-v1"},
        {"a-v18446744073709551616", "a-v18446744073709551616-v1"},
    };
    for (const auto& [in, want] : dedupe) EXPECT_EQ(dedupe_name(in), want) << in;
    EXPECT_EQ(dedupe_branch_preserving_prefix("octocat/tokyo", std::string("octocat/")), "octocat/tokyo-v1");
    EXPECT_EQ(dedupe_branch_preserving_prefix("octocat/tokyo-v1", std::string("octocat/")), "octocat/tokyo-v2");
    EXPECT_EQ(dedupe_branch_preserving_prefix("feature/x", std::string("me/")), "feature/x-v1");
    EXPECT_EQ(dedupe_branch_preserving_prefix("klavora/x", std::string("me/")), "klavora/x-v1");
    EXPECT_EQ(strip_legacy_or_prefix("klavora/tokyo", std::string("me/")), "tokyo");
    EXPECT_EQ(strip_legacy_or_prefix("other/tokyo", std::string("me/")), "other/tokyo");
    EXPECT_EQ(strip_legacy_or_prefix("me/tokyo", std::string("me/")), "tokyo");
    EXPECT_EQ(prettify_branch_segment("fix-login_flow"), "Fix login flow");
    EXPECT_EQ(prettify_branch_segment(""), "");
    EXPECT_EQ(prettify_branch_segment("élan"), "Élan");
}

using Prefixes = WorktreeTest;

TEST_F(Prefixes, PrefixKinds) {
    auto dir = t.tmp / "p";
    EXPECT_FALSE(branch_prefix_for_project(dir, std::nullopt, account));  // github_username without an account
    github_login = "Octo Cat";
    EXPECT_EQ(branch_prefix_for_project(dir, std::nullopt, account), "OctoCat/");
    EXPECT_FALSE(branch_prefix_for_project(dir, std::nullopt, AccountLookup()));  // no lookup handed in
    set_user_git_config("branch_prefix_type = \"custom\"\n");
    EXPECT_FALSE(branch_prefix_for_project(dir, std::nullopt, account));
    set_user_git_config("branch_prefix_type = \"custom\"\nbranch_prefix = \"  me  \"\n");
    EXPECT_EQ(branch_prefix_for_project(dir, std::nullopt, account), "me/");
    set_user_git_config("branch_prefix_type = \"none\"\n");
    EXPECT_FALSE(branch_prefix_for_project(dir, std::nullopt, account));
}

// The configuration's own rule decides: the project's shared file wins over the user's file.
TEST_F(Prefixes, ProjectConfigurationWinsOverTheUsers) {
    auto dir = t.tmp / "p";
    use_prefix("me");
    stdfs::create_directories(config::project_config_dir(dir));
    platform::fs::atomic_write(config::shared_layer_path(dir), "[git]\nbranch_prefix = \"team\"\n");
    EXPECT_EQ(branch_prefix_for_project(dir, std::nullopt, account), "team/");
    EXPECT_EQ(branch_prefix_for_project(t.tmp / "other", std::nullopt, account), "me/");
}

TEST_F(Prefixes, WorkspacePrefixAndStripping) {
    use_prefix("me");
    add_project("git", t.tmp / "g");
    add_project("plain", t.tmp / "f", "folder");
    add_workspace("wg", "git");
    add_workspace("wf", "plain");
    EXPECT_EQ(branch_prefix_for_workspace_id(t.db, "wg", account), "me/");
    EXPECT_FALSE(branch_prefix_for_workspace_id(t.db, "wf", account));
    EXPECT_FALSE(branch_prefix_for_workspace_id(t.db, "missing", account));
    EXPECT_EQ(strip_branch_prefix_for_workspace(t.db, "wg", "me/tokyo", account), "tokyo");
    EXPECT_EQ(strip_branch_prefix_for_workspace(t.db, "missing", "me/tokyo", account), "me/tokyo");
    EXPECT_EQ(strip_branch_prefix_for_workspace(t.db, "missing", "klavora/tokyo", account), "tokyo");
    EXPECT_TRUE(is_workspace_placeholder_branch(t.tmp / "g", std::nullopt, "wg", "me/wg", account));
    EXPECT_TRUE(is_workspace_placeholder_branch(t.tmp / "g", std::nullopt, "wg", "klavora/wg", account));
    EXPECT_FALSE(is_workspace_placeholder_branch(t.tmp / "g", std::nullopt, "wg", "wg", account));
}

TEST_F(Prefixes, Ownership) {
    add_project("git", t.tmp / "g");
    add_workspace("w", "git", "tokyo", "tokyo");
    t.db.workspaces().set_workspace_branch("w", "feature");
    EXPECT_TRUE(workspace_owned_branch(t.db, "w", "tokyo"));    // placeholder
    EXPECT_TRUE(workspace_owned_branch(t.db, "w", "feature"));  // recorded, not chosen by the user
    EXPECT_TRUE(workspace_owned_branch(t.db, "w", "klavora/x"));
    EXPECT_FALSE(workspace_owned_branch(t.db, "w", "main"));
    t.db.workspaces().mark_user_set_branch_name("w");
    EXPECT_FALSE(workspace_owned_branch(t.db, "w", "feature"));
    EXPECT_TRUE(workspace_owned_branch(t.db, "missing", "klavora/x"));
    EXPECT_FALSE(branch_is_owned_for_workspace(t.db, "missing", "klavora/x"));

    auto repo = make_repo(t.tmp / "g");
    EXPECT_FALSE(branch_is_owned_for_worktree(t.db, repo, "main"));  // no marker
    write_workspace_marker(repo, "w");
    EXPECT_TRUE(branch_is_owned_for_worktree(t.db, repo, "main"));  // checked out there
    EXPECT_TRUE(branch_is_owned_for_worktree(t.db, repo, "tokyo"));
    EXPECT_FALSE(branch_is_owned_for_worktree(t.db, repo, "other"));
}

using Location = WorktreeTest;

TEST_F(Location, TrustStoredFolder) {
    auto repo = make_repo(t.tmp / "repo");
    auto parent = t.tmp / "parent";
    git(repo, {"worktree", "add", "-q", (parent / "tokyo").string(), "-b", "tokyo"});
    auto trusted = try_trust_stored_dir(parent, "tokyo", "w1");
    EXPECT_EQ(trusted, stdfs::canonical(parent / "tokyo"));
    EXPECT_EQ(read_workspace_marker(parent / "tokyo"), "w1");  // adopted
    EXPECT_FALSE(try_trust_stored_dir(parent, "tokyo", "w2"));
    EXPECT_FALSE(try_trust_stored_dir(t.tmp.path(), "repo", "w1"));  // a main repository's .git is a folder
    EXPECT_FALSE(try_trust_stored_dir(parent, "../parent/tokyo", "w1"));
    EXPECT_FALSE(try_trust_stored_dir(parent, "missing", "w1"));
}

TEST_F(Location, FindByMarkerOrBranch) {
    use_prefix("me/");
    auto repo = make_repo(t.tmp / "repo");
    add_project("p", repo);
    git(repo, {"worktree", "add", "-q", (t.tmp / "a").string(), "-b", "me/w1"});
    git(repo, {"worktree", "add", "-q", (t.tmp / "b").string(), "-b", "klavora/w1"});
    auto found = find_worktree(t.db, repo, "w1", account);
    EXPECT_EQ(found, t.tmp / "b");  // the later branch match wins
    EXPECT_EQ(read_workspace_marker(t.tmp / "b"), "w1");
    // The marker now wins at once.
    write_workspace_marker(t.tmp / "a", "w2");
    EXPECT_EQ(find_worktree(t.db, repo, "w2", account), t.tmp / "a");
    EXPECT_FALSE(find_worktree(t.db, repo, "w3", account));
    EXPECT_FALSE(find_worktree(t.db, t.tmp / "missing", "w1", account));
    EXPECT_EQ(current_branch_for_workspace(t.db, "w1", {t.tmp / "missing", repo}, account), "klavora/w1");
    EXPECT_EQ(mutation_path_for_workspace(t.db, "w1", repo, "local_git", account), t.tmp / "b");
    EXPECT_EQ(mutation_path_for_workspace(t.db, "w9", repo, "local_git", account), repo);
    EXPECT_EQ(mutation_path_for_workspace(t.db, "w1", repo, "folder", account), repo);
}

TEST_F(Location, LocateThroughAnOwnedStoredBranch) {
    auto repo = make_repo(t.tmp / "repo");
    add_project("p", repo, "local_git", "proj");
    add_workspace("w1", "p", "paris", "paris");
    git(repo, {"worktree", "add", "-q", (t.tmp / "elsewhere").string(), "-b", "paris"});
    EXPECT_EQ(locate_worktree(t.db, repo, "proj", "w1", std::string("gone"), std::string("paris"), account), t.tmp / "elsewhere");
    EXPECT_EQ(read_workspace_marker(t.tmp / "elsewhere"), "w1");
    EXPECT_FALSE(locate_worktree(t.db, repo, "proj", "w2", std::nullopt, std::string("main"), account));
}

TEST_F(Location, ParentProjectIdAndLocks) {
    EXPECT_EQ(worktree_parent_for(t.tmp / "repo", "slug"), t.tmp / "data" / "projects" / "slug");
    {
        testsupport::EnvGuard env;
        env.unset("KLAVORA_DATA_DIR").unset("HOME");
        EXPECT_EQ(worktree_parent_for(t.tmp / "repo", "slug"), t.tmp / "repo");
    }
    add_project("plain", t.tmp / "shared", "folder");
    add_project("gitp", t.tmp / "shared", "local_git");
    EXPECT_EQ(project_id_for_path(t.db, t.tmp / "shared"), "gitp");
    EXPECT_FALSE(project_id_for_path(t.db, t.tmp / "none"));
    stdfs::create_directories(t.tmp / "repo");
    EXPECT_EQ(repo_fetch_lock(t.tmp / "repo"), repo_fetch_lock(t.tmp / "repo" / ".." / "repo"));
    EXPECT_NE(repo_fetch_lock(t.tmp / "repo"), repo_create_lock(t.tmp / "repo"));
}

}  // namespace
}  // namespace klavora::worktree
