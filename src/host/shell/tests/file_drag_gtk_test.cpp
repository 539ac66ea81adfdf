#include "platform/process/process.h"
#include "src/desktop/file_drag/file_drag.h"
#include "src/host/shell/shell.h"

#include "testsupport/temp_dir.h"
#include "testsupport/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace klavora::shell {
namespace {

using file_drag::Outcome;
using file_drag::PagePoint;

bool xdotool(std::vector<std::string> args) {
    platform::process::SpawnOptions options;
    options.argv = {"xdotool"};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.stdout_mode = platform::process::Stdio::Null;
    options.stderr_mode = platform::process::Stdio::Null;
    return platform::process::run(options, std::chrono::seconds(10)).status.success();
}

// What the drag source reported, shared with the helper thread that plays the mouse.
struct Reports {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<Outcome> idle, held;
    std::vector<std::optional<PagePoint>> moves;
    std::optional<std::pair<bool, std::optional<PagePoint>>> ended;

    bool target_set = false;

    template <class F>
    bool wait(F done, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, limit, done);
    }
};

class ShellFileDrag : public ::testing::Test {
protected:
    std::unique_ptr<App> build(std::vector<app_config::WindowConfig> windows) {
        app_config::Context ctx;
        ctx.resource_dir = dir.path().string();
        ctx.windows = std::move(windows);
        Builder builder;
        return builder.build(ctx);
    }
    testsupport::GtkOnXvfb x;
    testsupport::TempDir dir;
};

// A real drag on an X server: no button held means no drag; with the button held the files leave
// the window, the pointer is followed over the page and off it, and the drag ends once.
TEST_F(ShellFileDrag, FollowsARealDragFromPressToRelease) {
    ASSERT_FALSE(x.display().empty());
    const auto file = (dir / "a.txt").string();
    std::ofstream(file) << "a";
    auto app = build({{.label = "main", .title = "Main", .width = 400, .height = 300, .url = "about:blank", .visible = true}});
    auto shell = app->state().get<file_drag::DragShell>();

    Reports reports;
    auto request = [&](std::uint64_t id) {
        file_drag::DragRequest r;
        r.label = "main";
        r.paths = {file};
        r.drag_id = id;
        r.moved = [&](const std::optional<PagePoint>& p) {
            std::lock_guard lock(reports.mutex);
            reports.moves.push_back(p);
            reports.cv.notify_all();
        };
        r.ended = [&](bool dropped, const std::optional<PagePoint>& p) {
            std::lock_guard lock(reports.mutex);
            reports.ended.emplace(dropped, p);
            reports.cv.notify_all();
        };
        return r;
    };
    auto begin_from_helper = [&](std::uint64_t id, std::optional<Outcome> Reports::*slot) {
        shell->run_on_main_thread([&, id, slot] {
            auto outcome = shell->begin(request(id));
            std::lock_guard lock(reports.mutex);
            reports.*slot = outcome;
            reports.cv.notify_all();
        });
        return reports.wait([&] { return (reports.*slot).has_value(); });
    };

    std::thread mouse;
    app->run([&](App& a, RunEvent& event) {
        if (event.kind != RunEventKind::Ready) return;
        mouse = std::thread([&] {
            EXPECT_FALSE(testsupport::wait_for_window(x.display(), "^Main$").empty()) << "the window was never mapped";
            xdotool({"mousemove", "--sync", "50", "60"});
            begin_from_helper(1, &Reports::idle);
            xdotool({"mousedown", "1"});
            if (begin_from_helper(2, &Reports::held) && reports.held->kind == Outcome::Kind::Started) {
                shell->run_on_main_thread([&] {
                    shell->set_target(99, true);
                    std::lock_guard lock(reports.mutex);
                    reports.target_set = true;
                    reports.cv.notify_all();
                });
                reports.wait([&] { return reports.target_set; });
                // The pointer moves over the page until it is followed there (a point after the first).
                const auto followed = [&] {
                    return reports.moves.size() > 1 &&
                           std::any_of(reports.moves.begin() + 1, reports.moves.end(), [](const auto& p) { return p.has_value(); });
                };
                for (int x = 60; x <= 200; x += 20) {
                    xdotool({"mousemove", "--sync", std::to_string(x), "80"});
                    if (reports.wait(followed, std::chrono::seconds(1))) break;
                }
                xdotool({"mousemove", "700", "700"});
                reports.wait([&] { return !reports.moves.empty() && !reports.moves.back(); });
                xdotool({"mouseup", "1"});
                reports.wait([&] { return reports.ended.has_value(); });
            } else {
                xdotool({"mouseup", "1"});
            }
            a.request_exit(0);
        });
    });
    mouse.join();

    ASSERT_TRUE(reports.idle);
    EXPECT_EQ(reports.idle->kind, Outcome::Kind::NotStarted);
    ASSERT_TRUE(reports.held);
    ASSERT_EQ(reports.held->kind, Outcome::Kind::Started) << reports.held->error;
    ASSERT_FALSE(reports.moves.empty());
    ASSERT_TRUE(reports.moves.front());
    EXPECT_GE(reports.moves.front()->x, 40);
    EXPECT_LE(reports.moves.front()->x, 130);
    bool saw_inside_later = false;
    for (std::size_t i = 1; i < reports.moves.size(); ++i) saw_inside_later = saw_inside_later || reports.moves[i].has_value();
    EXPECT_TRUE(saw_inside_later);
    EXPECT_FALSE(reports.moves.back());
    ASSERT_TRUE(reports.ended);
    EXPECT_FALSE(reports.ended->first);
    EXPECT_FALSE(reports.ended->second);
}

// Without a window of that label there is nothing to drag from.
TEST_F(ShellFileDrag, UnknownViewHasNoWindow) {
    ASSERT_FALSE(x.display().empty());
    auto app = build({});
    auto shell = app->state().get<file_drag::DragShell>();
    file_drag::DragRequest r;
    r.label = "nowhere";
    EXPECT_EQ(shell->begin(r).error, "the web view has no window");
    shell->set_target(1, true);  // no drag: nothing happens
}

}  // namespace
}  // namespace klavora::shell
