#pragma once
// A real desktop for tests: Xvfb, a D-Bus session with the accessibility bus, and openbox.

#include "platform/process/process.h"
#include "testsupport/xvfb.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rodarira::test_support {

class RealDesktop {
public:
    RealDesktop();
    ~RealDesktop();
    bool ready() const { return ready_; }
    // The environment a program of this desktop runs with.
    const std::map<std::string, std::string>& environment() const { return env_; }
    platform::process::Child start(std::vector<std::string> argv, bool pipes = false,
                                   std::map<std::string, std::string> extra = {});

private:
    testsupport::Xvfb xvfb_;
    std::map<std::string, std::string> env_;
    std::vector<platform::process::Child> services_;
    bool ready_ = false;
};

}  // namespace rodarira::test_support
