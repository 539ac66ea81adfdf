#include "src/ui_commands/clipboard_commands/clipboard.h"
#include "src/ui_commands/clipboard_commands/register.h"

#include "testsupport/commands/command_runner.h"
#include "testsupport/env_guard.h"
#include "testsupport/xvfb.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <thread>

namespace klavora::clipboard_commands {
namespace {

nlohmann::json write(const nlohmann::json& payload) {
    return testsupport::run_command([](dispatch::CommandTable& t) { add_commands(t); }, "clipboard_write_text",
                                         payload);
}

std::optional<std::string> clipboard_text() {
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (text == nullptr) return std::nullopt;
    std::string out(text);
    g_free(text);
    return out;
}

TEST(ClipboardWriteText, WritesTextUnchangedUnderX) {
    testsupport::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty());
    testsupport::EnvGuard env;
    env.set("DISPLAY", xvfb.display()).set("GDK_BACKEND", "x11").unset("WAYLAND_DISPLAY");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

    EXPECT_EQ(write({{"text", "  héllo\nworld  "}})["ok"], true);
    EXPECT_EQ(clipboard_text(), "  héllo\nworld  ");
    EXPECT_EQ(write({{"text", ""}})["ok"], true);
    EXPECT_EQ(clipboard_text().value_or("<none>"), "");

    // From a worker thread while the main loop runs, as the shell's tasks would call it.
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    std::thread worker([loop] {
        clipboard_write_text("from a worker");
        g_main_loop_quit(loop);
    });
    g_main_loop_run(loop);
    worker.join();
    g_main_loop_unref(loop);
    EXPECT_EQ(clipboard_text(), "from a worker");

    EXPECT_EQ(write(nlohmann::json::object())["ok"], false);  // "text" is required
}

TEST(ClipboardWriteText, FailsWithoutADisplay) {
    auto out = write({{"text", "x"}});
    EXPECT_EQ(out["ok"], false);
    EXPECT_EQ(out["error"], "open clipboard: display clipboard unavailable");
}

}  // namespace
}  // namespace klavora::clipboard_commands
