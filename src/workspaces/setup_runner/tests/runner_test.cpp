// Setup runs with real scripts: events, stored outcome, stop, and the `setup_run` command.

#include "src/workspaces/config/tests/config_test_support.h"
#include "src/storage/db/tests/db_test_support.h"
#include "src/host/dispatch/basic_host.h"
#include "src/host/dispatch/dispatcher.h"
#include "src/host/dispatch/tests/decode_cases.h"
#include "src/base/error/error.h"
#include "src/host/invoke/runner.h"
#include "src/workspaces/setup_runner/register.h"
#include "src/workspaces/setup_runner/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <sstream>
#include <thread>

namespace klavora::setup_runner {
namespace {

using config::test_support::read_file;
using namespace std::chrono_literals;

TEST(SetupRunArgs, EveryFieldIsRequired) {
    dispatch::test_support::expect_cases<SetupRunArgs>(
        {{R"({"workspaceId":"w","projectId":"p","chatId":"c","cwd":"/w"})", ""},
         {R"({"workspaceId":"w","projectId":"p","chatId":"c"})", "missing field `cwd`"}});
}

// Collects "setup:event" payloads; waits (with a generous bound so a fault fails instead of hanging).
class RecordingSink final : public dispatch::EventSink {
public:
    void deliver(const std::string& name, const dispatch::EventTarget& target, const std::string& payload) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (name != "setup:event" || target.kind != dispatch::EventTarget::Kind::All) return;
        events_.push_back(Json::parse(payload));
        cv_.notify_all();
    }
    // Waits until an event satisfies `pred`.
    bool wait_for(const std::function<bool(const Json&)>& pred) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, 60s, [&] {
            for (const auto& e : events_)
                if (pred(e)) return true;
            return false;
        });
    }
    bool wait_last() {
        return wait_for([](const Json& e) {
            return e["kind"] == "exited" || e["kind"] == "skipped" || e["kind"] == "superseded";
        });
    }
    std::vector<Json> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<std::string> kinds() {
        std::vector<std::string> out;
        for (const auto& e : events())
            if (e["kind"] != "output") out.push_back(e["kind"]);
        return out;
    }
    std::string output() {
        std::string out;
        for (const auto& e : events())
            if (e["kind"] == "output") out += e["chunk"].get<std::string>();
        return out;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Json> events_;
};

struct SetupRunner : ::testing::Test {
    db::test_support::TestDb t;
    config::test_support::ConfigFolders f;
    RecordingSink sink;
    std::string workspace = "w";

    void SetUp() override {
        t.exec("INSERT INTO projects (id, name, slug, path, source, default_branch) VALUES ('p', 'P', 'p', '" +
               f.root.string() + "', 'folder', 'main');"
               "INSERT INTO workspaces (id, name, project_id, mode) VALUES ('w', 'Lisbon', 'p', 'code');");
    }
    void TearDown() override { shutdown(); }

    void script(const std::string& text) {
        std::string escaped;
        for (char c : text) escaped += (c == '\\' || c == '"') ? std::string("\\") + c : std::string(1, c);
        f.shared_layer("[scripts]\nsetup = \"\"\"" + escaped + "\"\"\"\n");
    }
    Services services() { return Services{t.db, &sink, nullptr, nullptr, "/bin/sh"}; }
    RunArgs args() { return RunArgs{workspace, "p", "chat-1", f.root.string()}; }
    std::unique_ptr<control::RunLease> lease() {
        auto r = control::reserve_or_join(workspace);
        return std::move(std::get<control::Started>(r).lease);
    }
    // Starts a run on its own thread; answers its run id.
    std::string start_run() {
        auto l = lease();
        std::string id = l->run_id();
        start(services(), args(), std::move(l));
        return id;
    }
    std::string row(const std::string& column) {
        return t.text("SELECT coalesce(" + column + ", 'NULL') FROM workspace_setup_runs WHERE workspace_id = 'w'");
    }
    Json last() { return sink.events().back(); }
};

