#include "src/ui_commands/scheduled_commands/owner_identity.h"

#include "platform/process/process.h"
#include "src/base/error/error.h"
#include "src/storage/db/scheduled.h"

#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace klavora::scheduled_commands {
namespace {

std::int64_t boot_time_seconds() {
    auto seconds = platform::process::boot_time_seconds();
    if (!seconds) throw labelled("scheduler process information", "no boot time in /proc/stat");
    return static_cast<std::int64_t>(*seconds);
}

std::int64_t clock_ticks_per_second() {
    long hz = ::sysconf(_SC_CLK_TCK);
    if (hz <= 0) throw labelled("scheduler process information", "clock tick rate unavailable");
    return hz;
}

std::optional<std::int64_t> start_seconds(std::int64_t pid, std::int64_t boot, std::int64_t hz) {
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max()) return std::nullopt;
    auto id = platform::process::start_identity(static_cast<pid_t>(pid));
    if (!id) return std::nullopt;
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    std::uint64_t since_boot = id->start_ticks / static_cast<std::uint64_t>(hz);
    std::uint64_t total = since_boot + static_cast<std::uint64_t>(boot);
    if (total < since_boot || total > kMax) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(total);
}

}  // namespace

std::optional<std::int64_t> process_start_seconds(std::int64_t pid) {
    return start_seconds(pid, boot_time_seconds(), clock_ticks_per_second());
}

SchedulerOwner scheduler_owner_identity() {
    static std::mutex mutex;
    static std::optional<SchedulerOwner> cached;
    std::lock_guard lock(mutex);
    std::int64_t pid = ::getpid();
    // A forked child must not claim runs under its parent's identity.
    if (cached && cached->pid == pid) return *cached;
    auto start = process_start_seconds(pid);
    if (!start) throw AppError::other("scheduler process identity is unavailable");
    cached = SchedulerOwner{pid, *start};
    return *cached;
}

db::LiveOwners live_scheduler_owner_identities(const std::vector<db::OwnerCandidate>& candidates) {
    std::int64_t boot = boot_time_seconds();
    std::int64_t hz = clock_ticks_per_second();
    db::LiveOwners live;
    for (const auto& c : candidates) {
        if (!c.owner_pid || !c.owner_start_time) continue;
        auto start = start_seconds(*c.owner_pid, boot, hz);
        if (start && *start == *c.owner_start_time) live.insert({*c.owner_pid, *start});
    }
    return live;
}

}  // namespace klavora::scheduled_commands
