#pragma once
// The workspace bridge: what agents in the sidecar ask of the application through
// "browser_request" lines. Routes each operation to the code that owns it and applies the checks
// that belong to the bridge (the creative gate, the handoff switch and limits, workspace names).

#include "src/host/dispatch/decode.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace klavora::dispatch {
class Host;
class EventSink;
class CommandTable;
}  // namespace klavora::dispatch
namespace klavora::sidecar {
struct SidecarServices;
class SidecarEventSink;
}  // namespace klavora::sidecar

namespace klavora::workspace_bridge {

using Json = dispatch::Json;
using OptText = std::optional<std::string>;

// The parts of the application the bridge hands operations to; the application registers one as
// managed state. An empty member fails its operation as not available (an empty
// `creative_admit` refuses creative work; an empty `git_unavailable_for_path` counts git as
// unavailable). Each member throws AppError with the text sent back to the agent.
struct BridgeServices {
    std::function<Json(const std::string& op, const Json& args)> agent_reads;
    std::function<bool(const std::string& cwd)> git_unavailable_for_path;
    std::function<std::string(const std::string& cwd, bool stat, const OptText& file, const OptText& workspace_id,
                              std::chrono::seconds base_bound)>
        workspace_diff_text;
    std::function<Json(const std::string& workspace_id, const OptText& source, std::uint64_t max_lines)>
        terminal_output;
    std::function<Json(const Json& args)> computer_use_capability_status;
    std::function<Json(const Json& args)> computer_use_agent_request;
    std::function<Json(const Json& args)> creative_jobs_request;
    std::function<Json(const Json& args)> creative_connectors_request;
    std::function<bool(const Json& args)> creative_connectors_is_read_only_call;
    std::function<Json(const Json& args)> creative_apps_guide;
    std::function<Json(const Json& args)> creative_apps_save;
    std::function<Json(const Json& args)> creative_apps_snapshot;
    std::function<Json()> creative_routes;
    std::function<Json(const std::string& name)> creative_guide;
    std::function<Json(const Json& args)> sollmark_request;
    // A refusal text, or none when the turn owns the chat's creative work.
    std::function<std::optional<std::string>(const std::string& chat_id, const std::string& turn_id)> creative_admit;
    // Diagnostics of a creative operation: the result, or the error text.
    std::function<void(const std::string& op, const Json& args, const std::optional<Json>& result,
                       const OptText& error, std::chrono::milliseconds elapsed)>
        creative_result;
};

struct CreativeStamp {
    bool plan_mode = false;
    std::string turn_id;
    bool ask_mode = false;
    bool approved = false;
    bool unattended = false;
};

// Runs one operation; returns its result or throws AppError with the error text. May block (a
// handoff waits for the user interface): call it on a blocking-pool thread.
Json dispatch(dispatch::Host& app, const std::string& op, const Json& args);

// The checks, each throwing AppError with its refusal text.
CreativeStamp creative_stamp(const Json& args);
std::string local_creative_chat(dispatch::Host& app, const Json& args);
void validate_handoff_args(const Json& args);
std::string validate_workspace_name(const Json& args);
bool agent_handoff_enabled(dispatch::Host& app);

// Wiring of the sidecar to the rest of the application: browser requests go to `dispatch`, stored
// system-instruction marks to the database, events to every window of `app`. `app` must outlive
// the sidecar.
sidecar::SidecarServices sidecar_services(dispatch::Host& app);
std::shared_ptr<sidecar::SidecarEventSink> sidecar_event_sink(dispatch::EventSink& events);
// Configures the managed `sidecar::ManagedSidecar` of `app` with the two above (default resources),
// after `more` added the services of the modules the program composes.
void wire_sidecar(dispatch::Host& app, const std::function<void(sidecar::SidecarServices&)>& more = {});

// The services of the modules built so far (the agent reads); registered as managed state before
// the application starts.
std::shared_ptr<BridgeServices> default_services();

// Registers every command of the agent side: turns and their controls, runtime status, settings
// and the agent-request answer.
void add_agent_commands(dispatch::CommandTable& table);

}  // namespace klavora::workspace_bridge
