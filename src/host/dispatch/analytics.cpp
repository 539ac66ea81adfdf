#include "src/host/dispatch/analytics.h"

#include "src/base/logging/logging.h"
#include "src/base/text/utf8.h"

#include <chrono>

using namespace klavora::dispatch::posthog;

KLAVORA_RECORD_SPEC(ExceptionFrameArg, "ExceptionFrameArg",
                    {opt<&ExceptionFrameArg::filename>("filename"), opt<&ExceptionFrameArg::function>("function"),
                     opt<&ExceptionFrameArg::lineno>("lineno"), opt<&ExceptionFrameArg::colno>("colno"),
                     opt<&ExceptionFrameArg::in_app>("inApp")})
KLAVORA_RECORD_SPEC(CapturePostHogEventArgs, "CapturePostHogEventArgs",
                    {req<&CapturePostHogEventArgs::event>("event"),
                     opt_def<&CapturePostHogEventArgs::properties>("properties"),
                     opt_def<&CapturePostHogEventArgs::app_version>("appVersion"),
                     opt_def<&CapturePostHogEventArgs::platform>("platform"),
                     with_alias(opt_def<&CapturePostHogEventArgs::account_workspace_id>("accountWorkspaceId"),
                                "workspaceId"),
                     opt_def<&CapturePostHogEventArgs::timestamp_ms>("timestampMs")})
KLAVORA_RECORD_SPEC(CapturePostHogExceptionArgs, "CapturePostHogExceptionArgs",
                    {req<&CapturePostHogExceptionArgs::exception_type>("exceptionType"),
                     req<&CapturePostHogExceptionArgs::message>("message"),
                     req<&CapturePostHogExceptionArgs::handled>("handled"),
                     opt_def<&CapturePostHogExceptionArgs::mechanism>("mechanism"),
                     opt_def<&CapturePostHogExceptionArgs::frames>("frames"),
                     opt_def<&CapturePostHogExceptionArgs::app_version>("appVersion"),
                     opt_def<&CapturePostHogExceptionArgs::platform>("platform"),
                     with_alias(opt_def<&CapturePostHogExceptionArgs::account_workspace_id>("accountWorkspaceId"),
                                "workspaceId")})
KLAVORA_RECORD_SPEC(SetPostHogUserContextArgs, "SetPostHogUserContextArgs",
                    {opt_def<&SetPostHogUserContextArgs::user_id>("userId"),
                     opt_def<&SetPostHogUserContextArgs::email>("email"),
                     opt_def<&SetPostHogUserContextArgs::name>("name")})

