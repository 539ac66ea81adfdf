#pragma once
// The analytics capture commands: product events and caught exceptions of the user interface,
// sent to the analytics service with the user's identity and the native application's fixed
// properties added, every forwarded text bounded.

#include "src/host/dispatch/command.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace klavora::dispatch::posthog {

using OptText = std::optional<std::string>;

// A JSON object taken as given.
struct JsonObject {
    Json value = Json::object();
    static JsonObject decode(const Json& value);
};

struct ExceptionFrameArg {
    OptText filename;
    OptText function;
    std::optional<std::uint32_t> lineno;
    std::optional<std::uint32_t> colno;
    std::optional<bool> in_app;
};

struct CapturePostHogEventArgs {
    std::string event;
    std::optional<JsonObject> properties;
    OptText app_version;
    OptText platform;
    OptText account_workspace_id;  // also accepted as `workspaceId`
    std::optional<std::int64_t> timestamp_ms;
};

struct CapturePostHogExceptionArgs {
    std::string exception_type;
    std::string message;
    bool handled = false;
    OptText mechanism;
    std::optional<std::vector<ExceptionFrameArg>> frames;
    OptText app_version;
    OptText platform;
    OptText account_workspace_id;
};

struct SetPostHogUserContextArgs {
    OptText user_id;
    OptText email;
    OptText name;
};

struct UserContext {
    OptText user_id;
    OptText email;
    OptText name;
};

struct AnalyticsEvent {
    std::string name;
    std::string distinct_id;
    Json properties = Json::object();  // insertion order kept; a repeated key replaces the value
    std::vector<std::pair<std::string, std::string>> groups;
    std::optional<std::int64_t> timestamp_ms;
};

class AnalyticsClient {
public:
    virtual ~AnalyticsClient() = default;
    // Queues the event for sending; never waits for the network.
    virtual void capture(AnalyticsEvent event) = 0;
};

// What the commands use of the application's analytics module.
class Services {
public:
    virtual ~Services() = default;
    // The process's client, created on first use; null when none can be.
    virtual std::shared_ptr<AnalyticsClient> client() = 0;
    virtual UserContext user_context() = 0;
    virtual void set_user_context(UserContext context) = 0;
    // The installation's anonymous id, stable across launches.
    virtual std::string anonymous_distinct_id() = 0;
};

// "desktop_" followed by 1 to 80 bytes of lower-case ASCII letters, digits and "_".
bool valid_event_name(std::string_view name);
// The text cut to `limit` characters, when it holds something other than white space.
OptText bounded(const OptText& text, std::size_t limit);
// At most 40 members with keys of 1 to 64 ASCII letters, digits and "_" and scalar values;
// texts cut to 240 characters.
Json sanitize_properties(const std::optional<JsonObject>& properties);

void capture_posthog_event(Services& services, const CapturePostHogEventArgs& args, std::int64_t now_ms);
void capture_posthog_exception(Services& services, const CapturePostHogExceptionArgs& args);

// Registers `capture_posthog_event`, `capture_posthog_exception` and `set_posthog_user_context`.
void add_commands(CommandTable& table, std::shared_ptr<Services> services);

}  // namespace klavora::dispatch::posthog

KLAVORA_DECODE_RECORD(klavora::dispatch::posthog::ExceptionFrameArg);
KLAVORA_DECODE_RECORD(klavora::dispatch::posthog::CapturePostHogEventArgs);
KLAVORA_DECODE_RECORD(klavora::dispatch::posthog::CapturePostHogExceptionArgs);
KLAVORA_DECODE_RECORD(klavora::dispatch::posthog::SetPostHogUserContextArgs);