TEST_F(SetupRunner, ScriptRunsWithTheWorkspaceEnvironment) {
    f.shared_layer("[environment_variables]\nFROM_CONFIG = \"cfg\"\nZDOTDIR = \"/nope\"\n"
                   "[scripts]\nsetup = \"\"\"\n  echo \"$FROM_CONFIG:$KLAVORA_IS_LOCAL:$KLAVORA_WORKSPACE_NAME:"
                   "$KLAVORA_DEFAULT_BRANCH:${ZDOTDIR-unset}:$FROM_SHELL\"\n  echo oops >&2\n  pwd\n\"\"\"\n");
    auto s = services();
    s.shell_env = [] { return config::EnvMap{{"FROM_SHELL", "sh"}, {"FROM_CONFIG", "shell-loses"}}; };
    std::string run_id = lease()->run_id();  // released at once: a new run below
    auto l = lease();
    run_id = l->run_id();
    run(s, args(), std::move(l));

    EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"started", "exited"}));
    auto events = sink.events();
    EXPECT_EQ(events.front().dump(),
              Json({{"kind", "started"}, {"workspaceId", "w"}, {"chatId", "chat-1"}, {"runId", run_id},
                    {"command", "echo \"$FROM_CONFIG:$KLAVORA_IS_LOCAL:$KLAVORA_WORKSPACE_NAME:$KLAVORA_DEFAULT_BRANCH:"
                                "${ZDOTDIR-unset}:$FROM_SHELL\"\n  echo oops >&2\n  pwd"}})
                  .dump());
    EXPECT_EQ(last().dump(), Json({{"kind", "exited"}, {"workspaceId", "w"}, {"chatId", "chat-1"}, {"runId", run_id},
                                   {"status", "done"}, {"exitCode", 0}})
                                 .dump());
    std::string out = sink.output();
    EXPECT_NE(out.find("cfg:1:Lisbon:main:unset:sh\n"), std::string::npos) << out;
    EXPECT_NE(out.find("oops\n"), std::string::npos);
    EXPECT_NE(out.find(f.root.string() + "\n"), std::string::npos);
    EXPECT_EQ(row("status"), "done");
    EXPECT_EQ(row("exit_code"), "0");
    EXPECT_EQ(row("run_id"), run_id);
    EXPECT_EQ(row("output"), out);
    EXPECT_EQ(t.text("SELECT state FROM workspaces WHERE id = 'w'"), "ready");
    EXPECT_FALSE(control::live_run("w"));
}

TEST_F(SetupRunner, ExitCodesAndSignals) {
    struct Case {
        const char* script;
        const char* status;
        Json exit_code;
    };
    const Case cases[] = {{"exit 3", "error", 3}, {"kill -9 $$", "error", nullptr}, {"true", "done", 0}};
    for (const auto& c : cases) {
        script(c.script);
        run(services(), args(), lease());
        EXPECT_EQ(last()["status"], c.status) << c.script;
        EXPECT_EQ(last()["exitCode"], c.exit_code) << c.script;
        EXPECT_EQ(row("status"), c.status);
    }
}

TEST_F(SetupRunner, BlankScriptIsSkipped) {
    script("  \n  ");
    t.exec("UPDATE workspaces SET state = 'setting_up' WHERE id = 'w'");
    run(services(), args(), lease());
    EXPECT_EQ(sink.kinds(), std::vector<std::string>{"skipped"});
    EXPECT_EQ(t.text("SELECT count(*) FROM workspace_setup_runs"), "0");
    EXPECT_EQ(t.text("SELECT state FROM workspaces WHERE id = 'w'"), "ready");
}

TEST_F(SetupRunner, CancelBeforeTheStartCheck) {
    script("echo never");
    auto l = lease();
    l->control().cancel.set();
    run(services(), args(), std::move(l));
    EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"started", "exited"}));
    EXPECT_EQ(last()["status"], "cancelled");
    EXPECT_EQ(last()["exitCode"], nullptr);
    EXPECT_EQ(row("status"), "cancelled");
    EXPECT_EQ(row("output"), "");
}

