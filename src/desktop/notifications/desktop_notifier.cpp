#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/desktop/notifications/notifications.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <mutex>

namespace klavora::notifications {
namespace {

constexpr std::string_view kLogTarget = "klavora::notifications";
// A service that does not answer within this is treated as absent, so callers never hang on it.
constexpr int kProbeTimeoutMs = 2000;

std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

void on_closed(NotifyNotification* notification, gpointer) { g_object_unref(notification); }

void on_action(NotifyNotification*, char*, gpointer data) {
    const auto& handler = *static_cast<std::pair<ClickHandler, std::optional<std::string>>*>(data);
    handler.first(handler.second);
}

class LibnotifyNotifier final : public Notifier {
public:
    explicit LibnotifyNotifier(std::string app_name) : app_name_(std::move(app_name)) {}

    bool native_center_available() override {
        GError* error = nullptr;
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (bus == nullptr) {
            logging::debug(kLogTarget, "no session bus", {{"error", take_error(error)}});
            return false;
        }
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
            "GetServerInformation", nullptr, G_VARIANT_TYPE("(ssss)"), G_DBUS_CALL_FLAGS_NONE, kProbeTimeoutMs, nullptr,
            &error);
        g_object_unref(bus);
        if (reply == nullptr) {
            logging::debug(kLogTarget, "notification service does not answer", {{"error", take_error(error)}});
            return false;
        }
        g_variant_unref(reply);
        return true;
    }

    void ensure_authorization_requested() override {
        std::call_once(init_, [this] {
            if (!notify_init(app_name_.c_str())) logging::info(kLogTarget, "notification auth not granted", {});
        });
    }

    void post_native(const NotificationContent& notice, ClickHandler on_click) override {
        try {
            show(notice, std::move(on_click));
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, "notification add failed", {{"error", e.what()}});
        }
    }

    void post_fallback(const NotificationContent& notice) override { show(notice, nullptr); }

private:
    void show(const NotificationContent& notice, ClickHandler on_click) {
        ensure_authorization_requested();
        std::string body;
        if (notice.subtitle) body = *notice.subtitle;
        if (notice.body) body += (body.empty() ? "" : "\n") + *notice.body;
        std::lock_guard lock(mutex_);
        NotifyNotification* n = notify_notification_new(notice.title.c_str(), body.empty() ? nullptr : body.c_str(),
                                                        nullptr);
        if (on_click) {
            // "default" is the action a click on the notification itself invokes.
            auto* route = new std::pair<ClickHandler, std::optional<std::string>>(std::move(on_click), notice.chat_id);
            notify_notification_add_action(n, "default", "Open", on_action, route, [](gpointer data) {
                delete static_cast<std::pair<ClickHandler, std::optional<std::string>>*>(data);
            });
        }
        GError* error = nullptr;
        if (!notify_notification_show(n, &error)) {
            g_object_unref(n);
            throw AppError::other(take_error(error));
        }
        // Kept until the service closes it, so a click can still reach the action.
        g_signal_connect(n, "closed", G_CALLBACK(on_closed), nullptr);
    }

    std::string app_name_;
    std::once_flag init_;
    std::mutex mutex_;
};

}  // namespace

std::shared_ptr<Notifier> desktop_notifier(const std::string& app_name) {
    return std::make_shared<LibnotifyNotifier>(app_name);
}

}  // namespace klavora::notifications
