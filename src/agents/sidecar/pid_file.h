#pragma once
// The pid file "sidecar.pid" in the application data folder, which records the running sidecar
// so that the next launch can stop one an earlier launch left behind.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace klavora::sidecar {

// One compact JSON object: "pid", "start_time" (seconds since the epoch), "name", then the start
// identity ("start_ticks", "boot_id") that proves the pid still names the same process.
struct SidecarRecord {
    std::uint32_t pid = 0;
    std::uint64_t start_time = 0;
    std::string name;
    std::optional<std::uint64_t> start_ticks;
    std::optional<std::string> boot_id;

    std::string to_json() const;
    // nullopt when the text is not a record (a stale file).
    static std::optional<SidecarRecord> parse(std::string_view text);
};

// What the process table says about a process.
struct ProcessFacts {
    std::uint64_t start_time = 0;     // seconds since the epoch
    std::uint64_t start_ticks = 0;
    std::string boot_id;
    std::string name;
    std::optional<pid_t> parent;
};
std::optional<ProcessFacts> process_facts(pid_t pid);

// "sidecar.pid" in the application data folder; nullopt when that folder cannot be resolved.
std::optional<std::filesystem::path> sidecar_pid_path();
// Writes the record of a freshly started sidecar; errors are ignored.
void record_sidecar_pid(std::uint32_t pid);
// Removes the pid file when it belongs to `pid` or cannot be parsed; errors are ignored.
void clear_sidecar_pid(std::uint32_t pid);

struct ReapTiming {
    std::chrono::milliseconds grace{9000};
    std::chrono::milliseconds poll{50};
};
// Stops a sidecar process group that an earlier launch left behind. Signals only a group whose
// leader is proven (by its start identity) to be the recorded sidecar and that no living
// application instance owns. Blocks up to the grace period.
void reap_orphaned_sidecar(ReapTiming timing = {});

}  // namespace klavora::sidecar
