#include "src/host/shell/shell.h"
#include "src/host/shell/window_state.h"

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"
#include "testsupport/xvfb.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace klavora::shell {
namespace {

const std::vector<std::string> kExcluded = {"recorder", "recording-preview", "recording-library"};

nlohmann::json read_json(const std::filesystem::path& p) {
    std::ifstream in(p);
    return nlohmann::json::parse(in);
}

TEST(WindowState, RemembersWindowsButNeverTheRecorderOnes) {
    testsupport::TempDir dir;
    auto file = dir / "window-state.json";
    {
        WindowStateStore store(file, kExcluded);
        store.put("main", {10, 20, 800, 600, false});
        store.put("chat:c1", {0, 0, 680, 840, true});
        store.put("recorder", {1, 1, 300, 200, false});
        store.put("chat:c2", {0, 0, 0, 0, false});  // not a window's size
        store.save();
    }
    WindowStateStore again(file, kExcluded);
    EXPECT_EQ(again.get("main"), (WindowGeometry{10, 20, 800, 600, false}));
    EXPECT_EQ(again.get("chat:c1"), (WindowGeometry{0, 0, 680, 840, true}));
    EXPECT_FALSE(again.get("recorder"));
    EXPECT_FALSE(again.get("chat:c2"));
    EXPECT_FALSE(again.remembers("recording-library"));
}

TEST(WindowState, DamagedFileCountsAsEmpty) {
    testsupport::TempDir dir;
    auto file = dir / "window-state.json";
    for (const char* content : {"{not json", R"({"main":{"x":"a"}})", R"([1,2])"}) {
        std::ofstream(file) << content;
        WindowStateStore store(file, kExcluded);
        EXPECT_FALSE(store.get("main")) << content;
        store.put("main", {1, 2, 300, 200, false});
        store.save();
        EXPECT_EQ(read_json(file)["main"]["width"], 300) << content;
    }
    // No file at all (and no folder to write one): nothing is remembered and nothing throws.
    WindowStateStore none(dir / "missing" / "window-state.json", kExcluded);
    none.put("main", {1, 2, 300, 200, false});
    EXPECT_NO_THROW(none.save());
}

// Runs the shell once with one main window and exits once the window is mapped: the exit request
// waits behind the window's pending events, so its geometry is recorded first.
void run_once(const std::filesystem::path& state_file, const std::string& display) {
    app_config::Context ctx;
    ctx.window_state_file = state_file.string();
    ctx.window_state_excluded = kExcluded;
    ctx.windows.push_back({.label = "main", .title = "Main", .width = 400, .height = 300, .url = "about:blank"});
    Builder builder;
    auto app = builder.build(ctx);
    std::thread exiter;
    app->run([&](App& a, RunEvent& event) {
        if (event.kind == RunEventKind::Ready)
            exiter = std::thread([&a, &display] {
                EXPECT_FALSE(testsupport::wait_for_window(display, "^Main$").empty()) << "the window was never mapped";
                a.request_exit(0);
            });
    });
    exiter.join();
}

TEST(WindowState, TheShellRecordsAndRestoresWindowSizes) {
    testsupport::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty());
    testsupport::EnvGuard env;
    env.set("DISPLAY", xvfb.display()).unset("WAYLAND_DISPLAY").set("GDK_BACKEND", "x11");
    testsupport::TempDir dir;
    auto file = dir / "window-state.json";

    run_once(file, xvfb.display());
    auto first = read_json(file);
    EXPECT_EQ(first["main"]["width"], 400);
    EXPECT_EQ(first["main"]["height"], 300);

    // A remembered size wins over the configured one, and survives the next run unchanged.
    first["main"]["width"] = 640;
    first["main"]["height"] = 480;
    std::ofstream(file) << first.dump();
    run_once(file, xvfb.display());
    auto second = read_json(file);
    EXPECT_EQ(second["main"]["width"], 640);
    EXPECT_EQ(second["main"]["height"], 480);
}

}  // namespace
}  // namespace klavora::shell
