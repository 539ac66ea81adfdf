#include "src/workspaces/pty/pty_manager.h"
#include "src/workspaces/pty/register.h"

#include "src/base/error/error.h"
#include "src/host/dispatch/basic_host.h"
#include "src/host/dispatch/dispatcher.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

namespace pty = klavora::pty;
namespace dispatch = klavora::dispatch;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Records events and channel messages; tests wait on what arrived.
class Recorder : public dispatch::EventSink {
public:
    void deliver(const std::string& name, const dispatch::EventTarget&, const std::string& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({name, payload});
        cv_.notify_all();
    }
    bool deliver_channel(const std::string&, std::uint64_t, std::string_view bytes) override {
        std::lock_guard lock(mutex_);
        channel_ += bytes;
        cv_.notify_all();
        return true;
    }
    bool wait_for(const std::function<bool()>& ready, std::chrono::seconds limit = 10s) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, ready);
    }
    std::vector<std::pair<std::string, std::string>> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    bool has(const std::string& name) {
        for (const auto& [n, p] : events_)
            if (n == name) return true;
        return false;
    }
    std::string data_of(const std::string& id) {
        std::string out;
        for (const auto& [n, p] : events_)
            if (n == "pty:" + id + ":data") out += decode(nlohmann::json::parse(p).get<std::string>());
        return out;
    }
    std::string channel() {
        std::lock_guard lock(mutex_);
        return channel_;
    }
    static std::string decode(const std::string& b64) {
        static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string out;
        std::uint32_t acc = 0;
        int bits = 0;
        for (char c : b64) {
            auto v = kAlphabet.find(c);
            if (v == std::string::npos) continue;
            acc = (acc << 6) | static_cast<std::uint32_t>(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                out += static_cast<char>((acc >> bits) & 0xFF);
            }
        }
        return out;
    }
    std::mutex mutex_;

private:
    std::condition_variable cv_;
    std::vector<std::pair<std::string, std::string>> events_;
    std::string channel_;
};

template <class F>
bool eventually(F ready, std::chrono::seconds limit = 10s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

pty::OpenArgs command_args(const std::string& id, const std::string& command) {
    pty::OpenArgs a;
    a.id = id;
    a.rows = 24;
    a.cols = 80;
    a.command = command;
    return a;
}

class PtyTest : public ::testing::Test {
protected:
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    Recorder events;
    std::unique_ptr<pty::PtyManager> manager;
    void SetUp() override {
        env.set("KLAVORA_APP_DATA", (tmp / "data").string()).set("SHELL", "/bin/sh").set("HOME", tmp.path().string());
        manager = std::make_unique<pty::PtyManager>();
    }
    void TearDown() override { manager->shutdown(); }
    pty::TerminalSessionStats stats_of(const std::string& id) {
        for (auto& s : manager->stats())
            if (s.id == id) return s;
        ADD_FAILURE() << "no session " << id;
        return {};
    }
};

}  // namespace

TEST_F(PtyTest, OutputIsDeliveredThenTheExitIsAnnounced) {
    auto a = command_args("t1", "printf 'hello from the shell'; printf '\\033]133;A\\007'");
    a.workspace_id = "w1";
    a.source_kind = "run_script";
    EXPECT_EQ(manager->open(&events, a), "t1");
    ASSERT_TRUE(events.wait_for([&] { return events.has("pty:t1:exit"); }));
    auto all = events.events();
    EXPECT_EQ(all.back(), (std::pair<std::string, std::string>{"pty:t1:exit", "null"}));
    EXPECT_NE(events.data_of("t1").find("hello from the shell"), std::string::npos);
    auto s = stats_of("t1");
    EXPECT_FALSE(s.is_running);
    EXPECT_EQ(s.agent_state.prompt_count, 1u);
    EXPECT_EQ(s.bytes_sent, s.bytes_read);
    auto out = manager->terminal_output("w1", std::nullopt, 0);
    EXPECT_EQ(out.source, "run_script");
    EXPECT_EQ(out.output, "hello from the shell");
    EXPECT_EQ(nlohmann::ordered_json(manager->terminal_output("w1", std::string("logs"), 5)).dump(),
              R"({"output":"","source":"none","isRunning":false,"error":"Unknown terminal output source: logs"})");
}

