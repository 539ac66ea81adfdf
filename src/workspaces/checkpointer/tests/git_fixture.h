#pragma once
// Real git repositories and scripted stand-ins for git, for the checkpoint tests.

#include "platform/process/process.h"
#include "testsupport/env_guard.h"
#include "testsupport/git_repo.h"
#include "testsupport/log_capture.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace klavora::checkpointer::test_support {

inline void write_file(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

using ::testsupport::git;

inline std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// A fresh repository with one commit of "tracked.txt".
inline void make_repo(const std::filesystem::path& dir, bool with_commit = true) {
    ::testsupport::init_repo(dir, with_commit ? "tracked.txt" : "", "one\n");
}

// An executable script named `git` in `dir`.
inline void fake_git(const std::filesystem::path& dir, const std::string& body) {
    std::filesystem::create_directories(dir);
    const auto path = dir / "git";
    write_file(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0755);
}

// A temporary folder as HOME with a fresh repository "repo" holding one commit.
class RepoTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.set("HOME", tmp.path().string()).set("GIT_CONFIG_NOSYSTEM", "1");
        repo = tmp / "repo";
        make_repo(repo);
    }
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    std::filesystem::path repo;
};

using ::testsupport::LogCapture;

}  // namespace klavora::checkpointer::test_support
