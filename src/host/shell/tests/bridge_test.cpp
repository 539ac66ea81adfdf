#include "platform/process/process.h"
#include "src/host/shell/shell.h"
#include "testsupport/temp_dir.h"
#include "testsupport/xvfb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace klavora::shell {
namespace {

using dispatch::Json;

using testsupport::Xvfb;

constexpr const char* kPage = R"HTML(<!doctype html><html><body><script>
(async () => {
  const ipc = window.__KLAVORA_IPC__;
  const events = [];
  ipc.listen((text) => events.push(text));
  const frameReport = new Promise((resolve) => window.addEventListener("message", (e) => resolve(String(e.data))));
  const frame = document.createElement("iframe");
  frame.srcdoc = "<script>parent.postMessage(typeof window.__KLAVORA_IPC__ + ' ' + " +
    "typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.klavoraInvoke), '*')<\/script>";
  document.body.appendChild(frame);
  const answers = [];
  answers.push(await ipc.invoke("echo_value", '{"value":{"z":1,"a":18446744073709551615}}'));
  answers.push(await ipc.invoke("emit_then_answer", {}));
  answers.push(await ipc.invoke("Echo_value", {}));
  answers.push(await ipc.invoke("echo_value", {}));
  await ipc.emit("app:close-flushed", '{"big":18446744073709551615}');
  const received = [];
  const stream = ipc.channel((bytes) => received.push(Array.from(bytes)));
  answers.push(await ipc.invoke("open_stream", { onData: stream }));
  answers.push(await ipc.invoke("open_stream", { onData: "not a channel" }));
  const traversal = await fetch("klavora://app/../secret.txt").then((r) => "status " + r.status, () => "refused");
  const shell = [
    ipc.label,
    await ipc.invoke("plugin:window|create", {}),
    await ipc.invoke("plugin:app|name", {}),
    await ipc.invoke("plugin:window|close", {}),
    await ipc.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }),
  ];
  await ipc.invoke("report", JSON.stringify({ answers, events, frame: await frameReport, traversal, received, shell }));
})();
</script></body></html>)HTML";

TEST(ShellBridge, PagesOfTheAppSchemeCallCommandsAndReceiveEvents) {
    Xvfb xvfb;
    ::setenv("DISPLAY", xvfb.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
    ::setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);

    app_config::Context ctx;
    ctx.authority = std::make_shared<const app_config::CommandAuthority>(app_config::build_capability_table(app_config::catalogue()));
    ctx.windows.push_back({.label = "main", .title = "t", .width = 400, .height = 300, .url = "klavora://app/index.html",
                           .visible = false});

    std::string report;
    App* running = nullptr;
    auto table = std::make_shared<dispatch::CommandTable>();
    table->add_inline("echo_value", [](dispatch::Call& c) -> Json { return c.arg<Json>("value"); });
    table->add_task("emit_then_answer", [](dispatch::Call& c) -> Json {
        dispatch::emit(c.app().events(), "test:event", dispatch::EventTarget::window(c.window()),
                       R"({"n":9007199254740993})");
        return c.window();
    });
    table->add_task("open_stream", [](dispatch::Call& c) -> Json {
        auto channel = c.channel("onData");
        channel->send(std::string("\x00\xff\x41", 3));
        channel->send("hi");
        return channel->id();
    });
    table->add_inline("report", [&](dispatch::Call& c) -> Json {
        report = c.payload().json()->dump();
        running->request_exit(0);
        return nullptr;
    });

    auto app = Builder()
                   .commands(table)
                   .pages([](std::string_view path) {
                       AppResponse page;
                       if (asset_key_for(path) != "/index.html") return page;
                       page.status = 200;
                       page.content_type = "text/html";
                       page.body = kPage;
                       return page;
                   })
                   .build(ctx);
    running = app.get();
    std::vector<std::string> heard;
    app->listen("app:close-flushed", [&](const std::string& window, const std::string& payload) {
        heard.push_back(window + " " + payload);
    });
    std::atomic<bool> finished{false};
    std::thread guard([&] {
        for (int i = 0; i < 600 && !finished; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!finished) running->request_exit(3);
    });
    int status = app->run([](App&, RunEvent&) {});
    finished = true;
    guard.join();
    app.reset();

    ASSERT_EQ(status, 0) << "the page did not report";
    Json r = Json::parse(report);
    ASSERT_EQ(r["answers"].size(), 6u);
    EXPECT_EQ(r["received"].dump(), "[[0,255,65],[104,105]]");
    EXPECT_EQ(r["answers"][5],
              R"({"ok":false,"error":"invalid args `onData` for command `open_stream`: invalid channel value `\"not a channel\"`, expected a string in the `__CHANNEL__:ID` format"})");
    EXPECT_EQ(r["answers"][0], R"({"ok":true,"value":{"z":1,"a":18446744073709551615}})");
    EXPECT_EQ(r["answers"][1], R"({"ok":true,"value":"main"})");
    EXPECT_EQ(r["answers"][2], R"({"ok":false,"error":"Command Echo_value not found"})");
    EXPECT_EQ(r["answers"][3],
              R"({"ok":false,"error":"invalid args `value` for command `echo_value`: command echo_value missing required key value"})");
    ASSERT_EQ(r["events"].size(), 1u);
    EXPECT_EQ(r["events"][0], R"({"event":"test:event","payload":{"n":9007199254740993}})");
    EXPECT_EQ(r["frame"], "undefined undefined");
    EXPECT_NE(r["traversal"], "status 200");
    EXPECT_EQ(heard, std::vector<std::string>{R"(main {"big":18446744073709551615})"});
    // Shell operations: only those the main window's capability grants.
    ASSERT_EQ(r["shell"].size(), 5u);
    EXPECT_EQ(r["shell"][0], "main");
    EXPECT_EQ(r["shell"][1], R"({"ok":false,"error":"plugin:window|create not allowed on window \"main\""})");
    EXPECT_EQ(r["shell"][2], R"({"ok":true,"value":"Klavora"})");
    EXPECT_EQ(r["shell"][3], R"({"ok":false,"error":"plugin:window|close not allowed on window \"main\""})");
    EXPECT_EQ(r["shell"][4], R"({"ok":false,"error":"Not allowed to open url file:///etc/passwd"})");
}

}  // namespace
}  // namespace klavora::shell
