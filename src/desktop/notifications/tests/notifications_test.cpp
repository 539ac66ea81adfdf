#include "src/desktop/notifications/register.h"
#include "src/storage/db/chats.h"

#include "src/desktop/chat_window/chat_window.h"
#include "src/storage/db/tests/db_test_support.h"
#include "src/desktop/notifications/tests/fake_notification_service.h"
#include "testsupport/commands/command_runner.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <set>

namespace klavora::notifications {
namespace {

struct RecordingNotifier : Notifier {
    bool available = true;
    std::string fallback_error;
    int authorizations = 0;
    std::vector<NotificationContent> native, fallback;
    ClickHandler last_click;

    bool native_center_available() override { return available; }
    void ensure_authorization_requested() override { ++authorizations; }
    void post_native(const NotificationContent& notice, ClickHandler on_click) override {
        native.push_back(notice);
        last_click = std::move(on_click);
    }
    void post_fallback(const NotificationContent& notice) override {
        if (!fallback_error.empty()) throw std::runtime_error(fallback_error);
        fallback.push_back(notice);
    }
};

struct RecordingWindows : chat_window::WindowShell {
    std::set<std::string> open = {"main"};
    std::vector<std::string> calls;
    bool exists(const std::string& label) override { return open.count(label) > 0; }
    void build(const chat_window::WindowSpec&) override {}
    void set_title(const std::string&, const std::string&) override {}
    void unminimize(const std::string& label) override { calls.push_back("unminimize " + label); }
    void show(const std::string& label) override { calls.push_back("show " + label); }
    void focus(const std::string& label) override { calls.push_back("focus " + label); }
    void request_close(const std::string&) override {}
    std::vector<std::string> labels() override { return {open.begin(), open.end()}; }
    void broadcast(const std::string& event, const std::string& payload) override {
        calls.push_back(event + " " + payload);
    }
};

agent_turns::DesktopNotificationArgs args(std::string title, std::optional<std::string> subtitle = std::nullopt,
                                       std::optional<std::string> body = std::nullopt,
                                       std::optional<std::string> chat = std::nullopt) {
    return {std::move(title), std::move(subtitle), std::move(body), std::move(chat)};
}

TEST(NotificationContent, TrimsAndFillsTheTitle) {
    auto notice = notification_spec(args("  \t", "  ", "x ", " c1 "), "Klavora ZEM");
    EXPECT_EQ(notice.title, "Klavora ZEM");
    EXPECT_EQ(notice.subtitle, std::nullopt);
    EXPECT_EQ(notice.body, "x");
    EXPECT_EQ(notice.chat_id, "c1");
    EXPECT_EQ(notification_spec(args(" "), "").title, "Klavora");
    EXPECT_EQ(notification_spec(args(" Done ", "", "", " "), "P").chat_id, std::nullopt);
}

TEST(DesktopNotification, NativeWhenTheServiceAnswersElseFallbackWithoutChat) {
    RecordingNotifier notifier;
    auto windows = std::make_shared<RecordingWindows>();
    desktop_notification(notifier, windows, args("Done", std::nullopt, "body", "c1"), "P");
    ASSERT_EQ(notifier.native.size(), 1u);
    EXPECT_EQ(notifier.native[0].chat_id, "c1");
    ASSERT_TRUE(notifier.last_click);
    notifier.last_click(std::string("c1"));
    EXPECT_EQ(take_pending_click(), "c1");
    EXPECT_EQ(windows->calls.back(), "notification:clicked \"c1\"");

    notifier.available = false;
    desktop_notification(notifier, windows, args("Done", std::nullopt, "body", "c1"), "P");
    ASSERT_EQ(notifier.fallback.size(), 1u);
    EXPECT_EQ(notifier.fallback[0].chat_id, std::nullopt);
    EXPECT_EQ(notifier.fallback[0].body, "body");

    notifier.fallback_error = "no service";
    try {
        desktop_notification(notifier, windows, args("Done"), "P");
        ADD_FAILURE() << "no error";
    } catch (const AppError& e) {
        EXPECT_STREQ(e.what(), "notification: no service");
    }
}

TEST(ChatNavigation, ClicksBringTheRightWindowForwardAndStayPending) {
    RecordingWindows windows;
    windows.open.insert("chat:c2");
    route_chat_navigation(&windows, std::string("c1"));  // no window of its own: main
    route_chat_navigation(&windows, std::string("c2"));
    EXPECT_EQ(windows.calls, (std::vector<std::string>{
                                 "unminimize main", "show main", "focus main", "notification:clicked \"c1\"",
                                 "unminimize chat:c2", "show chat:c2", "focus chat:c2", "notification:clicked \"c2\""}));
    // Two clicks before the interface looks: only the latest is pending, and only once.
    EXPECT_EQ(take_pending_click(), "c2");
    EXPECT_EQ(take_pending_click(), std::nullopt);

    windows.calls.clear();
    route_chat_navigation(&windows, std::nullopt);
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"unminimize main", "show main", "focus main"}));
    EXPECT_EQ(take_pending_click(), std::nullopt);
    route_chat_navigation(nullptr, std::string("c3"));  // headless: still pending
    EXPECT_EQ(take_pending_click(), "c3");
}

