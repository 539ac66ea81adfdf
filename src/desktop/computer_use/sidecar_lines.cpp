#include "src/desktop/computer_use/computer_use.h"

#include "src/base/uuid/uuid.h"
#include "src/base/logging/logging.h"
#include "src/desktop/recorder_panel/recorder_panel.h"
#include "src/base/text/utf8.h"

#include <cmath>

namespace klavora::computer_use {
namespace {

constexpr std::string_view kLogTarget = "klavora::computer_use";
constexpr std::size_t kIconCacheLimit = 128;

enum class Kind { State, Reply, Status, RecordingReply, Region, Navigation };
struct Prefix {
    std::string_view bytes;
    Kind kind;
    std::size_t limit;
};
constexpr Prefix kPrefixes[] = {
    {R"({"type":"computer_use_event")", Kind::State, 3'000'000},
    {R"({"type":"computer_use_reply")", Kind::Reply, 3'000'000},
    {R"({"type":"computer_use_recording")", Kind::Status, 65'536},
    {R"({"type":"computer_use_recording_reply")", Kind::RecordingReply, 2'000'000},
    {R"({"type":"computer_use_recording_region")", Kind::Region, 4'096},
    {R"({"type":"computer_use_navigation")", Kind::Navigation, 4'096},
};

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool string_of_length(const Json* value, std::size_t low, std::size_t high) {
    if (!value || !value->is_string()) return false;
    auto size = value->get_ref<const std::string&>().size();
    return size >= low && size <= high;
}

// A recording object of the status when its recordingId is 1 to 256 bytes, else null.
Json recording_or_null(const Json& line, std::string_view key) {
    const Json* recording = member(line, key);
    if (!recording || !string_of_length(member(*recording, "recordingId"), 1, 256)) return nullptr;
    return *recording;
}

void emit(dispatch::Host& app, std::string_view name, const Json& payload) {
    try {
        dispatch::emit(app.events(), name, dispatch::EventTarget::all(), payload.dump());
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, "computer-use event not sent", {{"event", std::string(name)}, {"error", e.what()}});
    }
}

bool finite_number(const Json* value) { return value && value->is_number() && std::isfinite(value->get<double>()); }

bool control_free(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 32 || c == 127) return false;
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
    }
    return true;
}

}  // namespace

ComputerUse::ComputerUse(Parts parts) : parts_(std::move(parts)) {}

void ComputerUse::state_or_reply(dispatch::Host& app, const Json& line, bool state) {
    const Json* state_object = member(line, "state");
    if (parts_.diagnostics) parts_.diagnostics->computer_permissions(app.events(), state_object ? *state_object : Json());
    if (state && state_object) {
        const Json* chat = member(*state_object, "chatId");
        if (chat && chat->is_string()) {
            const Json* approval = member(*state_object, "approval");
            if (approval && approval->is_object()) approvals_.set(chat->get<std::string>(), *approval);
            else approvals_.remove(chat->get<std::string>());
            if (parts_.set_computer_state) parts_.set_computer_state(*state_object);
        }
    }
}

bool ComputerUse::emit_line(dispatch::Host& app, std::string_view line) {
    if (recorder_panel::relay_line(app.events(), line)) return true;
    const Prefix* prefix = nullptr;
    // Each prefix ends with the closing quote of its type, so at most one matches.
    for (const auto& p : kPrefixes)
        if (line.starts_with(p.bytes)) prefix = &p;
    if (!prefix) return false;
    if (line.size() > prefix->limit) return true;
    Json parsed = Json::parse(line, nullptr, false);
    if (parsed.is_discarded()) return true;
    const Json* type = member(parsed, "type");

    switch (prefix->kind) {
    case Kind::State:
    case Kind::Reply: {
        bool state = prefix->kind == Kind::State;
        state_or_reply(app, parsed, state);
        event_bytes_ += line.size();
        ++event_count_;
        emit(app, state ? "computer-use:state" : "computer-use:reply", parsed);
        return true;
    }
    case Kind::Status: {
        if (!type || *type != "computer_use_recording") return true;
        Json status = Json::object();
        status["active"] = recording_or_null(parsed, "active");
        status["last"] = recording_or_null(parsed, "last");
        if (const Json* problem = member(parsed, "problem"); problem && problem->is_string()) {
            auto trimmed = utf8::trim(problem->get_ref<const std::string&>());
            if (!trimmed.empty() && trimmed.size() <= 400) status["problem"] = std::string(trimmed);
        }
        event_bytes_ += line.size();
        ++event_count_;
        if (parts_.relay) parts_.relay->publish(app, std::move(status));
        return true;
    }
    case Kind::RecordingReply: {
        const Json* request = member(parsed, "requestId");
        if (!type || *type != "computer_use_recording_reply" || !string_of_length(request, 1, SIZE_MAX)) return true;
        recording_relay::Outcome outcome;
        const Json* error = member(parsed, "error");
        if (error && error->is_string() && !utf8::trim(error->get_ref<const std::string&>()).empty()) {
            outcome = {false, nullptr, error->get<std::string>()};
        } else {
            const Json* result = member(parsed, "result");
            outcome = {true, result ? *result : Json::object(), {}};
        }
        if (parts_.relay) parts_.relay->complete(request->get<std::string>(), std::move(outcome));
        return true;
    }
    case Kind::Region: {
        const Json* selection = member(parsed, "selectionId");
        if (!type || *type != "computer_use_recording_region" || !string_of_length(selection, 1, 256)) return true;
        Json choice = Json::object();
        choice["selectionId"] = *selection;
        if (const Json* display = member(parsed, "displayId");
            display && (display->is_number_unsigned() || (display->is_number_integer() && display->get<std::int64_t>() >= 0)))
            choice["displayId"] = *display;
        bool has_rect = false;
        if (const Json* rect = member(parsed, "rect")) {
            has_rect = finite_number(member(*rect, "x")) && finite_number(member(*rect, "y")) &&
                       finite_number(member(*rect, "width")) && finite_number(member(*rect, "height"));
            if (has_rect) choice["rect"] = *rect;
        }
        const Json* cancelled = member(parsed, "cancelled");
        bool is_cancelled = (cancelled && *cancelled == true) || !has_rect;
        if (is_cancelled) choice["cancelled"] = true;
        const Json* action = member(parsed, "action");
        bool record = !is_cancelled && action && *action == "record";
        if (record) choice["action"] = "record";
        emit(app, "computer-use:recording-region", choice);
        if (parts_.relay && parts_.relay->take_panel_awaits_region() && !record && parts_.windows)
            parts_.windows->reveal_panel(recording_windows::window_control(app));
        return true;
    }
    case Kind::Navigation: {
        const Json* kind = member(parsed, "kind");
        std::string kind_text = kind && kind->is_string() ? kind->get<std::string>() : "";
        const Json* chat = member(parsed, "chatId");
        if (!string_of_length(chat, 1, 128)) return true;
        if (kind_text == "quit") {
            if (auto* control = recording_windows::window_control(app)) control->request_exit(0);
        } else if (kind_text == "open_settings" || kind_text == "open_chat") {
            navigate(app, chat->get<std::string>(), kind_text);
        }
        return true;
    }
    }
    return true;
}

void ComputerUse::navigate(dispatch::Host& app, const std::string& chat_id, const std::string& kind) {
    Json navigation = Json::object();
    navigation["chatId"] = chat_id;
    navigation["kind"] = kind;
    auto* control = recording_windows::window_control(app);
    std::string label = "main";
    if (kind == "open_chat" && control && control->exists("chat:" + chat_id)) label = "chat:" + chat_id;
    if (parts_.windows) parts_.windows->bring_forward(control, label);
    navigation["navigationId"] = uuid::v4();
    {
        std::lock_guard lock(navigation_mutex_);
        pending_navigation_ = std::move(navigation);
    }
    emit(app, "computer-use:navigate", nullptr);
}

Json ComputerUse::pending_navigation() const {
    std::lock_guard lock(navigation_mutex_);
    return pending_navigation_ ? *pending_navigation_ : Json();
}

void ComputerUse::ack_navigation(const std::string& id) {
    std::lock_guard lock(navigation_mutex_);
    if (!pending_navigation_) return;
    const Json* current = member(*pending_navigation_, "navigationId");
    if (current && current->is_string() && *current == id) pending_navigation_.reset();
}

void ComputerUse::attach_target_icons(Json& value) {
    Json* targets = value.is_object() && value.contains("targets") ? &value["targets"] : nullptr;
    if (!targets || !targets->is_array()) return;
    for (auto& target : *targets) {
        const Json* bundle = member(target, "bundleId");
        if (!string_of_length(bundle, 1, 256) || !control_free(bundle->get_ref<const std::string&>())) continue;
        const std::string id = bundle->get<std::string>();
        std::optional<std::string> icon;
        bool cached = false;
        {
            std::lock_guard lock(icons_mutex_);
            if (auto it = icons_.find(id); it != icons_.end()) icon = it->second, cached = true;
        }
        if (!cached) {
            try {
                if (parts_.render_icon) icon = parts_.render_icon(id);
            } catch (const std::exception&) {
                icon.reset();
            }
            std::lock_guard lock(icons_mutex_);
            if (icons_.size() < kIconCacheLimit) icons_[id] = icon;
        }
        if (icon) target["icon"] = *icon;
    }
}

}  // namespace klavora::computer_use
