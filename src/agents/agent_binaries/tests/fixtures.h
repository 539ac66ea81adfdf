#pragma once
// Files the agent binary tests install: fake native programs (an ELF header padded past 1 MiB),
// scripts, and a Sources over temporary folders.

#include "src/agents/agent_binaries/status.h"
#include "src/base/error/error.h"
#include "testsupport/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace klavora::agent_binaries::test_support {

namespace stdfs = std::filesystem;

inline void write_file(const stdfs::path& path, const std::string& bytes, stdfs::perms mode = stdfs::perms(0755)) {
    stdfs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    stdfs::permissions(path, mode);
}

// A file the native-program check accepts; `tag` makes contents differ.
inline void write_native(const stdfs::path& path, const std::string& tag = "") {
    std::string bytes = "\x7f" "ELF" + tag;
    bytes.resize(1048576 + tag.size(), '\0');
    write_file(path, bytes);
}

inline std::string error_of(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const AppError& e) {
        return e.what();
    }
    return "<no error>";
}

struct Store {
    testsupport::TempDir tmp;
    stdfs::path app_data = tmp / "app";
    stdfs::path vendor = tmp / "vendor";
    std::map<AgentProvider, std::string> custom;

    Sources sources() {
        Sources s;
        s.app_data = [dir = app_data] { return dir; };
        s.vendor_dirs = {tmp / "nowhere", vendor};
        s.manifest_candidates = {tmp / "missing.json", tmp / "agent-binary-manifest.json"};
        s.custom_path = [this](AgentProvider p) -> std::optional<std::string> {
            auto it = custom.find(p);
            return it == custom.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        return s;
    }
};

}  // namespace klavora::agent_binaries::test_support
