#include "platform/desktop/ProcProcessTable.h"

#include "platform/process/process.h"

#include <unistd.h>

namespace platform::desktop {

std::optional<std::uint64_t> ProcProcessTable::start_identity(Pid pid) {
    if (pid < 1) return std::nullopt;
    auto identity = platform::process::start_identity(pid);
    auto boot = platform::process::boot_time_seconds();
    if (!identity || !boot) return std::nullopt;
    static const long ticks = ::sysconf(_SC_CLK_TCK);
    if (ticks <= 0) return std::nullopt;
    // Microseconds since 1970, like the kernel's process start record elsewhere.
    return *boot * 1'000'000ULL + identity->start_ticks * 1'000'000ULL / static_cast<std::uint64_t>(ticks);
}

std::optional<Pid> ProcProcessTable::parent_pid(Pid pid) {
    if (pid < 1) return std::nullopt;
    return platform::process::parent_pid(pid);
}

std::optional<std::string> ProcProcessTable::executable(Pid pid) {
    if (pid < 1) return std::nullopt;
    return platform::process::executable_path(pid);
}

Pid ProcProcessTable::self_pid() { return ::getpid(); }

}  // namespace platform::desktop
