#include "src/base/error/error.h"
#include "src/workspaces/worktree/git.h"
#include "src/workspaces/worktree/naming.h"
#include "src/workspaces/worktree/start_point.h"
#include "src/workspaces/worktree/tests/worktree_test_support.h"

#include <nlohmann/json.hpp>

namespace klavora::worktree {
namespace {

using test_support::git;
using test_support::make_repo;
using test_support::WorktreeTest;

using Naming = WorktreeTest;

std::set<std::string> all_slugs_of(cities::Tier tier) {
    std::set<std::string> out;
    for (const auto& e : cities::catalog())
        if (e.tier == tier) out.emplace(e.slug);
    return out;
}

TEST_F(Naming, DrawAvoidsCitiesInUse) {
    EXPECT_EQ(folder_base("tokyo-v12"), "tokyo");
    EXPECT_EQ(folder_base("tokyo-v"), "tokyo");
    EXPECT_EQ(folder_base("kyiv-valley"), "kyiv-valley");
    // Everything but one city in use: every draw gives that city, with its own tier.
    std::set<std::string> in_use;
    for (const auto& e : cities::catalog())
        if (e.slug != "troy") in_use.insert(std::string(e.slug) + "-v3");
    for (int i = 0; i < 20; ++i) {
        auto d = pick_random_city(in_use);
        EXPECT_EQ(d.slug, "troy");
        EXPECT_EQ(d.tier, cities::Tier::Mythic);
    }
    in_use.insert("troy");
    EXPECT_FALSE(pick_random_city(in_use).slug.empty());  // all in use: any city
}

TEST_F(Naming, TakenFoldersAndBranchesAreNumbered) {
    use_prefix("me/");
    auto repo = make_repo(t.tmp / "repo");
    // Leave a single common city free so the outcome is known whatever tier is rolled.
    std::set<std::string> in_use;
    for (const auto& e : cities::catalog())
        if (e.slug != "paris") in_use.emplace(e.slug);
    auto n = pick_workspace_naming(repo, std::nullopt, "proj", in_use, {}, account);
    EXPECT_EQ(n.directory_name, "paris");
    EXPECT_EQ(n.branch, "me/paris");
    n = pick_workspace_naming(repo, std::nullopt, "proj", in_use, {"paris", "paris-v1"}, account);
    EXPECT_EQ(n.directory_name, "paris-v2");
    stdfs::create_directories(t.tmp / "data" / "projects" / "proj" / "paris");
    git(repo, {"branch", "me/paris-v1"});
    n = pick_workspace_naming(repo, std::nullopt, "proj", in_use, {}, account);
    EXPECT_EQ(n.directory_name, "paris-v2");
    EXPECT_EQ(n.branch, "me/paris-v2");
}

TEST_F(Naming, SeededNamesAreStable) {
    add_project("p", t.tmp / "p");
    EXPECT_EQ(pick_city_name(t.db, t.tmp / "parent", ""), "sydney");
    EXPECT_EQ(pick_city_name(t.db, t.tmp / "parent", "abc"), "rio");
    add_workspace("w", "p", "rio");
    stdfs::create_directories(t.tmp / "parent" / "rio-v1");
    EXPECT_EQ(pick_city_name(t.db, t.tmp / "parent", "abc"), "rio-v2");
}

TEST_F(Naming, Rarity) {
    add_project("p", t.tmp / "p");
    EXPECT_FALSE(city_rarity_for(t.db, "tokyo"));
    EXPECT_FALSE(city_rarity_for(t.db, "tokyo-old"));
    add_workspace("w1", "p", "troy");
    add_workspace("w2", "p", "troy-v1");
    auto r = city_rarity_for(t.db, "troy-v1");
    ASSERT_TRUE(r);
    EXPECT_EQ(nlohmann::ordered_json(*r).dump(),
              R"({"tier":"mythic","tierLabel":"Mythic","cityDisplayName":"Troy V1","visitedCount":1,"totalCount":23,)"
              R"("visitCount":2,"isRevisit":true})");
    EXPECT_EQ(all_slugs_of(cities::Tier::Mythic).size(), 23u);
}

TEST_F(Naming, IgnoreLineAndFreeEntryNames) {
    ignore_city_dir(t.tmp.path(), "tokyo");
    ignore_city_dir(t.tmp.path(), "tokyo");
    EXPECT_EQ(platform::fs::read_file(t.tmp / ".gitignore"), "/tokyo/\n");
    auto dir = t.tmp / "free";
    stdfs::create_directories(dir);
    EXPECT_EQ(free_entry_name(dir, "notes"), "notes");
    stdfs::create_directory_symlink(dir / "missing", dir / "notes");  // dangling links count as existing
    EXPECT_EQ(free_entry_name(dir, "notes"), "notes-2");
    for (int i = 2; i <= 100; ++i) stdfs::create_directories(dir / ("notes-" + std::to_string(i)));
    EXPECT_FALSE(free_entry_name(dir, "notes"));
}

using StartPoints = WorktreeTest;

struct Remote {
    stdfs::path origin, clone;
};

Remote cloned(const testsupport::TempDir& tmp) {
    auto origin = make_repo(tmp / "origin");
    git(origin, {"branch", "dev"});
    git(tmp.path(), {"clone", "-q", origin.string(), (tmp / "clone").string()});
    return {origin, tmp / "clone"};
}

TEST_F(StartPoints, WithoutRemoteDefaultTheStartIsHead) {
    auto repo = make_repo(t.tmp / "repo");
    auto sp = resolve_start_point(repo, std::string("dev"), 5);
    EXPECT_EQ(sp.start, "HEAD");
    EXPECT_FALSE(sp.missed_base);
}

TEST_F(StartPoints, BaseBranchPullRequestAndFallbacks) {
    auto r = cloned(t.tmp);
    EXPECT_EQ(resolve_start_point(r.clone, std::string("dev"), std::nullopt).start, "origin/dev");
    auto missing = resolve_start_point(r.clone, std::string(" nope "), std::nullopt);
    EXPECT_EQ(missing.start, "origin/main");
    EXPECT_EQ(missing.missed_base, "branch 'nope'");
    auto pr = resolve_start_point(r.clone, std::string("dev"), 7);
    EXPECT_EQ(pr.start, "origin/dev");
    EXPECT_EQ(pr.missed_base, "PR #7");
    // A pull request head the remote has.
    auto head = git(r.origin, {"rev-parse", "HEAD"});
    git(r.origin, {"update-ref", "refs/pull/3/head", head});
    auto fetched = resolve_start_point(r.clone, std::nullopt, 3);
    EXPECT_EQ(fetched.start, head);
    EXPECT_FALSE(fetched.missed_base);
    auto blank = resolve_start_point(r.clone, std::string("  "), 0);
    EXPECT_EQ(blank.start, "origin/main");
    EXPECT_FALSE(blank.missed_base);
}

TEST_F(StartPoints, FetchCacheSkipsRepeatsAndFailuresAreNotCached) {
    auto r = cloned(t.tmp);
    fetch_remote(r.clone, "dev");
    // A new commit on the remote is not fetched again within the window.
    platform::fs::atomic_write(r.origin / "b", "b");
    git(r.origin, {"add", "b"});
    git(r.origin, {"commit", "-q", "-m", "b"});
    git(r.origin, {"branch", "-f", "dev"});
    fetch_remote(r.clone, "dev");
    EXPECT_NE(git(r.clone, {"rev-parse", "origin/dev"}), git(r.origin, {"rev-parse", "dev"}));
    try {
        fetch_remote(r.clone, "absent");
        FAIL() << "fetch of a missing branch succeeded";
    } catch (const AppError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("git fetch origin absent failed: ")) << e.what();
    }
    EXPECT_THROW(fetch_remote(r.clone, "absent"), AppError);
}

TEST_F(StartPoints, LearnRemoteDefault) {
    auto origin = make_repo(t.tmp / "origin");
    auto repo = make_repo(t.tmp / "scratch");
    git(repo, {"remote", "add", "origin", origin.string()});
    EXPECT_FALSE(read_repo_info(repo).default_branch);
    auto info = scratch_remote_info(repo);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->default_branch, "main");
    EXPECT_EQ(info->remote_url, origin.string());
    EXPECT_EQ(git(repo, {"symbolic-ref", "refs/remotes/origin/HEAD"}), "refs/remotes/origin/main");
    EXPECT_FALSE(scratch_remote_info(t.tmp / "missing"));
}

}  // namespace
}  // namespace klavora::worktree
