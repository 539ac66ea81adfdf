#include "src/desktop/chat_window/chat_window.h"
#include "src/host/shell/shell.h"

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"
#include "testsupport/xvfb.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace klavora::shell {
namespace {

bool has(const std::vector<std::string>& labels, const std::string& label) {
    return std::find(labels.begin(), labels.end(), label) != labels.end();
}

// Detached chat windows are real windows: opened and retitled by label, gone once closed.
TEST(ShellChatWindows, OpensRetitlesAndClosesADetachedWindow) {
    testsupport::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty());
    testsupport::EnvGuard env;
    env.set("DISPLAY", xvfb.display()).unset("WAYLAND_DISPLAY").set("GDK_BACKEND", "x11");
    testsupport::TempDir dir;

    app_config::Context ctx;
    ctx.resource_dir = dir.path().string();
    ctx.windows.push_back({.label = "main", .title = "Main", .width = 400, .height = 300, .url = "about:blank"});

    Builder builder;
    auto app = builder.build(ctx);
    auto shell = app->state().get<chat_window::WindowShell>();

    std::vector<std::string> after_open, at_exit;
    bool existed = false;
    app->run([&](App& a, RunEvent& event) {
        if (event.kind == RunEventKind::Ready) {
            chat_window::open_chat_window(*shell, "c1", std::string("First"));
            chat_window::set_chat_window_title(*shell, "c1", std::string("Second"));
            after_open = a.window_labels();
            existed = shell->exists("chat:c1");
            chat_window::close_chat_window(*shell, "c1");
            a.request_exit(0);
        } else if (event.kind == RunEventKind::Exit) {
            at_exit = a.window_labels();
        }
    });

    EXPECT_TRUE(existed);
    EXPECT_TRUE(has(after_open, "main"));
    EXPECT_TRUE(has(after_open, "chat:c1"));
    EXPECT_TRUE(has(at_exit, "main"));
    EXPECT_FALSE(has(at_exit, "chat:c1"));
    EXPECT_TRUE(chat_window::detached_chat_ids(*shell).empty());
}

}  // namespace
}  // namespace klavora::shell