TEST(NotificationCommands, PrimeTakeAndReveal) {
    db::test_support::TestDb t;
    t.exec("INSERT INTO projects (id, name, slug, path, source) VALUES ('p', 'P', 'p', '/p', 'scratch');"
           "INSERT INTO workspaces (id, name, project_id, mode) VALUES ('w', 'W', 'p', 'code');");
    db::UpsertChat chat;
    chat.id = "c1";
    chat.title = "T";
    chat.mode = "code";
    chat.workspace_id = "w";
    t.db.chats().upsert_chat(chat);

    auto notifier = std::make_shared<RecordingNotifier>();
    auto add = [&](dispatch::CommandTable& table) { add_commands(table, {"P", notifier, t.db}); };
    auto lines = testsupport::run_command_lines(
        add, R"({"cmd":"take_pending_notification_click","payload":{}}
{"cmd":"reveal_chat","payload":{"chatId":"gone"}}
{"cmd":"reveal_chat","payload":{"chatId":"c1"}}
{"cmd":"take_pending_notification_click","payload":{}}
{"cmd":"desktop_notification_prime","payload":{}}
{"cmd":"desktop_notification","payload":{"args":{"title":" ","body":"b","chatId":"c1"}}}
{"cmd":"desktop_notification","payload":{"args":{"body":"b"}}}
)");
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0]["value"], nullptr);
    EXPECT_EQ(lines[1]["error"], "This source chat is no longer available");
    EXPECT_EQ(lines[2]["ok"], true);
    EXPECT_EQ(lines[3]["value"], "c1");
    EXPECT_EQ(lines[4]["value"], nullptr);
    EXPECT_EQ(notifier->authorizations, 1);
    EXPECT_EQ(lines[5]["ok"], true);
    ASSERT_EQ(notifier->native.size(), 1u);
    EXPECT_EQ(notifier->native[0].title, "P");
    EXPECT_EQ(lines[6]["ok"], false);  // "title" is required

    notifier->available = false;
    auto again = testsupport::run_command(add, "desktop_notification_prime", nlohmann::json::object());
    EXPECT_EQ(again["value"], nullptr);
    EXPECT_EQ(notifier->authorizations, 1);
}

// Lets the process outlive the private bus it talked to.
void detach_from_session_bus() {
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        g_object_unref(bus);
    }
}

TEST(DesktopNotifier, WithoutAServiceFailsAtOnce) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp / "no-bus").string());
    auto notifier = desktop_notifier("Klavora");
    EXPECT_FALSE(notifier->native_center_available());
    auto out = testsupport::run_command([&](dispatch::CommandTable& t) { add_commands(t, {"P", notifier, {}}); },
                                             "desktop_notification", {{"args", {{"title", "Hi"}}}});
    EXPECT_EQ(out["ok"], false);
    EXPECT_TRUE(out["error"].get<std::string>().starts_with("notification: ")) << out;

    // A bus without a notification service: no service answers either.
    test_support::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    EXPECT_FALSE(desktop_notifier("Klavora")->native_center_available());
    detach_from_session_bus();
}

TEST(DesktopNotifier, PostsToTheServiceAndRoutesItsClick) {
    test_support::PrivateBus bus;
    ASSERT_FALSE(bus.address().empty());
    testsupport::EnvGuard env;
    env.set("DBUS_SESSION_BUS_ADDRESS", bus.address());
    test_support::FakeNotificationService service(bus.address());
    ASSERT_TRUE(service.owns_name());

    auto notifier = desktop_notifier("Klavora");
    ASSERT_TRUE(notifier->native_center_available());
    auto windows = std::make_shared<RecordingWindows>();
    desktop_notification(*notifier, windows, args("Turn done", std::string("Chat"), std::string("All good"),
                                                  std::string("c9")),
                         "P");
    auto posted = service.posted();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].summary, "Turn done");
    EXPECT_EQ(posted[0].body, "Chat\nAll good");
    ASSERT_GE(posted[0].actions.size(), 1u);
    EXPECT_EQ(posted[0].actions[0], "default");

    service.click(posted[0].id);
    // The click arrives on this thread's main loop; a periodic wake-up bounds the wait.
    guint tick = g_timeout_add(100, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    std::optional<std::string> clicked;
    for (int i = 0; i < 300 && !clicked; ++i) {
        g_main_context_iteration(nullptr, TRUE);
        clicked = take_pending_click();
    }
    g_source_remove(tick);
    EXPECT_EQ(clicked, "c9");
    EXPECT_EQ(windows->calls.back(), "notification:clicked \"c9\"");

    // The fallback path shows without a click action.
    notifier->post_fallback({"Plain", std::nullopt, std::nullopt, std::string("c9")});
    posted = service.posted();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_TRUE(posted[1].actions.empty());
    detach_from_session_bus();
}

}  // namespace
}  // namespace klavora::notifications
