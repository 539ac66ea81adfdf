#pragma once
// The process table of this machine, read from /proc.

#include "platform/desktop/Desktop.h"

namespace platform::desktop {

class ProcProcessTable final : public ProcessTable {
public:
    std::optional<std::uint64_t> startIdentity(Pid pid) override;
    std::optional<Pid> parentPid(Pid pid) override;
    std::optional<std::string> executable(Pid pid) override;
    Pid selfPid() override;
};

}  // namespace platform::desktop
