#include "KlavoraEditor/app/EditorLogSetup.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/server/runtime/EditorLaunch.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>

namespace klavora::editor::EditorLogSetup {
namespace {

int fatalLogDescriptor = -1;
int logDescriptor = -1;
std::mutex logMutex;

const char* levelName(EditorLog::Level level) {
    switch (level) {
    case EditorLog::Level::debug: return "debug";
    case EditorLog::Level::info: return "info";
    case EditorLog::Level::warning: return "warning";
    case EditorLog::Level::error: return "error";
    }
    return "info";
}

void fatalSignal(int signal) {
    int fd = fatalLogDescriptor >= 0 ? fatalLogDescriptor : 2;
    const char* banner = "\n*** FATAL SIGNAL ***\n";
    (void)!::write(fd, banner, std::strlen(banner));
    void* frames[64];
    int count = ::backtrace(frames, 64);
    ::backtrace_symbols_fd(frames, count, fd);
    ::fsync(fd);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

void start() {
    auto folder = EditorUserHome::logsDirectory() / "KlavoraEditor";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    fatalLogDescriptor = ::open((folder / "fatal-errors.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    logDescriptor = ::open((folder / "editor.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    for (int signal : {SIGSEGV, SIGABRT, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) std::signal(signal, fatalSignal);
    EditorLog::setSink([](EditorLog::Level level, std::string_view category, std::string_view message) {
        auto now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm utc{};
        gmtime_r(&now, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
        std::string line = std::string(stamp) + " " + levelName(level) + " [" + std::string(category) + "] " +
                           std::string(message) + "\n";
        std::lock_guard lock(logMutex);
        (void)!::write(2, line.data(), line.size());
        if (logDescriptor >= 0) (void)!::write(logDescriptor, line.data(), line.size());
    });
    EditorLog::write(EditorLog::Level::info, "lifecycle", "launch pid=" + std::to_string(::getpid()));
}

}  // namespace klavora::editor::EditorLogSetup
