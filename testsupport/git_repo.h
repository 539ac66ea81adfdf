#pragma once
// Real git repositories for tests: git run with a fixed identity and without the user's or the
// system's configuration, and a fresh repository on "main".

#include "platform/process/process.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {

// The real git (never one a test put on PATH), -C <dir> <args>: its output; throws std::runtime_error with git's error text when it fails.
inline std::string git(const std::filesystem::path& dir, const std::vector<std::string>& args) {
    platform::process::SpawnOptions options;
    options.argv = {"/usr/bin/git", "-C", dir.string(), "-c", "user.name=Test", "-c", "user.email=test@example.invalid",
                    "-c", "commit.gpgsign=false", "-c", "init.defaultBranch=main"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.env_set = {{"GIT_CONFIG_NOSYSTEM", "1"}, {"GIT_CONFIG_GLOBAL", "/dev/null"}};
    options.env_unset = {"GIT_DIR", "GIT_WORK_TREE", "GIT_INDEX_FILE"};
    options.stdin_mode = platform::process::Stdio::Null;
    auto out = platform::process::run(options);
    if (!out.status.success()) throw std::runtime_error("git " + (args.empty() ? "" : args.front()) + " failed: " + out.err);
    return out.out;
}

// A new repository in `dir` (created when missing) on "main"; with `first_file`, one commit of it.
inline std::filesystem::path init_repo(const std::filesystem::path& dir, const std::string& first_file = "",
                                       const std::string& content = "one\n") {
    std::filesystem::create_directories(dir);
    git(dir, {"init", "-q"});
    if (first_file.empty()) return dir;
    std::ofstream(dir / first_file, std::ios::binary) << content;
    git(dir, {"add", "--", first_file});
    git(dir, {"commit", "-q", "-m", "first"});
    return dir;
}

}  // namespace testsupport