TEST_F(PtyTest, InputResizeAndUnknownSessions) {
    ASSERT_NO_THROW(manager->open(&events, command_args("t2", "read line; echo \"got:$line\"; stty size")));
    manager->resize("t2", 30, 20000);
    manager->write("t2", "abc\n");
    ASSERT_TRUE(events.wait_for([&] { return events.has("pty:t2:exit"); }));
    auto text = events.data_of("t2");
    EXPECT_NE(text.find("got:abc"), std::string::npos) << text;
    EXPECT_NE(text.find("30 20000"), std::string::npos) << text;
    // The model is capped while the terminal itself took the size.
    EXPECT_THROW(manager->write("nope", "x"), klavora::AppError);
    EXPECT_THROW(manager->resize("nope", 1, 1), klavora::AppError);
    EXPECT_FALSE(manager->set_visible("nope", true, 0));
    EXPECT_FALSE(manager->live_snapshot("nope"));
    EXPECT_FALSE(manager->reveal_snapshot("nope", true, 0));
    manager->set_flow("nope", true);
    manager->mark_active("nope");
    manager->close("nope");
}

TEST_F(PtyTest, HiddenOutputIsKeptAndRevealedOnce) {
    auto a = command_args("t3", "read x; printf 'missed output'; read y");
    a.initial_visible = false;
    manager->open(&events, a);
    manager->write("t3", "\n");
    ASSERT_TRUE(eventually([&] { return manager->live_snapshot("t3").has_value() && stats_of("t3").bytes_suppressed >= 13; }));
    EXPECT_TRUE(stats_of("t3").renderer_dirty);
    EXPECT_FALSE(events.has("pty:t3:data"));
    auto reveal = manager->reveal_snapshot("t3", false, 2);
    ASSERT_TRUE(reveal);
    EXPECT_FALSE(reveal->reset);
    EXPECT_NE(Recorder::decode(reveal->data).find("missed output"), std::string::npos);
    EXPECT_FALSE(manager->reveal_snapshot("t3", false, 3));  // nothing new
    EXPECT_FALSE(manager->reveal_snapshot("t3", true, 1));   // an older request
    auto forced = manager->reveal_snapshot("t3", true, 3);
    ASSERT_TRUE(forced);
    EXPECT_TRUE(forced->reset);
    EXPECT_FALSE(manager->set_visible("t3", false, 3));
    EXPECT_FALSE(stats_of("t3").renderer_visible);
}

TEST_F(PtyTest, ClosingByWorkspaceAndRuns) {
    for (std::string id : {"run-w1-dev", "run-w10-dev", "plain"}) manager->open(&events, command_args(id, "sleep 30"));
    auto keyed = [&](const std::string& id, const std::string& key) {
        auto a = command_args(id, "sleep 30");
        a.snapshot_key = key;
        manager->open(&events, a);
    };
    keyed("term-a", "w1__main");
    keyed("term-b", "w10__main");
    manager->close_for_workspace("w1");
    std::set<std::string> left;
    for (auto& s : manager->stats()) left.insert(s.id);
    EXPECT_EQ(left, (std::set<std::string>{"run-w10-dev", "plain", "term-b"}));
    manager->close_all_runs();
    left.clear();
    for (auto& s : manager->stats()) left.insert(s.id);
    EXPECT_EQ(left, (std::set<std::string>{"plain", "term-b"}));
    // A closed session still announces the end of its output.
    EXPECT_TRUE(events.wait_for([&] { return events.has("pty:run-w1-dev:exit") && events.has("pty:term-a:exit"); }));
}