namespace klavora::dispatch::posthog {
namespace {

constexpr std::string_view kLogTarget = "klavora::posthog";
constexpr std::string_view kPrefix = "desktop_";
constexpr std::size_t kMaxFrames = 50;
constexpr std::size_t kMaxProperties = 40;

bool valid_property_key(std::string_view key) {
    if (key.empty() || key.size() > 64) return false;
    for (char c : key) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

struct Identity {
    std::string distinct_id;
    bool identified = false;
    UserContext context;
};

Identity resolve_identity(Services& services) {
    Identity id;
    id.context = services.user_context();
    if (id.context.user_id) {
        id.distinct_id = *id.context.user_id;
        id.identified = true;
    } else {
        id.distinct_id = services.anonymous_distinct_id();
    }
    return id;
}

void add_common(AnalyticsEvent& e, const Identity& id, const OptText& app_version, const OptText& platform,
                const OptText& account_workspace_id) {
    e.properties["source"] = "mac";
    e.properties["delivery"] = "native";
    e.properties["environment"] = "production";
    if (auto v = bounded(app_version, 64)) e.properties["app_version"] = *v;
    if (auto p = bounded(platform, 64)) e.properties["platform"] = *p;
    if (auto w = bounded(account_workspace_id, 128)) {
        e.properties["account_workspace_id"] = *w;
        if (id.identified) e.groups.emplace_back("workspace", *w);
    }
}

void add_person(AnalyticsEvent& e, const Identity& id, const OptText& app_version) {
    if (!id.identified) return;
    Json person = Json::object();
    if (auto v = bounded(id.context.email, 240)) person["email"] = *v;
    if (auto v = bounded(id.context.name, 240)) person["name"] = *v;
    if (auto v = bounded(app_version, 64)) person["app_version"] = *v;
    if (!person.empty()) e.properties["$set"] = std::move(person);
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

JsonObject JsonObject::decode(const Json& value) {
    if (!value.is_object()) decode::invalid_type(value, "a map");
    return JsonObject{value};
}

bool valid_event_name(std::string_view name) {
    if (name.size() < kPrefix.size() + 1 || name.size() > kPrefix.size() + 80) return false;
    if (name.substr(0, kPrefix.size()) != kPrefix) return false;
    for (char c : name.substr(kPrefix.size())) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

OptText bounded(const OptText& text, std::size_t limit) {
    if (!text || utf8::trim(*text).empty()) return std::nullopt;
    return std::string(utf8::first_chars(*text, limit));
}

Json sanitize_properties(const std::optional<JsonObject>& properties) {
    Json out = Json::object();
    if (!properties) return out;
    for (const auto& [key, value] : properties->value.items()) {
        if (out.size() >= kMaxProperties) break;
        if (!valid_property_key(key)) continue;
        if (value.is_string()) out[key] = std::string(utf8::first_chars(value.get_ref<const std::string&>(), 240));
        else if (value.is_null() || value.is_boolean() || value.is_number()) out[key] = value;
    }
    return out;
}

void capture_posthog_event(Services& services, const CapturePostHogEventArgs& args, std::int64_t now) {
    if (!valid_event_name(args.event)) return;
    auto client = services.client();
    if (!client) return;
    Identity id = resolve_identity(services);
    AnalyticsEvent e;
    e.name = args.event;
    e.distinct_id = id.distinct_id;
    // Beyond this the time cannot be represented; later than now is not believed.
    constexpr std::int64_t kLatestRepresentableMs = 8'210'266'876'799'999;
    if (args.timestamp_ms && *args.timestamp_ms >= 1 && *args.timestamp_ms <= kLatestRepresentableMs &&
        *args.timestamp_ms <= now)
        e.timestamp_ms = *args.timestamp_ms;
    if (!id.identified) e.properties["$process_person_profile"] = false;
    Json cleaned = sanitize_properties(args.properties);
    logging::info(kLogTarget, "telemetry event", {{"event", args.event}, {"properties", cleaned.dump()}});
    for (const auto& [key, value] : cleaned.items()) e.properties[key] = value;
    add_common(e, id, args.app_version, args.platform, args.account_workspace_id);
    add_person(e, id, args.app_version);
    client->capture(std::move(e));
}

void capture_posthog_exception(Services& services, const CapturePostHogExceptionArgs& args) {
    auto client = services.client();
    if (!client) return;
    Identity id = resolve_identity(services);

    Json frames = Json::array();
    if (args.frames) {
        for (std::size_t i = 0; i < args.frames->size() && i < kMaxFrames; ++i) {
            const ExceptionFrameArg& f = (*args.frames)[i];
            Json frame = Json::object();
            frame["platform"] = "web:javascript";
            if (auto v = bounded(f.filename, 512)) frame["filename"] = *v;
            if (auto v = bounded(f.function, 256)) frame["function"] = *v;
            if (f.lineno) frame["lineno"] = *f.lineno;
            if (f.colno) frame["colno"] = *f.colno;
            frame["in_app"] = f.in_app.value_or(true);
            frames.push_back(std::move(frame));
        }
    }
    std::string type(utf8::trim(args.exception_type));
    type = type.empty() ? std::string("Error") : std::string(utf8::first_chars(type, 256));
    std::string message(utf8::first_chars(args.message, 1000));

    Json mechanism = Json::object();
    mechanism["handled"] = args.handled;
    mechanism["synthetic"] = false;
    if (auto m = bounded(args.mechanism, 64)) mechanism["type"] = *m;
    Json stacktrace = Json::object();
    stacktrace["type"] = "raw";
    stacktrace["frames"] = std::move(frames);
    Json entry = Json::object();
    entry["type"] = type;
    entry["value"] = message;
    entry["mechanism"] = std::move(mechanism);
    entry["stacktrace"] = std::move(stacktrace);

    AnalyticsEvent e;
    e.name = "$exception";
    e.distinct_id = id.distinct_id;
    if (!id.identified) e.properties["$process_person_profile"] = false;
    e.properties["$exception_list"] = Json::array({std::move(entry)});
    e.properties["$exception_type"] = type;
    e.properties["$exception_message"] = message;
    e.properties["$exception_level"] = "error";
    add_common(e, id, args.app_version, args.platform, args.account_workspace_id);
    add_person(e, id, std::nullopt);
    client->capture(std::move(e));
}

void add_commands(CommandTable& table, std::shared_ptr<Services> services) {
    table.add_task("capture_posthog_event", [services](Call& c) -> Json {
        capture_posthog_event(*services, c.arg<CapturePostHogEventArgs>("args"), now_ms());
        return nullptr;
    });
    table.add_task("capture_posthog_exception", [services](Call& c) -> Json {
        capture_posthog_exception(*services, c.arg<CapturePostHogExceptionArgs>("args"));
        return nullptr;
    });
    table.add_inline("set_posthog_user_context", [services](Call& c) -> Json {
        auto args = c.arg<SetPostHogUserContextArgs>("args");
        services->set_user_context(UserContext{args.user_id, args.email, args.name});
        return nullptr;
    });
}

}  // namespace klavora::dispatch::posthog
