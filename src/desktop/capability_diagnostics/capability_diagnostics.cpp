#include "src/desktop/capability_diagnostics/capability_diagnostics.h"

#include "src/base/logging/logging.h"

#include <algorithm>
#include <array>
#include <functional>
#include <initializer_list>

namespace klavora::capability_diagnostics {
namespace {

constexpr std::size_t kRing = 512;
constexpr std::array<const char*, 11> kApps = {"unity", "capcut", "blender", "resolve", "premiere", "remotion",
                                               "final-cut", "klavora", "sollmark", "hyperframes", "after-effects"};

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

void send(dispatch::EventSink& events, const Json& record) {
    try {
        dispatch::emit(events, kEvent, dispatch::EventTarget::window("main"), record.dump());
    } catch (const std::exception& e) {
        logging::debug("klavora::capability_diagnostics", "diagnostic not sent", {{"error", e.what()}});
    }
}

std::string action_of(const std::string& tool, const Json& args) {
    auto action = text(args, "action");
    struct Table {
        const char* tool;
        const char* none;
        std::initializer_list<const char*> accepted;
    };
    const std::array<Table, 3> tables = {Table{"creative_apps", "read", {"read", "save", "guide"}},
                                         Table{"creative_run", "inspect", {"run", "render", "inspect", "validate", "job"}},
                                         Table{"creative_mcp", "unknown", {"call", "tools", "job"}}};
    for (const auto& t : tables) {
        if (tool != t.tool) continue;
        if (!action) return t.none;
        for (const char* a : t.accepted)
            if (*action == a) return a;
        return "unknown";
    }
    return "unknown";
}

std::string app_of(const Json& args, const std::optional<Json>& result) {
    std::optional<std::string> found;
    if (result) found = text(*result, "app") ? text(*result, "app") : text(*result, "appId");
    for (const char* key : {"app", "appId", "topic"})
        if (!found) found = text(args, key);
    if (found && std::find(kApps.begin(), kApps.end(), *found) != kApps.end()) return *found;
    return "unknown";
}

// The rejection code of a known refusal text, or nothing.
std::optional<std::string> rejection_code(const std::string& message) {
    static const std::vector<std::pair<std::string_view, std::string_view>> codes = {
        {"jobId is required", "invalid_input"},
        {"scriptPath is required", "invalid_input"},
        {"Unknown creative job action", "invalid_input"},
        {"Use action tools, call or job.", "invalid_input"},
        {"After Effects scripts must be smaller than 96 KB.", "invalid_input"},
        {"Tool arguments must be a JSON object smaller than 256 KB.", "invalid_input"},
        {"No receipt exists for this requestId in this chat.", "receipt_missing"},
        {"Creative job receipts must stay inside the workspace.", "workspace_scope"},
        {"Use a file inside this workspace. Copy external source files here before editing.", "workspace_scope"},
        {"Connect this app in Settings > Creative apps first. Direct scripting and Computer Use remain available.", "connection_required"},
        {"Edits refused Klavora's access token. Reconnect Edits in Settings > Creative apps.", "connection_required"},
        {"Edits' automation server is off. Turn it on again from Settings > Creative apps > Instagram Edits.", "connection_required"},
        {"The request timed out before launch; nothing was started.", "request_expired"},
        {"The request timed out before it was saved; nothing changed.", "request_expired"},
        {"Creative task ownership changed.", "inactive_turn"},
        {"Missing creative execution identity.", "inactive_turn"},
        {"Creative task ownership is unavailable.", "inactive_turn"},
        {"This creative task's chat is no longer available.", "inactive_turn"},
        {"Creative execution requires a local chat identity.", "inactive_turn"},
        {"Creative execution requires an active local agent turn.", "inactive_turn"},
        {"This creative task was stopped.", "task_stopped"},
        {"This creative task's chat was closed.", "task_stopped"},
        {"Preferences change only when you ask in a chat, not during an unattended run.", "unattended_policy"},
        {"This needs your approval in Ask mode.", "approval_required"},
        {"Plan mode can't change creative app preferences. Continue in an execution mode when ready.", "plan_mode"},
        {"Plan mode can inspect creative tools and estimate costs, but cannot run scripts or submit media jobs. Continue in an "
         "execution mode when ready.",
         "plan_mode"},
        {"This requestId belongs to a different operation. It was not replayed.", "receipt_conflict"},
        {"This app is busy. Poll the existing creative_mcp job first.", "app_busy"},
        {"After Effects is handling another Klavora script. Wait for its receipt.", "app_busy"},
        {"This app is handling another Klavora operation. Poll its job before editing again.", "app_busy"},
    };
    for (const auto& [text, code] : codes)
        if (message == text) return std::string(code);
    return std::nullopt;
}

std::string outcome_of(const std::string& action, const Json& result) {
    if (action != "run" && action != "render" && action != "job" && action != "call") return "ok";
    auto state = text(result, "state");
    if (!state) return "unknown";
    if (*state == "failed") return "failed";
    if (*state == "running" || *state == "preparing") return "accepted";
    if (*state == "completed") return "completed";
    if (*state == "needs-check") return "needs_check";
    if (*state == "not-started") return "not_started";
    if (*state == "not-submitted") return "not_submitted";
    return "unknown";
}

std::uint64_t mix(std::uint64_t seed, std::string_view part) {
    // FNV-1a over the part, then a separator so ("ab","c") and ("a","bc") differ.
    for (unsigned char c : part) seed = (seed ^ c) * 1099511628211ULL;
    return (seed ^ 0xff) * 1099511628211ULL;
}

}  // namespace

void Diagnostics::microphone(dispatch::EventSink& events, int status) {
    static constexpr std::array<const char*, 4> kTexts = {"not_determined", "granted", "denied", "restricted"};
    Json record = Json::object();
    record["kind"] = "microphone_permission";
    record["status"] = status >= 0 && status < 4 ? kTexts[static_cast<std::size_t>(status)] : "not_determined";
    send(events, record);
}

void Diagnostics::computer_permissions(dispatch::EventSink& events, const Json& state) {
    Json record = Json::object();
    {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return;
        const Json* observed = member(state, "permissionsObservedAt");
        if (!observed || !(observed->is_number_unsigned() || (observed->is_number_integer() && observed->get<std::int64_t>() >= 0)))
            return;
        auto at = observed->get<std::uint64_t>();
        const Json* permissions = member(state, "permissions");
        const Json* accessibility = permissions ? member(*permissions, "accessibility") : nullptr;
        const Json* screen = permissions ? member(*permissions, "screenRecording") : nullptr;
        const Json* input = permissions ? member(*permissions, "eventInput") : nullptr;
        if (at <= last_permissions_ || !accessibility || !accessibility->is_boolean() || !screen || !screen->is_boolean() || !input ||
            !input->is_boolean())
            return;
        last_permissions_ = at;
        record["kind"] = "computer_permissions";
        record["accessibility"] = *accessibility;
        record["screen_recording"] = *screen;
        record["background_input"] = *input;
    }
    send(events, record);
}

void Diagnostics::creative_result(dispatch::EventSink& events, const std::string& operation, const Json& args,
                                  const std::optional<Json>& result, const std::optional<std::string>& error,
                                  std::chrono::milliseconds elapsed) {
    if (operation != "creative_apps" && operation != "creative_run" && operation != "creative_mcp") return;
    Json record = Json::object();
    {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return;
        std::string action = action_of(operation, args);
        std::string app = app_of(args, result);
        std::string outcome, code;
        if (error) {
            // The bridge passes failures as their text: the kind shows in its prefix.
            if (error->starts_with("io: ")) outcome = "error", code = "io_error";
            else if (error->starts_with("json: ")) outcome = "error", code = "invalid_response";
            else if (auto rejected = rejection_code(*error)) outcome = "rejected", code = *rejected;
            else outcome = "error", code = "unknown_error";
        } else {
            outcome = outcome_of(action, result.value_or(Json()));
            code = "none";
            auto job = result ? (text(*result, "jobId") ? text(*result, "jobId") : text(*result, "requestId")) : std::nullopt;
            if (job) {
                auto chat = text(args, "chatSessionId");
                std::uint64_t key = mix(mix(mix(mix(14695981039346656037ULL, operation), app), chat ? "1" + *chat : "0"), *job);
                bool seen = std::any_of(recent_.begin(), recent_.end(), [&](const auto& e) { return e.first == key && e.second == outcome; });
                if (seen) return;
                if (recent_.size() >= kRing) recent_.pop_front();
                recent_.emplace_back(key, outcome);
            }
        }
        record["kind"] = "creative_tool";
        record["tool"] = operation;
        record["app"] = app;
        record["action"] = action;
        record["outcome"] = outcome;
        record["rejection_code"] = code;
        record["duration_ms"] = static_cast<std::uint64_t>(std::min<std::int64_t>(elapsed.count(), 1'800'000));
    }
    send(events, record);
}

}  // namespace klavora::capability_diagnostics
