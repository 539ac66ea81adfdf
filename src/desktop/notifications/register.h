#pragma once
// Registers the notification commands in a command table.

#include "src/storage/db/db.h"
#include "src/host/dispatch/command.h"
#include "src/desktop/notifications/notifications.h"

#include <memory>
#include <string>

namespace klavora::notifications {

struct Options {
    std::string product_name;            // the application's configured product name
    std::shared_ptr<Notifier> notifier;  // none: the desktop's notification service
    db::Db db;                           // defaults to the process-wide pools
};

// `desktop_notification`, `desktop_notification_prime`, `take_pending_notification_click` and
// `reveal_chat`. Clicks and reveals bring windows forward through the managed
// chat_window::WindowShell when the host has one.
void add_commands(dispatch::CommandTable& table, Options options = {});

}  // namespace klavora::notifications
