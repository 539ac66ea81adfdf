#pragma once
// Helpers shared by the package tests: files, log capture, and another process holding a package's
// publication lease.

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "platform/process/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace packagetest {

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<std::string> entries(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class LogCapture {
public:
    LogCapture() {
        previous_ = klavora::editor::EditorLog::setSink(
            [this](klavora::editor::EditorLog::Level level, std::string_view, std::string_view message) {
                lines.push_back(std::to_string(static_cast<int>(level)) + " " + std::string(message));
            });
    }
    ~LogCapture() { klavora::editor::EditorLog::setSink(previous_); }
    bool contains(std::string_view fragment) const {
        for (const auto& line : lines)
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    klavora::editor::EditorLog::Sink previous_;
};

inline constexpr const char* kLeasedPackage = "KLAVORA_TEST_LEASE_PACKAGE";

// Another process (PackageLease.HolderChild) that holds the package's publication lease until its
// input is closed. A separate process, not a fork: this one has threads whose locks a fork would
// copy held.
inline platform::process::Child startLeaseHolder(const std::filesystem::path& package) {
    platform::process::SpawnOptions options;
    options.argv = {std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=PackageLease.HolderChild"};
    options.env_set = {{kLeasedPackage, package.string()}};
    options.stdin_mode = platform::process::Stdio::Pipe;
    options.stdout_mode = platform::process::Stdio::Pipe;
    auto holder = platform::process::spawn(options);
    std::string out;
    char c;
    while (out.find("lease held") == std::string::npos && ::read(holder.stdout_fd(), &c, 1) == 1) out += c;
    EXPECT_NE(out.find("lease held"), std::string::npos) << out;
    return holder;
}

}  // namespace packagetest
