#include "src/desktop/chat_window/chat_window.h"
#include "src/host/shell/shell.h"

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"
#include "testsupport/xvfb.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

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

namespace klavora::shell {
namespace {

constexpr const char* kHandBackPage = R"HTML(<!doctype html><html><body><script>
(async () => {
  const ipc = window.__KLAVORA_IPC__;
  if (!ipc.label.startsWith("chat:")) return;
  ipc.listen(async (text) => {
    if (JSON.parse(text).event !== "window:close-requested") return;
    await ipc.invoke("closing_seen", {});
    await ipc.invoke("plugin:window|destroy", {});
  });
  await ipc.invoke("plugin:event|listen", { event: "window:close-requested" });
  await ipc.invoke("page_ready", {});
})();
</script></body></html>)HTML";

// A detached window whose page follows close requests stays open until its page is done.
TEST(ShellChatWindows, APageThatHandlesCloseRequestsClosesItsWindowItself) {
    testsupport::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty());
    testsupport::EnvGuard env;
    env.set("DISPLAY", xvfb.display()).unset("WAYLAND_DISPLAY").set("GDK_BACKEND", "x11").set("WEBKIT_DISABLE_COMPOSITING_MODE", "1");

    app_config::Context ctx;
    ctx.authority = std::make_shared<const app_config::CommandAuthority>(app_config::build_capability_table(app_config::catalogue()));
    ctx.windows.push_back({.label = "main", .title = "Main", .width = 400, .height = 300, .url = "klavora://app/index.html", .visible = false});

    App* running = nullptr;
    std::shared_ptr<chat_window::WindowShell> shell;
    std::atomic<bool> open_when_seen{false};
    auto table = std::make_shared<dispatch::CommandTable>();
    table->add_inline("page_ready", [&](dispatch::Call&) -> dispatch::Json {
        chat_window::close_chat_window(*shell, "c1");
        return nullptr;
    });
    table->add_inline("closing_seen", [&](dispatch::Call&) -> dispatch::Json {
        open_when_seen = shell->exists("chat:c1");
        return nullptr;
    });
    auto app = Builder()
                   .commands(table)
                   .pages([](std::string_view path) {
                       AppResponse page;
                       if (asset_key_for(path) != "/index.html") return page;
                       page.status = 200;
                       page.content_type = "text/html";
                       page.body = kHandBackPage;
                       return page;
                   })
                   .build(ctx);
    running = app.get();
    shell = app->state().get<chat_window::WindowShell>();
    std::vector<std::string> labels;
    std::atomic<bool> finished{false};
    std::thread guard([&] {
        for (int i = 0; i < 600 && !finished; ++i) {
            if (open_when_seen && !shell->exists("chat:c1")) {
                running->request_exit(0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!finished) running->request_exit(3);
    });
    int status = app->run([&](App& a, RunEvent& event) {
        if (event.kind == RunEventKind::Ready) chat_window::open_chat_window(*shell, "c1", std::string("Chat"));
        if (event.kind == RunEventKind::Exit) labels = a.window_labels();
    });
    finished = true;
    guard.join();
    EXPECT_EQ(status, 0) << "the page did not close its window";
    EXPECT_TRUE(open_when_seen);
    EXPECT_FALSE(has(labels, "chat:c1"));
}

}  // namespace
}  // namespace klavora::shell
