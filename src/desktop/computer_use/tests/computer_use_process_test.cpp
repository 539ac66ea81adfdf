// The main application's side of Computer Use with its real peers: klavora-invoke installed as the
// application, the stand-in sidecar, and the computer-use helper it starts, in one installation
// prefix whose manifest makes the helper trust the chain.

#include "platform/codeidentity/codeidentity.h"
#include "platform/process/process.h"
#include "src/agents/sidecar/tests/sidecar_fixture.h"
#include "src/storage/db/db.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

namespace klavora::computer_use {
namespace {

namespace stdfs = std::filesystem;
using json = nlohmann::json;

class InstalledApplication {
public:
    InstalledApplication() {
        auto bin = prefix() / "bin";
        auto share = prefix() / "share" / "klavora";
        stdfs::create_directories(bin);
        stdfs::create_directories(share / "sidecar");
        stdfs::copy_file(stdfs::path(KLAVORA_BUILD_BIN_DIR) / "klavora-invoke", bin / "Klavora");
        stdfs::copy_file(stdfs::path(KLAVORA_BUILD_BIN_DIR) / "KlavoraRodariraZuv", bin / "KlavoraRodariraZuv");
        stdfs::copy_file(sidecar::test_support::standin_path(), share / "sidecar" / "klavora-sidecar");
        sidecar::test_support::install_cli(share / "sidecar" / "vendor" / "klavora");
        // The browser host program itself is not part of this build; a file stands in for it.
        std::ofstream(bin / "KlavoraBrowserHost") << "host";
        stdfs::create_directories(share / "browser-companion");
        std::ofstream(share / "browser-companion" / "id.txt") << "kaljcebmoadjgnfhjhoebdpmifkgjblh\n";
        platform::codeidentity::Manifest manifest;
        for (auto [role, path] : {std::pair{"helper", "bin/KlavoraRodariraZuv"}, std::pair{"host", "bin/Klavora"},
                                  std::pair{"sidecar", "share/klavora/sidecar/klavora-sidecar"}})
            manifest.programs.push_back({role, path, platform::codeidentity::sha256File((prefix() / path).string())});
        auto manifest_path = prefix() / platform::codeidentity::kManifestRelativePath;
        stdfs::create_directories(manifest_path.parent_path());
        std::ofstream(manifest_path) << platform::codeidentity::writeManifest(manifest);
        for (const auto& folder : {dir_.path(), prefix(), bin, prefix() / "share", share})
            stdfs::permissions(folder, stdfs::perms::owner_all | stdfs::perms::group_read | stdfs::perms::group_exec |
                                           stdfs::perms::others_read | stdfs::perms::others_exec);

        env_.set("HOME", (dir_ / "home").string())
            .set("XDG_CONFIG_HOME", (dir_ / "home" / ".config").string())
            .set("KLAVORA_APP_DATA", app_data().string())
            .set("KLAVORA_DATA_DIR", (dir_ / "user-data").string())
            .set("KLAVORA_CONFIG_DIR", (dir_ / "config").string())
            .set("KLAVORA_COORDINATION_FOLDER", (dir_ / "glimmet").string())
            .unset("DISPLAY")
            .unset("DBUS_SESSION_BUS_ADDRESS")
            .unset("KLAVORA_STANDIN_MODE");
        stdfs::create_directories(app_data());
        {
            auto pools = db::Db::open_file(app_data() / "chat.db");
            db::Db(pools).write()->exec("INSERT INTO chats (id, workspace_id) VALUES ('c1', 'w1')");
        }

        platform::process::SpawnOptions options;
        options.argv = {(bin / "Klavora").string()};
        options.stdin_mode = options.stdout_mode = platform::process::Stdio::Pipe;
        options.stderr_mode = platform::process::Stdio::Null;
        app_ = platform::process::spawn(options);
        reader_ = std::thread([this] { read_lines(); });
    }

    ~InstalledApplication() {
        app_.close_stdin();
        if (!app_.wait_for(std::chrono::seconds(20))) {
            app_.signal(SIGKILL);
            app_.wait();
        }
        reader_.join();
    }

    stdfs::path prefix() const { return dir_ / "prefix"; }
    stdfs::path app_data() const { return dir_ / "app-data"; }
    stdfs::path home() const { return dir_ / "home"; }

    // One command through the application's line protocol; its answer line.
    json call(const std::string& cmd, const json& payload) {
        std::size_t answered;
        {
            std::lock_guard lock(mutex_);
            answered = answers_.size();
        }
        std::string line = json{{"cmd", cmd}, {"payload", payload}}.dump() + "\n";
        EXPECT_EQ(::write(app_.stdin_fd(), line.data(), line.size()), static_cast<ssize_t>(line.size()));
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(60), [&] { return answers_.size() > answered; });
        return answers_.size() > answered ? answers_[answered] : json();
    }

    // Waits for an event named `name` whose payload `match` accepts; answers the payload.
    json event(const std::string& name, const std::function<bool(const json&)>& match = {}) {
        std::unique_lock lock(mutex_);
        json found;
        cv_.wait_for(lock, std::chrono::seconds(30), [&] {
            for (const auto& e : events_)
                if (e["event"] == name && (!match || match(e["payload"]))) return found = e["payload"], true;
            return false;
        });
        return found;
    }

