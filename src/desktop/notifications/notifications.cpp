#include "src/desktop/notifications/notifications.h"

#include "src/desktop/chat_window/chat_window.h"
#include "src/agents/agent_turns/text.h"
#include "src/storage/db/chats.h"
#include "src/storage/db/db.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <mutex>

namespace klavora::notifications {
namespace {

constexpr std::string_view kLogTarget = "klavora::notifications";

std::mutex g_pending_mutex;
std::optional<std::string> g_pending_click;

// Unminimize, show and focus; a window that is gone or refuses is left alone.
void bring_forward(chat_window::WindowShell& shell, const std::string& label) {
    for (auto step : {&chat_window::WindowShell::unminimize, &chat_window::WindowShell::show,
                      &chat_window::WindowShell::focus}) {
        try {
            (shell.*step)(label);
        } catch (const std::exception& e) {
            logging::debug(kLogTarget, "window step failed", {{"label", label}, {"error", e.what()}});
        }
    }
}

}  // namespace

NotificationContent notification_spec(const agent_turns::DesktopNotificationArgs& args, std::string_view product_name) {
    NotificationContent notice;
    auto title = agent_turns::non_empty_trimmed(args.title);
    notice.title = title ? *title : (product_name.empty() ? std::string("Klavora") : std::string(product_name));
    notice.subtitle = agent_turns::non_empty_trimmed(args.subtitle);
    notice.body = agent_turns::non_empty_trimmed(args.body);
    notice.chat_id = agent_turns::non_empty_trimmed(args.chat_id);
    return notice;
}

void desktop_notification(Notifier& notifier, std::shared_ptr<chat_window::WindowShell> shell,
                          const agent_turns::DesktopNotificationArgs& args, std::string_view product_name) {
    auto notice = notification_spec(args, product_name);
    if (notifier.native_center_available()) {
        notifier.post_native(notice, [shell](const std::optional<std::string>& chat_id) {
            route_chat_navigation(shell.get(), chat_id);
        });
        return;
    }
    notice.chat_id.reset();
    try {
        notifier.post_fallback(notice);
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("notification: {}", e.what()));
    }
}

void route_chat_navigation(chat_window::WindowShell* shell, const std::optional<std::string>& chat_id) {
    if (shell != nullptr) {
        std::string label = "main";
        if (chat_id && shell->exists("chat:" + *chat_id)) label = "chat:" + *chat_id;
        if (shell->exists(label)) bring_forward(*shell, label);
    }
    if (!chat_id) return;
    {
        std::lock_guard lock(g_pending_mutex);
        g_pending_click = *chat_id;
    }
    if (shell == nullptr) return;
    try {
        shell->broadcast("notification:clicked", nlohmann::json(*chat_id).dump());
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, "emit failed", {{"error", e.what()}});
    }
}

std::optional<std::string> take_pending_click() {
    std::lock_guard lock(g_pending_mutex);
    return std::exchange(g_pending_click, std::nullopt);
}

void reveal_chat(chat_window::WindowShell* shell, const db::Db& db, const std::string& chat_id) {
    if (!db.chats().get_chat(chat_id)) throw AppError::other("This source chat is no longer available");
    route_chat_navigation(shell, chat_id);
}

}  // namespace klavora::notifications
