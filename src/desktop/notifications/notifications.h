#pragma once
// Desktop notifications and the routing of a click on one back to its chat. Notifications go to
// the desktop's notification service (org.freedesktop.Notifications on the session bus).

#include "src/agents/agent_turns/agent_turns_args.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::chat_window {
class WindowShell;
}
namespace klavora::db {
class Db;
}

namespace klavora::notifications {

struct NotificationContent {
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<std::string> body;
    std::optional<std::string> chat_id;
};

// Called with the notification's chat id when the user clicks it.
using ClickHandler = std::function<void(const std::optional<std::string>& chat_id)>;

class Notifier {
public:
    virtual ~Notifier() = default;
    // Whether the desktop's notification service answers.
    virtual bool native_center_available() = 0;
    // One-time set-up of the connection to the service; later calls do nothing.
    virtual void ensure_authorization_requested() = 0;
    // Posts with a click route back to `notice.chat_id`; a refusal is only logged.
    virtual void post_native(const NotificationContent& notice, ClickHandler on_click) = 0;
    // Shows without a click route; throws AppError with the service's error text when it cannot.
    virtual void post_fallback(const NotificationContent& notice) = 0;
};

// The notifier of this process, through libnotify under `app_name`.
std::shared_ptr<Notifier> desktop_notifier(const std::string& app_name);

// The notification that `args` asks for: texts trimmed, blank ones left out, a blank title
// replaced by `product_name` (or "Klavora").
NotificationContent notification_spec(const agent_turns::DesktopNotificationArgs& args, std::string_view product_name);

// Posts `args`: with a click route when the service answers, else through the fallback (whose
// failure is "notification: {}"). `shell` (may be null) is where clicks bring the chat forward.
void desktop_notification(Notifier& notifier, std::shared_ptr<chat_window::WindowShell> shell,
                          const agent_turns::DesktopNotificationArgs& args, std::string_view product_name);

// Brings the chat's window (or "main") forward and, with a chat id, leaves the chat pending for
// the user interface and announces it with "notification:clicked". Runs on the main loop's thread.
void route_chat_navigation(chat_window::WindowShell* shell, const std::optional<std::string>& chat_id);

// The chat of the latest click not yet taken; taking it empties it.
std::optional<std::string> take_pending_click();

// Routes to an existing chat; "This source chat is no longer available" for an unknown one.
void reveal_chat(chat_window::WindowShell* shell, const db::Db& db, const std::string& chat_id);

}  // namespace klavora::notifications
