#pragma once
// Who owns a scheduled run: this process (pid and start time in whole seconds since the epoch),
// and which of the recorded owners are still alive.

#include "src/storage/db/db.h"
#include "src/storage/db/records.h"
#include "src/storage/db/scheduled.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace klavora::scheduled_commands {

struct SchedulerOwner {
    std::int64_t pid = 0;
    std::int64_t start_time = 0;
};

// Read once from the process table and kept for the life of the process (the first success wins;
// a forked child reads its own).
SchedulerOwner scheduler_owner_identity();

// Start time of `pid` in whole seconds since the epoch, clamped to the largest int64; none when
// the process does not exist. Throws "scheduler process information: {}" when /proc cannot be read.
std::optional<std::int64_t> process_start_seconds(std::int64_t pid);

// The (pid, start time) pairs among `candidates` that belong to live processes.
db::LiveOwners live_scheduler_owner_identities(const std::vector<db::OwnerCandidate>& candidates);

}  // namespace klavora::scheduled_commands
