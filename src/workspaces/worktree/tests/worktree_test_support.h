#pragma once
// Real git repositories and a chat.db in a temporary folder for the worktree tests.

#include "src/storage/db/projects.h"
#include "src/storage/db/tests/db_test_support.h"
#include "src/storage/db/workspaces.h"
#include "src/workspaces/config/resolve.h"
#include "src/workspaces/worktree/branches.h"

#include "platform/fs/fs.h"
#include "platform/process/process.h"
#include "testsupport/git_repo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace klavora::worktree::test_support {

namespace stdfs = std::filesystem;

// git's output without its last line end.
inline std::string git(const stdfs::path& dir, const std::vector<std::string>& args) {
    auto out = testsupport::git(dir, args);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// A repository with one commit on "main".
inline stdfs::path make_repo(const stdfs::path& dir) { return testsupport::init_repo(dir, "README", "hi\n"); }

struct WorktreeTest : ::testing::Test {
    db::test_support::TestDb t;
    std::optional<std::string> github_login;  // what the account lookup answers
    AccountLookup account = [this] { return github_login; };

    WorktreeTest() {
        t.env.set("GIT_CONFIG_NOSYSTEM", "1");
        t.env.set("KLAVORA_CONFIG_DIR", (t.tmp / "config").string());
    }

    // The user's configuration file: `git_table` is the body of its [git] table.
    void set_user_git_config(const std::string& git_table) {
        stdfs::create_directories(t.tmp / "config");
        platform::fs::atomic_write(t.tmp / "config" / "settings.toml", "[git]\n" + git_table);
    }
    void use_prefix(const std::string& prefix) {
        set_user_git_config("branch_prefix_type = \"custom\"\nbranch_prefix = \"" + prefix + "\"\n");
    }

    db::Project add_project(const std::string& id, const stdfs::path& path, const std::string& source = "local_git",
                            const std::string& slug = "") {
        db::NewProject p{id, id, slug.empty() ? id : slug, path.string(), source, {}, {}, {}, {}, {}};
        t.db.projects().create_project_with_automatic_title(p, false);
        return t.db.projects().find_project(id);
    }

    void add_workspace(const std::string& id, const std::string& project_id, std::optional<std::string> dir = {},
                       std::optional<std::string> branch = {}, std::string name = "") {
        db::CreateWorkspace w;
        w.id = id;
        w.name = name.empty() ? id : name;
        w.project_id = project_id;
        w.mode = "code";
        w.directory_name = std::move(dir);
        w.branch = std::move(branch);
        t.db.workspaces().create_workspace(w);
    }
};

// PATH without git, for the cases where no git is installed.
struct NoGitPath {
    testsupport::EnvGuard env;
    explicit NoGitPath(const stdfs::path& empty_dir) {
        stdfs::create_directories(empty_dir);
        env.set("PATH", empty_dir.string());
    }
};

}  // namespace klavora::worktree::test_support
