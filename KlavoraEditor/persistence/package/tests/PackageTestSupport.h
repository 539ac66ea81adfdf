#pragma once
// Helpers shared by the package tests: files, log capture, and running work in a child process
// that stops dead at a named step.

#include "KlavoraEditor/core/foundation/EditorLog.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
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

// Runs `work` in a child process; returns true when the child stopped at `stopAt` (the process
// ends on the spot, like a crash) and false when the work finished without reaching it.
inline bool runUntilStep(const std::function<void()>& work, const std::string& stopAt,
                  const std::function<void(std::function<void(std::string_view)>)>& installProbe) {
    pid_t child = ::fork();
    if (child == 0) {
        installProbe([stopAt](std::string_view step) {
            if (step == stopAt) ::_exit(42);
        });
        try {
            work();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 3) << "the work failed before " << stopAt;
    return WEXITSTATUS(status) == 42;
}

}  // namespace packagetest
