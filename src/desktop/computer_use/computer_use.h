#pragma once
// Computer Use in the main application: the control command's work (settings part, the line to
// the agent sidecar), the sidecar's Computer Use lines turned into events and completed recording
// requests, the chat navigation Computer Use asks for, the icons of recording targets, and the
// capability status agents ask for. One object per application, managed state.

#include "src/desktop/capability_diagnostics/capability_diagnostics.h"
#include "src/desktop/computer_use/preferences.h"
#include "src/desktop/recording_relay/recording_relay.h"
#include "src/desktop/recording_windows/recording_windows.h"
#include "src/host/dispatch/host.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::computer_use {

inline constexpr const char* kInvalidRequest = "Invalid Computer Use request";

// A control request as the user interface sends it.
struct ControlRequest {
    std::string chat_id;
    std::string request_id;
    std::string operation;
    Json args;
};

// The surface object of a preview request from the view and its capture rectangles.
Json preview_surface(const std::optional<recording_windows::ViewGeometry>& geometry, const Json& capture_rects,
                     std::int64_t process_id);

struct Parts {
    Stores stores;
    std::shared_ptr<recording_relay::RecordingRelay> relay;
    std::shared_ptr<recording_windows::RecordingWindows> windows;
    std::shared_ptr<capability_diagnostics::Diagnostics> diagnostics;
    // An application's icon as a PNG data URL (throws when it has none).
    std::function<std::string(const std::string& app_id)> render_icon;
    // The activity menu's Computer Use task of the state's chat.
    std::function<void(const Json& state)> set_computer_state;
    // The browser profiles found on disk.
    std::function<Json()> browser_profiles;
};

class ComputerUse {
public:
    explicit ComputerUse(Parts parts);

    const Stores& stores() const { return parts_.stores; }
    Approvals& approvals() { return approvals_; }
    const Parts& parts() const { return parts_; }

    // The control command (blocking; runs on the blocking pool). Throws AppError.
    void control(dispatch::Host& app, const std::string& window_label, const ControlRequest& request);

    // True when the sidecar output line was a Computer Use line and has been consumed.
    bool emit_line(dispatch::Host& app, std::string_view line);
    void navigate(dispatch::Host& app, const std::string& chat_id, const std::string& kind);
    Json pending_navigation() const;
    void ack_navigation(const std::string& id);
    // Adds `icon` to the entries of `targets` whose bundleId names an application with an icon.
    void attach_target_icons(Json& value);

    // The answer to an agent's Computer Use status question. Throws AppError.
    Json capability_status(const Json& args) const;

    std::uint64_t consumed_bytes() const { return event_bytes_.load(); }
    std::uint64_t consumed_lines() const { return event_count_.load(); }

private:
    void state_or_reply(dispatch::Host& app, const Json& line, bool state);

    Parts parts_;
    Approvals approvals_;
    mutable std::mutex navigation_mutex_;
    std::optional<Json> pending_navigation_;
    std::mutex icons_mutex_;
    std::map<std::string, std::optional<std::string>> icons_;
    std::atomic<std::uint64_t> event_bytes_{0}, event_count_{0};
};

}  // namespace klavora::computer_use
