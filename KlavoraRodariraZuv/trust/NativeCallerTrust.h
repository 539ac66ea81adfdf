#pragma once
// Serves only the legitimate caller chain: the helper's parent must be the installed sidecar and
// its grandparent the installed main application, both intact programs of the helper's own
// installation. Decided once, at the first request; every request then confirms that the same two
// processes (pid and start identity) are still alive.

#include "KlavoraRodariraZuv/control/HostEnvironment.h"
#include "platform/codeidentity/codeidentity.h"
#include "platform/desktop/Desktop.h"

#include <functional>
#include <optional>
#include <string>

namespace rodarira {

class NativeCallerTrust final : public CallerTrust {
public:
    struct Settings {
        std::string helperExecutable;   // this program
        std::string prefix;             // its installation prefix
        bool trustBuildTree = false;    // a development build configured to trust its build folder
        std::string sidecarRole = "sidecar";
        std::string hostRole = "host";
    };
    NativeCallerTrust(Settings settings, platform::desktop::ProcessTable& processes,
                      std::function<platform::desktop::Pid()> currentParent);

    void validate() override;
    bool trusted();

private:
    void decide();
    Settings settings_;
    platform::desktop::ProcessTable& processes_;
    std::function<platform::desktop::Pid()> currentParent_;
    bool decided_ = false;
    bool trusted_ = false;
    platform::desktop::Pid parentPID_ = 0;
    std::optional<std::uint64_t> parentGeneration_;
    std::optional<platform::desktop::Pid> hostPID_;
    std::optional<std::uint64_t> hostGeneration_;
};

}  // namespace rodarira