    // A line the stand-in sidecar saw (the application's answers to its requests among them).
    json seen(const std::function<bool(const json&)>& match) {
        auto seen_line = [](const json& payload) {
            auto line = json::parse(payload.get<std::string>(), nullptr, false);
            if (!line.is_object() || line.value("kind", "") != "seen") return json();
            return json::parse(line["line"].get<std::string>(), nullptr, false);
        };
        auto payload = event("sidecar:event", [&](const json& p) {
            auto line = seen_line(p);
            return line.is_object() && match(line);
        });
        return payload.is_string() ? seen_line(payload) : json();
    }

private:
    void read_lines() {
        std::string buffer;
        char chunk[4096];
        for (;;) {
            ssize_t n = ::read(app_.stdout_fd(), chunk, sizeof chunk);
            if (n <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(n));
            for (auto cut = buffer.find('\n'); cut != std::string::npos; cut = buffer.find('\n')) {
                auto line = json::parse(buffer.substr(0, cut), nullptr, false);
                buffer.erase(0, cut + 1);
                std::lock_guard lock(mutex_);
                if (line.contains("event")) events_.push_back(line);
                else answers_.push_back(line);
                cv_.notify_all();
            }
        }
    }

    testsupport::TempDir dir_;
    testsupport::EnvGuard env_;
    platform::process::Child app_;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<json> answers_, events_;
};

json control(const std::string& request_id, const std::string& operation, json args = json::object()) {
    return {{"chatId", "c1"}, {"requestId", request_id}, {"operation", operation}, {"args", std::move(args)}};
}

TEST(ComputerUseInstalled, TheSwitchAndTheAgentsRequestFollowThePreferencesThroughTheHelper) {
    InstalledApplication app;
    EXPECT_EQ(app.call("computer_use_control", control("r0", "status")), (json{{"ok", false}, {"error", "sidecar not running"}}));
    ASSERT_EQ(app.call("remote_control_rename", {{"args", {{"chatSessionId", "c1"}, {"name", "Desk"}}}})["ok"], true);

    ASSERT_EQ(app.call("computer_use_control", control("r1", "configure", {{"enabled", true}})), (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(app.event("computer-use:switch"), (json{{"enabled", true}}));

    // The helper answers the status through the sidecar; its permissions reach the main window.
    ASSERT_EQ(app.call("computer_use_control", control("r2", "status"))["ok"], true);
    auto reply = app.event("computer-use:reply", [](const json& p) { return p.value("id", "") == "r2"; });
    ASSERT_TRUE(reply.is_object()) << "no reply from the helper";
    EXPECT_EQ(reply["ok"], true) << reply.dump();
    EXPECT_EQ(reply["result"]["protocolVersion"], 1);
    auto diagnostic = app.event("capability:diagnostic");
    EXPECT_EQ(diagnostic["kind"], "computer_permissions");
    EXPECT_TRUE(diagnostic["accessibility"].is_boolean());

    // The agent asks to use the computer: the switch is on, so no card is needed.
    auto answered_on = app.seen([](const json& l) { return l.value("type", "") == "browser_response" && l.value("id", "") == "ask-r2"; });
    EXPECT_EQ(answered_on["ok"], true) << answered_on.dump();
    EXPECT_EQ(answered_on["result"], (json{{"status", "already_on"}, {"rodariraZuv", "on"}, {"declined", false}}));

    // Switched off, the same request shows the card once.
    ASSERT_EQ(app.call("computer_use_control", control("r3", "configure", {{"enabled", false}}))["ok"], true);
    EXPECT_EQ(app.event("computer-use:switch", [](const json& p) { return p["enabled"] == false; }), (json{{"enabled", false}}));
    ASSERT_EQ(app.call("computer_use_control", control("r4", "status"))["ok"], true);
    auto answered_off = app.seen([](const json& l) { return l.value("type", "") == "browser_response" && l.value("id", "") == "ask-r4"; });
    EXPECT_EQ(answered_off["result"], (json{{"status", "asked"}, {"rodariraZuv", "off"}, {"declined", false}}));
    EXPECT_EQ(app.call("computer_use_request_state", {{"chatId", " c1 "}})["value"], (json{{"asked", true}, {"declined", false}}));
}

TEST(ComputerUseInstalled, RecordingRefusesUntilTheRecorderIsBuiltAndTheHostManifestLands) {
    InstalledApplication app;
    ASSERT_EQ(app.call("remote_control_rename", {{"args", {{"chatSessionId", "c1"}, {"name", "Desk"}}}})["ok"], true);
    EXPECT_EQ(app.call("computer_use_recording", {{"operation", "devices"}, {"args", json::object()}}),
              (json{{"ok", false}, {"error", "Screen recording is not built yet."}}));
    EXPECT_EQ(app.call("computer_use_recording", {{"operation", "status"}, {"args", json::object()}})["value"],
              (json{{"active", nullptr}, {"last", nullptr}}));

    auto setup = app.call("computer_browser_setup", {{"browser", "chromium"}});
    ASSERT_EQ(setup["ok"], true) << setup.dump();
    auto manifest = app.home() / ".config" / "chromium" / "NativeMessagingHosts" / "com.klavora.zem.browser.json";
    EXPECT_EQ(setup["value"]["manifestPath"], manifest.string());
    std::ifstream in(manifest);
    auto written = json::parse(in);
    EXPECT_EQ(written["path"], stdfs::canonical(app.prefix() / "bin" / "KlavoraBrowserHost").string());
    EXPECT_EQ(written["allowed_origins"], json::array({"chrome-extension://kaljcebmoadjgnfhjhoebdpmifkgjblh/"}));
}

}  // namespace
}  // namespace klavora::computer_use
