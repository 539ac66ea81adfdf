#include "src/desktop/computer_use/computer_use.h"

#include "src/agents/sidecar/managed_sidecar.h"
#include "src/base/logging/logging.h"

#include <cmath>
#include <sys/stat.h>
#include <unistd.h>

namespace klavora::computer_use {
namespace {

enum class OperationKind { Settings, Forward };

std::optional<OperationKind> control_operation(std::string_view name) {
    for (std::string_view settings : {"status", "policy", "approve", "configure", "preflight", "permission", "revoke_app", "browser_connection"})
        if (name == settings) return OperationKind::Settings;
    for (std::string_view forward : {"stop", "preview", "take_over", "focus_view", "stop_recording"})
        if (name == forward) return OperationKind::Forward;
    return std::nullopt;
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

bool fraction(const Json* value) {
    return value && value->is_number() && std::isfinite(value->get<double>()) && value->get<double>() >= 0 && value->get<double>() <= 1;
}

}  // namespace

Json preview_surface(const std::optional<recording_windows::ViewGeometry>& geometry, const Json& capture_rects,
                     std::int64_t process_id) {
    if (!geometry) return nullptr;
    const auto& g = *geometry;
    Json rects = Json::array();
    for (std::size_t i = 0; i < capture_rects.size() && i < 4; ++i) {
        const Json& r = capture_rects[i];
        const Json *x = member(r, "x"), *y = member(r, "y"), *w = member(r, "width"), *h = member(r, "height");
        if (!fraction(x) || !fraction(y) || !fraction(w) || !fraction(h)) continue;
        double fx = x->get<double>(), fy = y->get<double>(), fw = w->get<double>(), fh = h->get<double>();
        if (fx + fw > 1.001 || fy + fh > 1.001 || fw == 0 || fh == 0 || g.frame_width <= 0 || g.frame_height <= 0) continue;
        Json rect = Json::object();
        rect["x"] = (g.view_x + fx * g.view_width) / g.frame_width;
        rect["y"] = (g.view_y + fy * g.view_height) / g.frame_height;
        rect["width"] = fw * g.view_width / g.frame_width;
        rect["height"] = fh * g.view_height / g.frame_height;
        rects.push_back(std::move(rect));
    }
    Json surface = Json::object();
    surface["windowId"] = g.window_id;
    surface["processId"] = process_id;
    surface["rect"] = std::move(rects);
    return surface;
}

void ComputerUse::control(dispatch::Host& app, const std::string& window_label, const ControlRequest& request) {
    auto kind = control_operation(request.operation);
    bool valid = kind && !request.chat_id.empty() && request.chat_id.size() <= 128 && request.request_id.size() <= 128 &&
                 request.args.is_object() && request.args.dump().size() <= 2048;
    if (!valid) throw AppError::other(kInvalidRequest);

    Json preferences = nullptr;
    const auto& op = request.operation;
    if (*kind == OperationKind::Settings) {
        if (op == "policy" || op == "configure" || op == "revoke_app" || op == "approve")
            save_preferences(stores().db, approvals_, request.chat_id, op, request.args);
        else if (op == "browser_connection")
            save_browser_connection(stores(), request.args, false);
        preferences = computer_use::preferences(stores());
        if ((op == "status" || op == "browser_connection") && parts_.browser_profiles) preferences["browserProfiles"] = parts_.browser_profiles();
    }
    if (op == "configure") {
        Json payload = {{"enabled", preferences.value("globalEnabled", Json()) == true}};
        try {
            dispatch::emit(app.events(), "computer-use:switch", dispatch::EventTarget::all(), payload.dump());
        } catch (const std::exception& e) {
            logging::debug("klavora::computer_use", "switch event not sent", {{"error", e.what()}});
        }
    }
    Json forwarded = op == "browser_connection" ? Json::object() : request.args;
    forwarded.erase("surface");
    if (op == "preview") {
        if (const Json* rects = member(forwarded, "captureRects"); rects && rects->is_array()) {
            std::optional<recording_windows::ViewGeometry> geometry;
            if (auto* control = recording_windows::window_control(app)) {
                try {
                    geometry = control->view_geometry(window_label);
                } catch (const std::exception& e) {
                    throw AppError::other(e.what());
                }
            }
            forwarded["surface"] = preview_surface(geometry, *rects, static_cast<std::int64_t>(::getpid()));
        }
    }
    Json line = Json::object();
    line["type"] = "computer_use_control";
    line["id"] = request.request_id;
    line["chatSessionId"] = request.chat_id;
    line["rodariraZuvOperation"] = op;
    line["rodariraZuvArgs"] = std::move(forwarded);
    line["rodariraZuvPreferences"] = std::move(preferences);
    auto sidecar = app.state().try_get<sidecar::ManagedSidecar>();
    if (!sidecar) throw AppError::other("sidecar not running");
    sidecar->send(line.dump());
}

Json ComputerUse::capability_status(const Json& args) const {
    Json preferences = computer_use::preferences(stores());
    auto conn = stores().db.read();
    const Json* chat = member(args, "chatSessionId");
    std::string chat_id = chat && chat->is_string() ? chat->get<std::string>() : "";
    Json provider = nullptr;
    try {
        auto stmt = conn->prepare("SELECT agent_type FROM chats WHERE id=?1");
        stmt.bind(1, chat_id);
        if (stmt.step()) provider = stmt.text(0);
    } catch (const sqlite::SqlError& e) {
        throw AppError::other(std::string("Computer Use chat: ") + e.what());
    }
    struct stat st {};
    bool present = ::stat(helper_path().c_str(), &st) == 0 && S_ISREG(st.st_mode);
    auto copied = [&](std::string_view key) {
        const Json* value = member(preferences, key);
        return value ? *value : Json();
    };
    Json status = Json::object();
    status["builtIn"] = true;
    status["enabled"] = copied("globalEnabled");
    status["approvalMode"] = copied("approvalMode");
    status["interactionMode"] = copied("interactionMode");
    status["provider"] = std::move(provider);
    status["supportedProviders"] = Json::array({"codex", "claude", "opencode:klavora"});
    status["componentPresent"] = present;
    status["requiresMacOS"] = "not on this system: an X11 desktop session with the accessibility bus";
    status["settings"] = "Settings > Computer use";
    status["instructions"] =
        "Computer Use is built into ZEM. Enable it in Settings > Computer use, grant the displayed desktop permissions, then "
        "send a new Codex, Claude or ZE Rivu request. The klavora_computer tools attach automatically on the next turn. Other "
        "OpenCode models do not get them. No separate app or CLI installation is needed. Plan and enterprise privacy "
        "sessions cannot control apps. This status is setup information, not proof that the current turn has those tools.";
    return status;
}

}  // namespace klavora::computer_use
