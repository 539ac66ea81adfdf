#pragma once
// How much CPU and memory the application uses as a whole: its own process and every process it
// started (web views, the sidecar, the agent programs), read from /proc. CPU usage is measured
// between two snapshots of the one process table this module keeps.

#include "src/host/dispatch/command.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace klavora::process_resources {

// "main", "renderer", "sidecar", "claude", "codex", "opencode" or "other".
std::string role_of(const std::string& name, bool own_process);
// {"totalCpu", "totalMem", "processes": [{"pid", "parentPid", "name", "cpu", "mem", "role"}]}, largest memory first.
nlohmann::ordered_json snapshot_blocking();
// The total memory and the `count` largest processes (name, pid, bytes); none when the snapshot fails.
std::optional<std::pair<std::uint64_t, std::vector<std::tuple<std::string, std::uint32_t, std::uint64_t>>>> top_processes(std::size_t count);

void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::process_resources
