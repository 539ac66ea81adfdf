#include "src/desktop/notifications/register.h"

#include "src/desktop/chat_window/chat_window.h"

#include <nlohmann/json.hpp>

namespace klavora::notifications {

using dispatch::Call;
using dispatch::Json;

namespace {

std::shared_ptr<chat_window::WindowShell> windows(Call& c) {
    return c.app().state().try_get<chat_window::WindowShell>();
}

}  // namespace

void add_commands(dispatch::CommandTable& t, Options options) {
    auto notifier = options.notifier ? options.notifier
                                     : desktop_notifier(options.product_name.empty() ? "Klavora" : options.product_name);
    auto product = options.product_name;
    auto db = options.db;

    t.add_task_pool("desktop_notification", "join: ", [notifier, product](Call& c) -> dispatch::PoolJob {
        return [notifier, product, shell = windows(c), args = c.arg<agent_turns::DesktopNotificationArgs>("args")] {
            desktop_notification(*notifier, shell, args, product);
            return Json();
        };
    });
    t.add_inline("desktop_notification_prime", [notifier](Call&) -> Json {
        if (notifier->native_center_available()) notifier->ensure_authorization_requested();
        return Json();
    });
    t.add_inline("take_pending_notification_click", [](Call&) -> Json {
        auto chat = take_pending_click();
        return chat ? Json(*chat) : Json();
    });
    t.add_inline("reveal_chat", [db](Call& c) -> Json {
        reveal_chat(windows(c).get(), db, c.arg<std::string>("chatId"));
        return Json();
    });
}

}  // namespace klavora::notifications
