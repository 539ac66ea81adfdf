#pragma once
// A project root and a user configuration folder in a temporary folder, with helpers to write
// layer files and run git.

#include "src/workspaces/config/resolve.h"

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace klavora::config::test_support {

inline void write_file(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs git with the arguments in `dir`; fails the test when git fails.
inline void git(const std::filesystem::path& dir, const std::string& args) {
    std::string cmd = "git -C '" + dir.string() + "' -c user.name=t -c user.email=t@example.com " + args +
                      " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

struct ConfigFolders {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    std::filesystem::path user = tmp / "user-config";
    std::filesystem::path root = tmp / "project";

    ConfigFolders() {
        std::filesystem::create_directories(user);
        std::filesystem::create_directories(root);
        env.set("KLAVORA_CONFIG_DIR", user.string());
        env.set("HOME", (tmp / "home").string());
    }
    void user_layer(const std::string& text) const { write_file(user / "settings.toml", text); }
    void managed_layer(const std::string& text) const { write_file(user / "settings.managed.toml", text); }
    void shared_layer(const std::string& text) const { write_file(root / ".klavora" / "settings.toml", text); }
    void local_layer(const std::string& text) const { write_file(root / ".klavora" / "settings.local.toml", text); }
    ResolvedConfig resolve_root() const { return resolve(root, std::nullopt, Sources{}); }
    void init_repo() const {
        git(root, "init -q -b main");
    }
};

}  // namespace klavora::config::test_support
