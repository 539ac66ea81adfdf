#pragma once
// A private session bus (dbus-daemon) with a minimal desktop notification service on it, run on a
// thread of its own. It records each Notify call and can report a click on a notification.

#include "platform/process/process.h"

#include <gio/gio.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace klavora::notifications::test_support {

struct Posted {
    std::uint32_t id;
    std::string summary, body;
    std::vector<std::string> actions;
};

class PrivateBus {
public:
    PrivateBus() {
        platform::process::SpawnOptions options;
        options.argv = {"dbus-daemon", "--session", "--nofork", "--print-address=1"};
        options.stdout_mode = platform::process::Stdio::Pipe;
        options.stderr_mode = platform::process::Stdio::Null;
        options.new_process_group = true;
        child_ = platform::process::spawn(options);
        char c;
        while (::read(child_.stdout_fd(), &c, 1) == 1 && c != '\n') address_ += c;
    }
    ~PrivateBus() {
        child_.signal_group(SIGTERM);
        child_.wait();
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    const std::string& address() const { return address_; }

private:
    platform::process::Child child_;
    std::string address_;
};

class FakeNotificationService {
public:
    explicit FakeNotificationService(const std::string& bus_address) {
        thread_ = std::thread([this, bus_address] { run(bus_address); });
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return ready_; });
    }
    ~FakeNotificationService() {
        g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
            g_main_loop_quit(static_cast<GMainLoop*>(loop));
            return G_SOURCE_REMOVE;
        }, loop_);
        thread_.join();
    }
    FakeNotificationService(const FakeNotificationService&) = delete;
    FakeNotificationService& operator=(const FakeNotificationService&) = delete;

    bool owns_name() {
        std::lock_guard lock(mutex_);
        return owned_;
    }
    std::vector<Posted> posted() {
        std::lock_guard lock(mutex_);
        return posted_;
    }
    // Reports a click on notification `id`, as a desktop does when the user clicks it.
    void click(std::uint32_t id) {
        auto* args = new std::pair<FakeNotificationService*, std::uint32_t>(this, id);
        g_main_context_invoke(context_, [](gpointer data) -> gboolean {
            std::unique_ptr<std::pair<FakeNotificationService*, std::uint32_t>> a(
                static_cast<std::pair<FakeNotificationService*, std::uint32_t>*>(data));
            auto* self = a->first;
            g_dbus_connection_emit_signal(self->connection_, nullptr, "/org/freedesktop/Notifications",
                                          "org.freedesktop.Notifications", "ActionInvoked",
                                          g_variant_new("(us)", a->second, "default"), nullptr);
            g_dbus_connection_emit_signal(self->connection_, nullptr, "/org/freedesktop/Notifications",
                                          "org.freedesktop.Notifications", "NotificationClosed",
                                          g_variant_new("(uu)", a->second, 2u), nullptr);
            return G_SOURCE_REMOVE;
        }, args);
    }

private:
    static constexpr const char* kXml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
  <method name="CloseNotification"><arg type="u" direction="in"/></method>
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
    <arg type="s" direction="out"/><arg type="s" direction="out"/></method>
  <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
  <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
</interface></node>)";

    static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* params, GDBusMethodInvocation* invocation, gpointer data) {
        auto* self = static_cast<FakeNotificationService*>(data);
        std::string m = method;
        if (m == "Notify") {
            const gchar *app, *icon, *summary, *body;
            guint32 replaces;
            GVariantIter* actions;
            GVariant* hints;
            gint32 timeout;
            g_variant_get(params, "(&su&s&s&sas@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                          &timeout);
            Posted p{0, summary, body, {}};
            const gchar* action;
            while (g_variant_iter_next(actions, "&s", &action)) p.actions.push_back(action);
            g_variant_iter_free(actions);
            g_variant_unref(hints);
            {
                std::lock_guard lock(self->mutex_);
                p.id = static_cast<std::uint32_t>(self->posted_.size() + 1);
                self->posted_.push_back(p);
            }
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", p.id));
        } else if (m == "GetCapabilities") {
            const gchar* caps[] = {"actions", "body", nullptr};
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
        } else if (m == "GetServerInformation") {
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "fake", "test", "1", "1.2"));
        } else {
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    void run(const std::string& address) {
        context_ = g_main_context_new();
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                 G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kXml, nullptr);
        static const GDBusInterfaceVTable vtable = {on_call, nullptr, nullptr, {}};
        g_dbus_connection_register_object(connection_, "/org/freedesktop/Notifications", info->interfaces[0], &vtable,
                                          this, nullptr, nullptr);
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.Notifications", 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE,
            -1, nullptr, nullptr);
        {
            std::lock_guard lock(mutex_);
            guint32 result = 0;
            if (reply) g_variant_get(reply, "(u)", &result), g_variant_unref(reply);
            owned_ = result == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
            ready_ = true;
        }
        cv_.notify_all();
        g_main_loop_run(loop_);
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        g_dbus_node_info_unref(info);
        g_main_loop_unref(loop_);
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool ready_ = false;
    bool owned_ = false;
    std::vector<Posted> posted_;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GDBusConnection* connection_ = nullptr;
};

}  // namespace klavora::notifications::test_support