TEST_F(PtyTest, SnapshotsAreSavedOnlyWhenRestoredOrTypedInto) {
    EXPECT_TRUE(pty::snapshot_path(std::string(240, 'k')));
    for (std::string bad : {std::string(241, 'k'), std::string(), std::string("a/b"), std::string("a.b"), std::string("a b")})
        EXPECT_FALSE(pty::snapshot_path(bad)) << bad;

    fs::create_directories(*pty::snapshot_dir());
    std::ofstream(*pty::snapshot_path("restored"), std::ios::binary) << std::string(1100000, 'x') << "tail";
    auto open_keyed = [&](const std::string& id, const std::string& key) {
        auto a = command_args(id, "printf new; read x");
        a.snapshot_key = key;
        manager->open(&events, a);
    };
    open_keyed("r", "restored");
    open_keyed("u", "untouched");
    open_keyed("typed", "typed");
    // A file that appears after the open was never restored: it goes at exit.
    std::ofstream(*pty::snapshot_path("untouched"), std::ios::binary) << "old";
    EXPECT_EQ(Recorder::decode(*manager->load_snapshot("untouched")), "old");
    ASSERT_TRUE(eventually([&] { return stats_of("r").bytes_read >= 3 && stats_of("u").bytes_read >= 3; }));
    manager->write("typed", "y");
    ASSERT_TRUE(eventually([&] { return stats_of("typed").bytes_read >= 3; }));
    manager->save_all_snapshots();
    auto restored = Recorder::decode(*manager->load_snapshot("restored"));
    EXPECT_EQ(restored.size(), 1048576u);
    EXPECT_TRUE(restored.ends_with("tailnew"));
    EXPECT_FALSE(manager->load_snapshot("untouched"));  // neither restored from a non-empty file nor typed into
    EXPECT_NE(Recorder::decode(*manager->load_snapshot("typed")).find("new"), std::string::npos);
}

TEST_F(PtyTest, CommandsDecodeAndReachTheManager) {
    dispatch::BasicHost host(events, {2, 2});
    auto shared = std::make_shared<pty::PtyManager>();
    host.state().manage(shared);
    auto table = std::make_shared<dispatch::CommandTable>();
    pty::add_commands(*table);
    dispatch::Dispatcher dispatcher(host, table);
    auto call = [&](const std::string& cmd, dispatch::Json payload) {
        std::pair<bool, std::string> answer;
        dispatcher.handle(dispatch::InvokeMessage{cmd, payload, "main",
                                                  dispatch::Responder([&](bool ok, std::string json) { answer = {ok, json}; })});
        return answer;
    };
    EXPECT_EQ(call("pty_stats", dispatch::Json::object()), (std::pair<bool, std::string>{true, "[]"}));
    auto opened = call("pty_open_channel", {{"args", {{"id", "c1"}, {"rows", 5}, {"cols", 20}, {"command", "printf via-channel"}}},
                                            {"dataChannel", "__CHANNEL__:7"}});
    EXPECT_EQ(opened, (std::pair<bool, std::string>{true, "\"c1\""}));
    ASSERT_TRUE(events.wait_for([&] { return events.has("pty:c1:exit"); }));
    EXPECT_EQ(events.channel(), "via-channel");
    EXPECT_FALSE(events.has("pty:c1:data"));
    EXPECT_EQ(call("pty_write", {{"args", {{"id", "zz"}, {"data", "x"}}}}), (std::pair<bool, std::string>{false, "\"pty zz not open\""}));
    EXPECT_FALSE(call("pty_resize", {{"args", {{"id", "c1"}, {"rows", -1}, {"cols", 2}}}}).first);
    EXPECT_EQ(call("pty_set_visible", {{"args", {{"id", "c1"}, {"visible", true}}}}), (std::pair<bool, std::string>{true, "false"}));
    EXPECT_EQ(call("pty_live_snapshot", {{"id", "c1"}}).second, "\"dmlhLWNoYW5uZWw=\"");
    EXPECT_EQ(call("pty_load_snapshot", {{"snapshotKey", "../x"}}).second, "null");
    EXPECT_EQ(call("pty_close", {{"id", "c1"}}), (std::pair<bool, std::string>{true, "null"}));
    EXPECT_EQ(call("pty_kill_all_runs", dispatch::Json::object()), (std::pair<bool, std::string>{true, "null"}));
    shared->shutdown();
}
