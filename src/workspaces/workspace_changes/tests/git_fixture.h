#pragma once
// A real git repository in a temporary folder, with git's configuration kept away from the
// user's own.

#include "platform/process/process.h"
#include "testsupport/env_guard.h"
#include "testsupport/git_repo.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace klavora::workspace_changes::test_support {

struct GitRepo {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    std::filesystem::path root;

    explicit GitRepo(const std::string& name = "repo") : root(tmp / name) {
        std::filesystem::create_directories(tmp / "home");
        env.set("HOME", (tmp / "home").string())
            .set("XDG_CONFIG_HOME", (tmp / "home" / ".config").string())
            .set("GIT_CONFIG_NOSYSTEM", "1")
            .set("GIT_AUTHOR_NAME", "Test")
            .set("GIT_AUTHOR_EMAIL", "test@example.com")
            .set("GIT_COMMITTER_NAME", "Test")
            .set("GIT_COMMITTER_EMAIL", "test@example.com")
            .unset("GIT_DIR")
            .unset("GIT_WORK_TREE")
            .unset("GIT_INDEX_FILE");
        std::filesystem::create_directories(root);
        git({"init", "-q", "-b", "main"});
    }

    // Runs git in the repository; the test fails when git does.
    std::string git(const std::vector<std::string>& args) const { return git_in(root, args); }
    static std::string git_in(const std::filesystem::path& dir, const std::vector<std::string>& args) {
        return testsupport::git(dir, args);
    }

    void write(const std::string& rel, const std::string& bytes) const {
        auto path = root / rel;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::string read(const std::string& rel) const {
        std::ifstream in(root / rel, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    void commit_all(const std::string& message = "c") const {
        git({"add", "-A"});
        git({"commit", "-q", "-m", message});
    }
    // Leaves `file` unmerged: main and a branch "other" change it differently, then main merges other.
    void conflicting_merge(const std::string& file) const {
        write(file, "base\n");
        commit_all();
        git({"checkout", "-q", "-b", "other"});
        write(file, "theirs\n");
        commit_all();
        git({"checkout", "-q", "main"});
        write(file, "ours\n");
        commit_all();
        platform::process::SpawnOptions merge;
        merge.argv = {"git", "-C", root.string(), "merge", "other"};
        EXPECT_FALSE(platform::process::run(merge).status.success());
    }
    std::string rev(const std::string& name) const {
        auto out = git({"rev-parse", name});
        return out.substr(0, out.find('\n'));
    }
};

// Numbered lines "line 1\n" ... for text files of a given size.
inline std::string numbered_lines(int from, int count) {
    std::string out;
    for (int i = from; i < from + count; ++i) out += "line " + std::to_string(i) + "\n";
    return out;
}

}  // namespace klavora::workspace_changes::test_support
