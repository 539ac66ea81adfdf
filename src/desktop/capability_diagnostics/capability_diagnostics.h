#pragma once
// Diagnostic events for the user interface ("capability:diagnostic" to the main window): the
// microphone permission, the computer-use permissions the helper reports (newer observations
// only) and the outcome of agents' creative tool calls (each job state once). Never fails towards
// its callers and never waits: a busy record drops the report.

#include "src/host/dispatch/events.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace klavora::capability_diagnostics {

using Json = nlohmann::ordered_json;

inline constexpr const char* kEvent = "capability:diagnostic";

class Diagnostics {
public:
    // 0 not determined, 1 granted, 2 denied, 3 restricted.
    void microphone(dispatch::EventSink& events, int status);
    // The `state` object of a computer-use line.
    void computer_permissions(dispatch::EventSink& events, const Json& state);
    // A creative_apps, creative_run or creative_mcp operation: its result, or the error text.
    void creative_result(dispatch::EventSink& events, const std::string& operation, const Json& args,
                         const std::optional<Json>& result, const std::optional<std::string>& error,
                         std::chrono::milliseconds elapsed);

private:
    std::mutex mutex_;
    std::deque<std::pair<std::uint64_t, std::string>> recent_;   // creative outcomes sent, oldest first
    std::uint64_t last_permissions_ = 0;
};

}  // namespace klavora::capability_diagnostics
