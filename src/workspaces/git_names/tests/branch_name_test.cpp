#include "src/workspaces/git_names/branch_name.h"

#include "src/base/error/error.h"

#include "platform/process/process.h"

#include <gtest/gtest.h>

namespace klavora::git_names {
namespace {

// git's own verdict, run outside any repository.
bool git_accepts(const std::string& name) {
    platform::process::SpawnOptions options;
    options.argv = {"git", "check-ref-format", "--branch", name};
    options.cwd = "/";
    options.stdin_mode = platform::process::Stdio::Null;
    return platform::process::run(options).status.success();
}

TEST(BranchName, AgreesWithGit) {
    const std::vector<std::string> names = {
        "main", "feature/login", "release-1.2", "tokyo-v2", "a/b/c", "emoji-\xF0\x9F\x98\x80", "x.y",
        "--upload-pack=touch X;git-upload-pack", "-b", "HEAD", "a..b", "a b", "a~1", "a^", "a:b", "a?", "a*",
        "a[b", "a\\b", "a@{1}", "/a", "a/", "a//b", ".hidden", "a/.b", "a.lock", "a/b.lock/c", "a.", "\tx",
        "x\n", "a\x7f",
    };
    for (const auto& name : names) EXPECT_EQ(is_valid_branch_name(name), git_accepts(name)) << name;
    EXPECT_FALSE(is_valid_branch_name(""));
    EXPECT_FALSE(is_valid_branch_name("@"));  // git reads it as HEAD's branch, never as a name to store
}

TEST(BranchName, CheckedNameIsKeptOrRefused) {
    EXPECT_EQ(checked_branch_name("main", "baseBranch"), "main");
    try {
        checked_branch_name("--upload-pack=x", "baseBranch");
        FAIL() << "accepted an option";
    } catch (const AppError& e) {
        EXPECT_NE(std::string(e.what()).find("baseBranch: not a valid branch name"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace klavora::git_names
