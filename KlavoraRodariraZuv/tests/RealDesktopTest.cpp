// The helper on a real desktop (Xvfb, the accessibility bus, openbox) operating a Qt application.

#include "KlavoraRodariraZuv/tests/DesktopSuite.h"
#include "KlavoraRodariraZuv/tests/Installation.h"
#include "platform/desktop/Jpeg.h"
#include "KlavoraRodariraZuv/native/Base64.h"
#include "platform/desktop/x11/X11Clipboard.h"
#include "testsupport/env_guard.h"

#include <nlohmann/json.hpp>

#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace rodarira::test_support {
namespace {

using nlohmann::json;

const stdfs::path kFixture = stdfs::path(KLAVORA_BUILD_BIN_DIR).parent_path() / "tests" / "helper_fixture_app";

class RealDesktopSuite : public ::testing::Test {
protected:
    void SetUp() override {
        if (!desktop.ready()) GTEST_SKIP() << "no X server, D-Bus or window manager here";
        home = std::make_unique<testsupport::TempDir>();
        auto apps = home->path() / "data" / "applications";
        stdfs::create_directories(apps);
        std::ofstream(apps / "org.klavora.Fixture.desktop")
            << "[Desktop Entry]\nType=Application\nName=Fixture\nExec=" << kFixture.string() << "\n";
        extra = {{"HOME", home->path().string()},
                 {"XDG_DATA_HOME", (home->path() / "data").string()},
                 {"XDG_DATA_DIRS", (home->path() / "none").string()},
                 {"XDG_CACHE_HOME", (home->path() / "cache").string()},
                 {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
        fixture = desktop.start({kFixture.string()}, false, extra);
        SpawnOptions options;
        options.env_set = desktop.environment();
        for (auto& [k, v] : extra) options.env_set[k] = v;
        for (auto& [k, v] : helperSettings()) options.env_set[k] = v;
        options.stderr_mode = Stdio::Null;
        helper = install.start(options);
    }
    void TearDown() override {
        if (!desktop.ready()) return;
        helper.close_stdin();
        if (!helper.try_wait() && !helper.wait_for(std::chrono::seconds(12))) {
            helper.signal(SIGKILL);
            helper.wait();
        }
        fixture.signal_group(SIGTERM);
        fixture.wait_for(std::chrono::seconds(5));
    }
    // Settings the helper of a test starts with, besides the desktop's environment.
    virtual std::map<std::string, std::string> helperSettings() const { return {}; }
    // The reply to the request, collecting the event lines written before it.
    json request(const std::string& op, const json& args = json::object(), int seconds = 30) {
        auto id = "r" + std::to_string(next++);
        send(helper, json({{"id", id}, {"op", op}, {"args", args}}).dump());
        for (;;) {
            auto line = readLine(helper.stdout_fd(), std::chrono::seconds(seconds));
            if (line.empty()) return json::object();
            auto j = json::parse(line);
            if (j.contains("id") && j["id"] == id) return j;
            events.push_back(j);
        }
    }
    // Repeats `op` until `accept` holds or 20 seconds pass (the application starts on its own time).
    json until(const std::string& op, const json& args, const std::function<bool(const json&)>& accept) {
        json reply;
        for (int i = 0; i < 40; ++i) {
            reply = request(op, args);
            if (std::getenv("HELPER_TEST_TRACE")) {
                auto shown = reply;
                if (shown.contains("result")) shown["result"].erase("image");
                std::cerr << op << ": " << shown.dump().substr(0, 900) << "\n";
            }
            if (accept(reply)) return reply;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return reply;
    }
    // The fixture opened as a target (its window may take a moment to appear).
    std::string openFixture() {
        auto opened = until("open", {{"app", "org.klavora.Fixture"}, {"ownerToken", "task"}},
                            [](const json& r) { return r.value("ok", false); });
        return opened.value("ok", false) ? opened["result"]["targetId"].get<std::string>() : std::string();
    }
    static std::optional<std::string> elementWith(const json& observation, const std::string& label) {
        for (const auto& e : observation.value("elements", json::array()))
            if (e.value("label", "") == label || e.value("value", "") == label) return e["id"].get<std::string>();
        return std::nullopt;
    }

    RealDesktop desktop;
    Installation install;
    std::unique_ptr<testsupport::TempDir> home;
    std::map<std::string, std::string> extra;
    Child fixture;
    Child helper;
    std::vector<json> events;
    int next = 1;
};

TEST_F(RealDesktopSuite, ObservesClicksTypesAndCapturesAQtApplication) {
    auto status = request("status");
    ASSERT_EQ(status["ok"], true) << status.dump();
    EXPECT_EQ(status["result"]["protocolVersion"], 1);
    EXPECT_EQ(status["result"]["screenRecording"], true);

    auto apps = until("list_apps", {{"query", "fixture"}}, [](const json& r) {
        return r.value("ok", false) && !r["result"]["apps"].empty() && !r["result"]["apps"][0]["processIds"].empty();
    });
    ASSERT_FALSE(apps["result"]["apps"].empty()) << apps.dump();
    EXPECT_EQ(apps["result"]["apps"][0]["id"], "org.klavora.Fixture");

    auto target = openFixture();
    ASSERT_FALSE(target.empty());
    auto observation = until("observe", {{"targetId", target}}, [](const json& r) {
        return r.value("ok", false) && elementWith(r["result"], "Press me");
    })["result"];
    EXPECT_EQ(observation["window"], "Fixture");
    auto button = elementWith(observation, "Press me");
    auto field = elementWith(observation, "Name");
    ASSERT_TRUE(button && field) << observation["elements"].dump();

    auto windows = request("list_windows", {{"targetId", target}});
    ASSERT_EQ(windows["ok"], true) << windows.dump();
    ASSERT_FALSE(windows["result"]["windows"].empty());
    EXPECT_EQ(windows["result"]["windows"][0]["id"], observation["windowId"]);

    // A click on the button through accessibility.
    auto clicked = request("act", {{"targetId", target}, {"snapshotId", observation["snapshotId"]},
                                   {"action", "click"}, {"element", *button}});
    ASSERT_EQ(clicked["ok"], true) << clicked.dump();
    auto pressed = until("observe", {{"targetId", target}}, [](const json& r) {
        return r.value("ok", false) && elementWith(r["result"], "Pressed");
    });
    EXPECT_TRUE(elementWith(pressed["result"], "Pressed")) << pressed.dump();

    // Typing in the foreground: real key events, not taken for the user's.
    auto front = request("foreground", {{"targetId", target}, {"ownerToken", "task"}});
    ASSERT_EQ(front["ok"], true) << front.dump();
    auto typed = request("act", {{"targetId", target}, {"snapshotId", front["result"]["snapshotId"]},
                                 {"action", "type"}, {"element", *elementWith(front["result"], "Name")},
                                 {"text", "hello"}});
    ASSERT_EQ(typed["ok"], true) << typed.dump();
    auto value = until("observe", {{"targetId", target}}, [](const json& r) {
        return r.value("ok", false) && elementWith(r["result"], "hello");
    });
    EXPECT_TRUE(elementWith(value["result"], "hello")) << value.dump();
    for (const auto& e : events) EXPECT_NE(e.value("event", ""), "user_interrupted") << e.dump();

    // A capture of the window.
    auto shot = request("observe", {{"targetId", target}, {"screenshot", true}});
    ASSERT_EQ(shot["ok"], true) << shot.dump();
    auto bytes = base64Decode(shot["result"]["image"].get<std::string>());
    ASSERT_TRUE(bytes);
    auto image = platform::desktop::decode_jpeg(*bytes);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 420);
    EXPECT_EQ(image->height, 240);

    // The floating panel shows the task's frames as a tool window of its own.
    json task = {{"chatId", "chat"}, {"revision", 0}, {"enabled", true}, {"active", true},
                 {"floating", true}, {"targetId", target}, {"turnId", "turn"}};
    ASSERT_EQ(request("presentation", task)["ok"], true);
    ASSERT_EQ(request("observe", {{"targetId", target}, {"screenshot", true}})["ok"], true);
    task["revision"] = 1;
    auto panel = request("presentation", task);
    ASSERT_EQ(panel["ok"], true) << panel.dump();
    EXPECT_EQ(panel["result"]["floating"], true) << panel.dump();
    EXPECT_EQ(panel["result"]["viewCount"], 1);
    EXPECT_TRUE(panel["result"]["windowId"].is_number_integer());
    EXPECT_EQ(panel["result"]["canBecomeKey"], false);

    EXPECT_EQ(request("close", {{"targetId", target}})["ok"], true);
}

TEST_F(RealDesktopSuite, APasteLeavesTheUsersClipboardWhichOutlivesTheHelper) {
    testsupport::EnvGuard env;
    env.set("DISPLAY", desktop.environment().at("DISPLAY"));
    using platform::desktop::ClipboardItem;
    auto user = std::make_unique<platform::desktop::x11::X11Clipboard>();
    ASSERT_TRUE(user->write({ClipboardItem{{{"text/plain;charset=utf-8", std::string("the user's words")}}}}));

    auto target = openFixture();
    ASSERT_FALSE(target.empty());
    until("observe", {{"targetId", target}}, [](const json& r) {
        return r.value("ok", false) && elementWith(r["result"], "Name");
    });
    auto front = request("foreground", {{"targetId", target}, {"ownerToken", "task"}});
    ASSERT_EQ(front["ok"], true) << front.dump();
    auto field = elementWith(front["result"], "Name");
    auto focus = request("act", {{"targetId", target}, {"snapshotId", front["result"]["snapshotId"]},
                                 {"action", "type"}, {"element", *field}, {"text", ""}});
    ASSERT_EQ(focus["ok"], true) << focus.dump();
    auto pasted = request("act", {{"targetId", target}, {"snapshotId", focus["result"]["snapshotId"]},
                                  {"action", "paste"}, {"text", "pasted words"}});
    ASSERT_EQ(pasted["ok"], true) << pasted.dump();
    auto seen = until("observe", {{"targetId", target}}, [](const json& r) {
        return r.value("ok", false) && elementWith(r["result"], "pasted words");
    });
    EXPECT_TRUE(elementWith(seen["result"], "pasted words")) << seen.dump();

    // The user's content is back, now kept by the helper ...
    auto text = [&] {
        for (const auto& item : user->items())
            for (const auto& [type, data] : item.representations)
                if (type == "text/plain;charset=utf-8" && data) return *data;
        return std::string();
    };
    EXPECT_EQ(text(), "the user's words");
    // ... and still there once the helper has ended.
    helper.close_stdin();
    ASSERT_TRUE(helper.wait_for(std::chrono::seconds(12)));
    EXPECT_EQ(text(), "the user's words");
    // Taking the clipboard back ends the process that kept it.
    ASSERT_TRUE(user->write({ClipboardItem{{{"text/plain;charset=utf-8", std::string("done")}}}}));
}

TEST_F(RealDesktopSuite, ClipboardOperationsAndAPayloadPasteGoThroughTheSessionClipboard) {
    testsupport::EnvGuard env;
    env.set("DISPLAY", desktop.environment().at("DISPLAY"));
    using platform::desktop::ClipboardItem;
    auto user = std::make_unique<platform::desktop::x11::X11Clipboard>();
    auto offered = [&](const std::string& type) {
        for (const auto& item : user->items())
            for (const auto& [t, data] : item.representations)
                if (t == type && data) return *data;
        return std::string();
    };
    ASSERT_TRUE(user->write({ClipboardItem{{{"text/plain;charset=utf-8", std::string("the user's words")}}}}));

    auto got = request("clipboard_get");
    ASSERT_EQ(got["ok"], true) << got.dump();
    EXPECT_EQ(base64Decode(got["result"]["result"]["data"].get<std::string>()), "the user's words");

    auto set = request("clipboard_set", {{"base64", base64Encode("<b>bold</b>")}, {"uti", "public.html"}, {"alsoText", "bold"}});
    ASSERT_EQ(set["ok"], true) << set.dump();
    EXPECT_EQ(set["result"]["outcome"]["state"], "confirmedChange");
    EXPECT_EQ(offered("text/html"), "<b>bold</b>");  // what other programs of the session see
    EXPECT_EQ(offered("UTF8_STRING"), "bold");

    ASSERT_EQ(request("clipboard_save", {{"slot", "html"}})["ok"], true);
    ASSERT_TRUE(user->write({ClipboardItem{{{"text/plain;charset=utf-8", std::string("meanwhile")}}}}));
    auto restored = request("clipboard_restore", {{"slot", "html"}});
    ASSERT_EQ(restored["ok"], true) << restored.dump();
    EXPECT_EQ(restored["result"]["outcome"]["state"], "confirmedChange");
    EXPECT_EQ(offered("text/html"), "<b>bold</b>");
    EXPECT_EQ(request("clipboard_restore", {{"slot", "html"}})["error"],
              "Clipboard restore was refused before dispatch. Cause: Clipboard slot 'html' not found. Correct the clipboard "
              "request before retrying.");

    // A payload pasted into the application through a temporary write; the clipboard comes back.
    ASSERT_TRUE(user->write({ClipboardItem{{{"text/plain;charset=utf-8", std::string("the user's words")}}}}));
    auto target = openFixture();
    ASSERT_FALSE(target.empty());
    until("observe", {{"targetId", target}}, [](const json& r) { return r.value("ok", false) && elementWith(r["result"], "Name"); });
    auto front = request("foreground", {{"targetId", target}, {"ownerToken", "task"}});
    ASSERT_EQ(front["ok"], true) << front.dump();
    auto focus = request("act", {{"targetId", target}, {"snapshotId", front["result"]["snapshotId"]}, {"action", "type"},
                                 {"element", *elementWith(front["result"], "Name")}, {"text", ""}});
    ASSERT_EQ(focus["ok"], true) << focus.dump();
    auto pasted = request("act", {{"targetId", target}, {"snapshotId", focus["result"]["snapshotId"]}, {"action", "paste_payload"},
                                  {"text", "payload words"}});
    ASSERT_EQ(pasted["ok"], true) << pasted.dump();
    auto seen = until("observe", {{"targetId", target}}, [](const json& r) {
        return r.value("ok", false) && elementWith(r["result"], "payload words");
    });
    EXPECT_TRUE(elementWith(seen["result"], "payload words")) << seen.dump();
    EXPECT_EQ(offered("text/plain;charset=utf-8"), "the user's words");
    auto journal = request("mutation_watermark", {{"targetId", target}});
    ASSERT_EQ(journal["ok"], true) << journal.dump();
    EXPECT_TRUE(journal["result"]["watermark"].is_number());
    EXPECT_EQ(request("close", {{"targetId", target}})["ok"], true);
}

// A helper whose operations wait at most 3 seconds for their lanes.
class RealDesktopLanes : public RealDesktopSuite {
protected:
    std::map<std::string, std::string> helperSettings() const override { return {{"KLAVORA_OPERATION_LANE_WAIT_MS", "3000"}}; }
};

TEST_F(RealDesktopLanes, ActsOnOneWindowTakeTurnsThroughItsLane) {
    auto target = openFixture();
    ASSERT_FALSE(target.empty());
    auto observed = until("observe", {{"targetId", target}}, [](const json& r) {
        return r.value("ok", false) && elementWith(r["result"], "Press me");
    })["result"];
    auto click = [&](const json& observation) {
        return json({{"targetId", target}, {"snapshotId", observation["snapshotId"]}, {"action", "click"},
                     {"element", *elementWith(observation, "Press me")}});
    };
    auto first = request("act", click(observed));
    ASSERT_EQ(first["ok"], true) << first.dump();

    // The window's lane lies in the user's coordination folder, named after its owner and number.
    const auto root = install.coordinationFolder();
    const auto prefix = "window-" + std::to_string(observed["processId"].get<std::int64_t>()) + "-";
    const auto suffix = "-" + std::to_string(observed["windowId"].get<std::int64_t>()) + ".lock";
    stdfs::path lane;
    for (const auto& entry : stdfs::directory_iterator(root)) {
        auto name = entry.path().filename().string();
        if (name.starts_with(prefix) && name.ends_with(suffix)) lane = entry.path();
    }
    ASSERT_FALSE(lane.empty());
    auto turnstile = lane.string();
    turnstile.replace(turnstile.size() - 5, 5, ".turnstile.lock");
    int other = ::open(lane.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    // Another operation holds the window: the act waits in line (it holds the lane's turnstile) ...
    auto id = "r" + std::to_string(next++);
    send(helper, json({{"id", id}, {"op", "act"}, {"args", click(first["result"])}}).dump());
    auto waiting = [&] {
        int probe = ::open(turnstile.c_str(), O_RDWR | O_CLOEXEC);
        if (probe < 0) return false;
        bool taken = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
        ::close(probe);
        return taken;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!waiting() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(waiting());
    // ... and goes on once the lane is free.
    ::flock(other, LOCK_UN);
    json second;
    for (;;) {
        auto line = readLine(helper.stdout_fd(), std::chrono::seconds(30));
        ASSERT_FALSE(line.empty());
        second = json::parse(line);
        if (second.value("id", "") == id) break;
    }
    ASSERT_EQ(second["ok"], true) << second.dump();

    // Held past the helper's lane wait: refused before anything was sent.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    auto refused = request("act", click(second["result"]));
    EXPECT_EQ(refused["error"], "Timed out waiting for the desktop operation lane lock at " + lane.string() + ".");
    ::close(other);
    auto third = request("act", click(second["result"]));
    EXPECT_EQ(third["ok"], true) << third.dump();
    EXPECT_EQ(request("close", {{"targetId", target}})["ok"], true);
}

TEST_F(RealDesktopLanes, TakingOverAndFocusingWaitForTheDesktopsLaneThenBringTheWindowForward) {
    auto target = openFixture();
    ASSERT_FALSE(target.empty());
    auto observed = until("observe", {{"targetId", target}}, [](const json& r) { return r.value("ok", false); })["result"];
    const json view = {{"targetId", target}, {"windowId", observed["windowId"]}, {"ownerToken", "task"}};
    auto frontmost = [&] { return request("status")["result"].value("frontmostProcessId", 0); };
    auto frontmostBecomes = [&](pid_t pid) {
        for (int i = 0; i < 40 && frontmost() != pid; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return frontmost() == pid;
    };
    // Another application in front (the window manager focuses a new window), not opened as a target.
    std::vector<Child> others;
    auto bringAnotherForward = [&] {
        others.push_back(desktop.start({kFixture.string()}, false, extra));
        return frontmostBecomes(others.back().pid());
    };
    ASSERT_TRUE(bringAnotherForward());

    // A reader elsewhere holds the desktop's lane: both are refused after the lane wait, nothing moved.
    const auto lane = install.coordinationFolder() / "global.lock";
    stdfs::create_directories(lane.parent_path());
    int other = ::open(lane.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
    const auto timedOut = "Timed out waiting for the desktop operation lane lock at " + lane.string() + ".";
    EXPECT_EQ(request("focus_view", view)["error"], timedOut);
    EXPECT_EQ(request("take_over", view)["error"], timedOut);
    EXPECT_EQ(frontmost(), others.back().pid());
    ::close(other);

    EXPECT_EQ(request("focus_view", view)["ok"], true);
    EXPECT_TRUE(frontmostBecomes(fixture.pid()));
    ASSERT_TRUE(bringAnotherForward());
    auto taken = request("take_over", view);
    EXPECT_EQ(taken["ok"], true) << taken.dump();
    EXPECT_TRUE(frontmostBecomes(fixture.pid()));
    EXPECT_EQ(request("observe", {{"targetId", target}})["error"],
              "The user took over this app. Open a new app session to continue.");
    for (auto& child : others) {
        child.signal_group(SIGTERM);
        child.wait_for(std::chrono::seconds(5));
    }
}

}  // namespace
}  // namespace rodarira::test_support
