// Operations that change the desktop take turns with every other desktop operation of the user
// through the lanes in the coordination folder; here another process's lock stands in for the
// other operation.

#include "KlavoraRodariraZuv/tests/HelperFixture.h"

#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

namespace rodarira::test_support {
namespace {

namespace pd = platform::desktop;
using nlohmann::json;

class Lanes : public HelperFixture {
protected:
    void SetUp() override {
        app = addTextEditor();
        target = openTarget(app, {{"ownerToken", "task-1"}});
        ASSERT_FALSE(target.empty());
        lane = temp.path() / "glimmet" / "global.lock";
        std::filesystem::create_directories(lane.parent_path());
        other = ::open(lane.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(other, 0);
    }
    void TearDown() override { ::close(other); }

    // Sends the request and lets a virtual second pass; the reply, or nothing while it waits.
    std::optional<json> sendAndWait(const std::string& id, const std::string& op, const json& args) {
        controller->receive(json({{"id", id}, {"op", op}, {"args", args}}).dump());
        run(1'000'000'000LL);
        for (const auto& line : sink.lines)
            if (auto j = json::parse(line); j.value("id", "") == id) return j;
        return std::nullopt;
    }
    std::string timedOut() const { return "Timed out waiting for the desktop operation lane lock at " + lane.string() + "."; }

    AppScript app;
    std::string target;
    std::filesystem::path lane;
    int other = -1;  // another process's hold on the desktop's lane
};

TEST_F(Lanes, WhatChangesTheWholeDesktopWaitsForEveryOtherOperation) {
    result("clipboard_set", {{"text", "saved"}});
    result("clipboard_save", {{"slot", "s"}});
    desktop.frontmost.reset();
    struct Case {
        std::string op;
        json args;
    };
    const std::vector<Case> cases = {
        {"focus_view", {{"targetId", target}, {"windowId", app.window}, {"ownerToken", "task-1"}}},
        {"clipboard_set", {{"text", "mine"}}},
        {"clipboard_clear", json::object()},
        {"clipboard_restore", {{"slot", "s"}}},
        {"take_over", {{"targetId", target}, {"windowId", app.window}, {"ownerToken", "task-1"}}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        desktop.clipboard_items = {pd::ClipboardItem{{{"text/plain", std::string("user's")}}}};
        const auto activations = desktop.activations.size();
        // Even a reader elsewhere holds it up: past the lane wait it is refused, having changed nothing.
        ASSERT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
        EXPECT_EQ(error(c.op, c.args), timedOut());
        EXPECT_EQ(desktop.clipboard_items.size(), 1u);
        EXPECT_EQ(desktop.activations.size(), activations);

        // It waits without holding up the helper, and goes on once the lane is free.
        auto id = "waiting-" + std::to_string(n++);
        EXPECT_FALSE(sendAndWait(id, c.op, c.args));
        auto meanwhile = sendAndWait("meanwhile-" + id, "status", json::object());
        ASSERT_TRUE(meanwhile);
        EXPECT_EQ((*meanwhile)["ok"], true);
        ::flock(other, LOCK_UN);
        run();
        auto reply = replyTo(id);
        EXPECT_EQ(reply["ok"], true) << reply.dump();
    }
    // The last case handed the view over for good.
    EXPECT_EQ(desktop.frontmost, app.pid);
    EXPECT_EQ(error("observe", {{"targetId", target}}), "The user took over this app. Open a new app session to continue.");
}

TEST_F(Lanes, RefusalsOfTheRequestItselfDoNotWait) {
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(error("focus_view", {{"targetId", target}, {"windowId", app.window}, {"ownerToken", "other"}}),
              "This app view belongs to another task.");
    EXPECT_EQ(error("take_over", {{"targetId", target}, {"windowId", app.window}, {"ownerToken", "other"}}),
              "This app view is no longer available for takeover.");
    EXPECT_EQ(error("clipboard_set", json::object()), "Give the clipboard text or base64 data.");
    EXPECT_EQ(error("clipboard_restore", json::object()), "Missing slot.");
    // Ending a target changes nothing on the desktop and never waits.
    EXPECT_EQ(result("close", {{"targetId", target}}).size(), 1u);  // only the duration
}

TEST_F(Lanes, LaunchingSharesTheDesktopWithReadersAndWaitsForAWriter) {
    // An installed application that is not running; launching it adds its process and window.
    const std::string id = "org.example.Viewer";
    auto exe = (temp.path() / "bin-viewer").string();
    std::ofstream(exe) << "program viewer";
    auto entryPath = (temp.path() / "applications" / (id + ".desktop")).string();
    std::ofstream(entryPath) << "[Desktop Entry]\n";
    desktop.add_entry(pd::DesktopEntry{id, entryPath, "Viewer", exe, {"Utility"}, std::nullopt});
    int launches = 0;
    desktop.launcher = [&](const pd::DesktopEntry&) {
        if (++launches == 1) {
            desktop.add_app(600, "Viewer", id, exe).info.entry_path = entryPath;
            desktop.add_window(600, 0x500001, {200, 100, 640, 480}, "Viewer Window");
        } else {
            desktop.add_process(600, exe, launches);
            desktop.app(600)->info.terminated = false;
        }
        return 600;
    };

    // Another operation changing the whole desktop: the launch waits for it.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(sendAndWait("open", "open", {{"app", entryPath}}));
    EXPECT_EQ(launches, 0);
    ::flock(other, LOCK_UN);
    run();
    auto opened = replyTo("open");
    ASSERT_EQ(opened["ok"], true) << opened.dump();
    EXPECT_EQ(launches, 1);
    result("close", {{"targetId", opened["result"]["targetId"]}});

    // Another reader: the launch goes ahead beside it.
    desktop.end_process(600);
    ASSERT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
    ASSERT_EQ(call("open", {{"app", entryPath}})["ok"], true);
    EXPECT_EQ(launches, 2);
}

}  // namespace
}  // namespace rodarira::test_support
