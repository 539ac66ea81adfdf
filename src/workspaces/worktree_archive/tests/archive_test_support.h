#pragma once
// A project repository with one prepared workspace worktree for the archive tests.

#include "src/workspaces/worktree/prepare.h"
#include "src/workspaces/worktree/tests/worktree_test_support.h"

#include "platform/fs/fs.h"

#include <string>

namespace klavora::worktree_archive::test_support {

// The archive tests build on the worktree tests' repository and database fixture.
using namespace klavora::worktree;
using namespace klavora::worktree::test_support;

inline bool ref_exists(const stdfs::path& repo, const std::string& ref) {
    auto out = platform::process::run(
        {.argv = {"git", "-C", repo.string(), "rev-parse", "--verify", "-q", ref}, .stdin_mode = platform::process::Stdio::Null});
    return out.status.success();
}

inline std::string read(const stdfs::path& p) { return platform::fs::read_file(p); }
inline void write(const stdfs::path& p, const std::string& text) {
    stdfs::create_directories(p.parent_path());
    platform::fs::atomic_write(p, text);
}

struct ArchiveTest : WorktreeTest {
    stdfs::path repo;
    ArchiveTest() {
        repo = make_repo(t.tmp / "repo");
        add_project("p", repo, "local_git", "proj");
    }
    stdfs::path data() const { return t.tmp / "data"; }
    stdfs::path parent() const { return data() / "projects" / "proj"; }

    // A workspace with its worktree on the branch named like its city.
    stdfs::path prepared(const std::string& ws, const std::string& city) {
        add_workspace(ws, "p", city, city);
        PrepareInputs in;
        in.project_path = repo;
        in.project_slug = "proj";
        in.workspace_id = ws;
        in.source = "local_git";
        in.stored_dir = city;
        in.stored_branch = city;
        in.reuse_existing_branch = false;
        in.account = account;
        return prepare(t.db, in).path;
    }

    // Leaves a merge of a new side branch in progress (no conflict) in the worktree.
    void start_merge(const stdfs::path& worktree) {
        git(repo, {"checkout", "-q", "-b", "side"});
        write(repo / "side.txt", "side\n");
        git(repo, {"add", "side.txt"});
        git(repo, {"commit", "-q", "-m", "side"});
        git(repo, {"checkout", "-q", "main"});
        git(worktree, {"merge", "--no-commit", "--no-ff", "side"});
    }

    // Commits a new file in the worktree; answers the new commit.
    std::string commit_work(const stdfs::path& worktree) {
        write(worktree / "work.txt", "work\n");
        git(worktree, {"add", "work.txt"});
        git(worktree, {"commit", "-q", "-m", "work"});
        return git(worktree, {"rev-parse", "HEAD"});
    }
};

}  // namespace klavora::worktree_archive::test_support