bool process_gone(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    if (!stat) return true;
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

TEST_F(SetupRunner, StopEndsAScriptThatIgnoresTerm) {
    // The background sleep inherits the ignored TERM, so only the group's SIGKILL ends it.
    script("trap '' TERM\nsleep 60 &\necho $! > child.pid\necho ready\nwait\necho after-wait\n");
    std::string run_id = start_run();
    ASSERT_TRUE(sink.wait_for([](const Json& e) { return e["kind"] == "output" && e["chunk"] == "ready\n"; }));
    EXPECT_EQ(control::live_run("w"), run_id);
    control::stop("w", run_id);
    // The stop returned only after the outcome was stored and the run released.
    EXPECT_EQ(row("status"), "cancelled");
    EXPECT_FALSE(control::live_run("w"));
    EXPECT_EQ(last()["kind"], "exited");
    EXPECT_EQ(last()["status"], "cancelled");
    EXPECT_EQ(last()["exitCode"], nullptr);
    std::string pid = config::test_support::read_file(f.root / "child.pid");
    while (!pid.empty() && pid.back() == '\n') pid.pop_back();
    ASSERT_FALSE(pid.empty());
    EXPECT_TRUE(process_gone(pid)) << pid;
    EXPECT_EQ(sink.output(), "ready\n");
}

TEST_F(SetupRunner, LongOutputReachesTheEventsAndIsCappedInTheRow) {
    script("head -c 300000 /dev/zero | tr '\\000' 'a'\nprintf '\\303\\251'");
    run(services(), args(), lease());
    std::string out = sink.output();
    EXPECT_EQ(out.size(), 300002u);
    EXPECT_EQ(t.text("SELECT length(CAST(output AS BLOB)) FROM workspace_setup_runs"), "204800");
    EXPECT_EQ(row("output").substr(row("output").size() - 2), "\xC3\xA9");
}

TEST_F(SetupRunner, SupersededWhenAnotherRunTookTheRow) {
    script("while [ ! -f go ]; do sleep 0.05; done");
    start_run();
    ASSERT_TRUE(sink.wait_for([](const Json& e) { return e["kind"] == "started"; }));
    t.exec("UPDATE workspace_setup_runs SET run_id = 'other' WHERE workspace_id = 'w'");
    config::test_support::write_file(f.root / "go", "");
    ASSERT_TRUE(sink.wait_last());
    shutdown();
    EXPECT_EQ(sink.kinds(), (std::vector<std::string>{"started", "superseded"}));
    EXPECT_EQ(row("status"), "running");
}

TEST_F(SetupRunner, FailuresToRecordAreReportedAndAnsweredByStop) {
    script("sleep 60");
    std::string run_id = start_run();
    ASSERT_TRUE(sink.wait_for([](const Json& e) { return e["kind"] == "started"; }));
    t.exec("DROP TABLE workspace_setup_runs");
    std::string error = db::test_support::error_of([&] { control::stop("w", run_id); });
    EXPECT_EQ(error.rfind("Setup process ended, but its result could not be saved: ", 0), 0u) << error;
    EXPECT_EQ(last()["kind"], "exited");
    EXPECT_EQ(last()["status"], "error");
    auto events = sink.events();
    EXPECT_EQ(events[events.size() - 2]["chunk"], "\n" + error + "\n");

    // Now the start itself cannot be recorded.
    RecordingSink second;
    auto s = services();
    s.events = &second;
    run(s, args(), lease());
    auto kinds = second.kinds();
    EXPECT_EQ(kinds, std::vector<std::string>{"exited"});
    EXPECT_EQ(second.output().rfind("Couldn't record setup, so the script was not started: ", 0), 0u);
}

TEST_F(SetupRunner, SetupRunCommandJoinsTheLiveRun) {
    script("while [ ! -f go ]; do sleep 0.05; done\necho finished");
    std::ostringstream out;
    {
        invoke::LineWriter writer(out);
        dispatch::BasicHost host(writer, {2, 2});
        auto table = std::make_shared<dispatch::CommandTable>();
        add_commands(*table, t.db, Hooks{nullptr, nullptr, "/bin/sh"});
        dispatch::Dispatcher dispatcher(host, table);
        std::string request = R"({"cmd":"setup_run","payload":{"args":{"workspaceId":"w","projectId":"p","chatId":"c","cwd":")" +
                              f.root.string() + "\"}}}\n";
        std::istringstream in(request + request);
        EXPECT_EQ(invoke::run(dispatcher, writer, in), 0);
        config::test_support::write_file(f.root / "go", "");
        shutdown();  // the run ends before the host and its event sink go
    }
    std::vector<Json> answers;
    std::vector<Json> events;
    std::istringstream rd(out.str());
    for (std::string line; std::getline(rd, line);) {
        Json j = Json::parse(line);
        (j.contains("event") ? events : answers).push_back(j);
    }
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]["ok"], true);
    EXPECT_EQ(answers[0]["value"], answers[1]["value"]);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["payload"]["kind"], "exited");
    EXPECT_EQ(events.back()["payload"]["runId"], answers[0]["value"]);
    EXPECT_EQ(row("run_id"), answers[0]["value"].get<std::string>());
}

TEST(SetupRunnerParts, CappingKeepsWholeCharacters) {
    std::string buffer;
    push_capped(buffer, std::string(kOutputCapBytes - 1, 'a'));
    push_capped(buffer, "\xC3\xA9");  // one byte over: the cut falls inside nothing
    EXPECT_EQ(buffer.size(), kOutputCapBytes);
    EXPECT_EQ(buffer.substr(0, 1), "a");
    std::string multi;
    for (std::size_t i = 0; i < kOutputCapBytes; i += 2) multi += "\xC3\xA9";
    push_capped(multi, "x");  // the cut would split a character: it moves to the next one
    EXPECT_EQ(multi.size(), kOutputCapBytes - 1);
    EXPECT_EQ(static_cast<unsigned char>(multi[0]), 0xC3);
}

TEST(SetupRunnerParts, RoutingVariablesAndPorts) {
    std::uint16_t a = workspace_port("port-a");
    std::uint16_t b = workspace_port("port-b");
    EXPECT_EQ(b, a + 10);
    EXPECT_EQ(workspace_port("port-a"), a);
    EXPECT_GE(a, 55000);
    auto env = routing_vars({"port-a", "/ws", "/root", "Oslo", std::string("  ")});
    EXPECT_EQ(env, (config::EnvMap{{"KLAVORA_IS_LOCAL", "1"},
                                   {"KLAVORA_PORT", std::to_string(a)},
                                   {"KLAVORA_ROOT_PATH", "/root"},
                                   {"KLAVORA_WORKSPACE_NAME", "Oslo"},
                                   {"KLAVORA_WORKSPACE_PATH", "/ws"}}));
}

}  // namespace
}  // namespace klavora::setup_runner
