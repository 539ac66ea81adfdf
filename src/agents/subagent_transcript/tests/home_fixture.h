#pragma once
// A private HOME with application folders for sub-agent transcript tests; restores everything.

#include "src/base/error/error.h"
#include "src/agents/subagent_transcript/location.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <fstream>
#include <functional>
#include <string>

namespace klavora::subagent_transcript::test_support {

class Home {
public:
    Home() {
        env_.set("HOME", (dir_ / "home").string())
            .set("KLAVORA_APP_DATA", (dir_ / "appdata").string())
            .set("KLAVORA_DATA_DIR", (dir_ / "userdata").string())
            .unset("CLAUDE_CONFIG_DIR")
            .unset("CODEX_HOME");
        std::filesystem::create_directories(dir_ / "home");
    }

    std::filesystem::path path(const std::string& rel = "") const { return rel.empty() ? dir_.path() : dir_ / rel; }
    std::filesystem::path home() const { return dir_ / "home"; }
    std::filesystem::path claude_projects() const { return home() / ".claude" / "projects"; }
    std::filesystem::path codex_sessions() const { return home() / ".codex" / "sessions"; }
    testsupport::EnvGuard& env() { return env_; }

    static void write(const std::filesystem::path& file, const std::string& text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

private:
    testsupport::TempDir dir_;
    testsupport::EnvGuard env_;
};

// The text of the AppError that `f` throws.
inline std::string error_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const AppError& e) {
        return e.text();
    }
    return "no error";
}

}  // namespace klavora::subagent_transcript::test_support
