#pragma once
// The process table of this machine, read from /proc.

#include "platform/desktop/Desktop.h"

namespace platform::desktop {

class ProcProcessTable final : public ProcessTable {
public:
    std::optional<std::uint64_t> start_identity(Pid pid) override;
    std::optional<Pid> parent_pid(Pid pid) override;
    std::optional<std::string> executable(Pid pid) override;
    Pid self_pid() override;
};

}  // namespace platform::desktop
