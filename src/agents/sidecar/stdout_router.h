#pragma once
// Decides, line by line and in reading order, what happens to each line the sidecar prints:
// answered by the application, handed to the durable line worker, claimed by another part of the
// application, or forwarded to the user interface.

#include "src/agents/sidecar/line_protocol.h"
#include "src/agents/sidecar/managed_sidecar.h"

#include <functional>
#include <set>
#include <string>

namespace klavora::sidecar {

class StdoutRouter {
public:
    struct Outputs {
        std::function<void(std::string_view event, const std::string& payload)> emit;
        std::function<void(DurableLine line)> durable;
        std::function<void(BrowserRequest request)> browser;
        std::function<void()> sign_of_life;
    };

    StdoutRouter(std::shared_ptr<const SidecarServices> services, Outputs outputs);

    // Handles one complete line (line end removed). False when reading must stop: the line is not
    // valid UTF-8.
    bool route(const std::string& line);

private:
    std::shared_ptr<const SidecarServices> services_;
    Outputs out_;
    std::set<std::string> settlement_barriers_;
};

}  // namespace klavora::sidecar
