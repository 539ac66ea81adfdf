#include "platform/fs/fs.h"
#include "src/base/error/error.h"
#include "src/agents/sidecar/managed_sidecar.h"
#include "src/agents/sidecar/pid_file.h"
#include "src/agents/sidecar/tests/sidecar_fixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace klavora::sidecar {
namespace {

using namespace klavora::sidecar::test_support;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string send_error(ManagedSidecar& sidecar, std::string line) {
    try {
        sidecar.send(std::move(line));
    } catch (const AppError& e) {
        return e.text();
    }
    return "";
}

std::string spawn_error(ManagedSidecar& sidecar) {
    try {
        sidecar.spawn();
    } catch (const AppError& e) {
        return e.text();
    }
    return "";
}

// Lines the stand-in reports having read, in order ("seen" lines).
std::vector<std::string> seen_lines(RecordingSink& sink) {
    std::vector<std::string> seen;
    for (const auto& e : sink.events())
        if (e.name == kSidecarEvent && RecordingSink::kind_of(e) == "seen") seen.push_back(e.object()["line"]);
    return seen;
}

std::string script(const std::vector<std::string>& lines) {
    return json{{"type", "script"}, {"lines", lines}}.dump();
}

TEST(SidecarProcess, StartsOnceAndForwardsATurnInOrder) {
    SidecarSandbox box;
    auto sidecar = box.make();
    EXPECT_EQ(send_error(*sidecar, "{}"), "sidecar not running");

    sidecar->spawn();
    auto pid = sidecar->pid();
    ASSERT_TRUE(pid);
    sidecar->spawn();
    EXPECT_EQ(sidecar->pid(), pid) << "a second start while one runs starts nothing";
    EXPECT_TRUE(sidecar->is_running());

    auto ready = box.sink().wait_for_kind("ready");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->object()["pid"], *pid);
    EXPECT_EQ(ready->payload.front(), '"') << "the payload is one JSON string holding the line";

    sidecar->send(R"({"type":"send_message","id":"turn-1"})");
    ASSERT_TRUE(box.sink().wait_for_kind("turn_end"));
    std::vector<std::string> kinds;
    for (const auto& e : box.sink().events()) kinds.push_back(RecordingSink::kind_of(e));
    EXPECT_THAT(kinds, ElementsAre("ready", "stream", "stream", "stream", "turn_end"));
    EXPECT_EQ(box.sink().lines().back(), R"({"kind":"turn_end","turnId":"turn-1"})");

    auto record = SidecarRecord::parse(platform::fs::read_file(box.pid_file()));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pid, *pid);
    EXPECT_EQ(record->name, "klavora-sidecar");
}

TEST(SidecarProcess, ConcurrentFirstStartsYieldOneChild) {
    SidecarSandbox box;
    auto sidecar = box.make();
    std::vector<std::thread> starters;
    std::atomic<int> failures{0};
    for (int i = 0; i < 4; ++i)
        starters.emplace_back([&] {
            if (!spawn_error(*sidecar).empty()) ++failures;
        });
    for (auto& t : starters) t.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_TRUE(box.sink().wait_for_kind("ready"));
    sidecar->shutdown();
    std::size_t ready = 0;
    for (const auto& e : box.sink().events()) ready += RecordingSink::kind_of(e) == "ready";
    EXPECT_EQ(ready, 1u);
}

TEST(SidecarProcess, GivesTheSidecarItsFoldersToolsAndEnvironment) {
    SidecarSandbox box;
    box.env().set("PATH", "/usr/bin:/bin");
    SidecarServices services;
    services.custom_agent_executable = [](std::string_view provider) -> std::optional<std::string> {
        if (provider == "codex" || provider == "grok") return "/opt/custom/" + std::string(provider);
        return std::nullopt;
    };
    services.grok_auth_change_pending = [] { return true; };
    auto sidecar = box.make(services);
    sidecar->spawn();
    sidecar->send(R"({"type":"env"})");
    auto env = box.sink().wait_for_kind("env");
    ASSERT_TRUE(env);
    auto vars = env->object()["vars"];
    auto home = (box.dir() / "home").string();
    auto app_data = (box.dir() / "app-data").string();
    EXPECT_EQ(env->object()["cwd"], box.resources().string());
    EXPECT_EQ(vars["PATH"], app_data + "/bin:" + home + "/.bun/bin:/opt/homebrew/bin:/usr/local/bin:" + home +
                                "/.cargo/bin:/usr/bin:/bin");
    EXPECT_EQ(vars["KLAVORA_PATH_PREFIX"], app_data + "/bin");
    EXPECT_EQ(vars["KLAVORA_HOME"], (box.dir() / "user-data").string());
    EXPECT_EQ(vars["KLAVORA_APP_DATA"], app_data);
    EXPECT_EQ(vars["KLAVORA_EDITOR_RUNTIME_DIR"], app_data + "/editor-runtime");
    EXPECT_EQ(vars["KLAVORA_EDITOR_CLI_BIN"], app_data + "/bin/klavora-editor");
    EXPECT_EQ(vars["KLAVORA_CLI_BIN"], stdfs::canonical(box.resources() / "sidecar/vendor/klavora").string());
    EXPECT_EQ(vars["KLAVORA_CLI_VERSION"], "1.0.0");
    EXPECT_EQ(vars["KLAVORA_CONFIG_DIR"], (box.dir() / "app-data" / "klavora-cli").string());
    EXPECT_EQ(vars["KLAVORA_CLAUDE_CODE_BIN_PATH"], app_data + "/bin/claude");
    EXPECT_EQ(vars["KLAVORA_OPENCODE_BIN_PATH"], app_data + "/bin/opencode");
    EXPECT_EQ(vars["KLAVORA_CODEX_BIN_PATH"], "/opt/custom/codex");
    EXPECT_EQ(vars["KLAVORA_CODEX_BIN_CUSTOM"], "1");
    EXPECT_EQ(vars["KLAVORA_GROK_BIN_PATH"], "/opt/custom/grok");
    EXPECT_FALSE(vars.contains("KLAVORA_GROK_BIN_CUSTOM"));
    EXPECT_EQ(vars["KLAVORA_GROK_AUTH_CHANGE_PENDING"], "1");
    EXPECT_EQ(vars["KLAVORA_NO_UPDATE_CHECK"], "1");
    EXPECT_EQ(vars["KLAVORA_TELEMETRY"], "0");

    // The pending account change is announced right after the start, before any other line.
    auto seen = seen_lines(box.sink());
    ASSERT_FALSE(seen.empty());
    auto announce = json::parse(seen.front());
    EXPECT_EQ(announce["type"], "grok_auth_change");
    EXPECT_EQ(announce["pending"], true);
    EXPECT_EQ(announce["id"].get<std::string>().size(), 36u);
    EXPECT_EQ(seen.front().rfind(R"({"type":"grok_auth_change","pending":true,"id":")", 0), 0u);
}

TEST(SidecarProcess, RefusesToStartWithoutATrustedCommandLineTool) {
    SidecarSandbox box;
    stdfs::remove(box.resources() / "sidecar" / "vendor" / "klavora");
    auto sidecar = box.make();
    EXPECT_EQ(spawn_error(*sidecar), "The app bundle is missing its Klavora CLI. Reinstall Klavora.");
    EXPECT_FALSE(sidecar->pid());
}

TEST(SidecarProcess, ReportsAProgramThatCannotStart) {
    SidecarSandbox box;
    stdfs::remove(box.resources() / "sidecar" / "klavora-sidecar");
    auto sidecar = box.make();
    auto program = (box.resources() / "sidecar" / "klavora-sidecar").string();
    EXPECT_THAT(spawn_error(*sidecar), HasSubstr("failed to spawn sidecar `" + program + " ` (cwd=" +
                                                 box.resources().string() + "): "));
}

TEST(SidecarInput, WritesEachLineOnceWithOneNewline) {
    SidecarSandbox box;
    auto sidecar = box.make();
    sidecar->spawn();
    sidecar->send(R"({"type":"note","n":1})");
    sidecar->send(std::string(R"({"type":"note","n":2})") + "\n");
    sidecar->send("");
    sidecar->send(R"({"type":"note","n":3})");
    ASSERT_TRUE(box.sink().wait_for([](const Event& e) {
        return RecordingSink::kind_of(e) == "seen" && e.object()["line"] == R"({"type":"note","n":3})";
    }));
    EXPECT_THAT(seen_lines(box.sink()),
                ElementsAre(R"({"type":"note","n":1})", R"({"type":"note","n":2})", "", R"({"type":"note","n":3})"));
}

TEST(SidecarInput, SendsFailOnceTheInputPipeBroke) {
    SidecarSandbox box("close_stdin");
    testsupport::LogCapture log(box.dir() / "core.jsonl", "info");
    auto sidecar = box.make();
    sidecar->spawn();
    ASSERT_TRUE(box.sink().wait_for_kind("ready"));
    EXPECT_TRUE(eventually([&] { return send_error(*sidecar, R"({"type":"note"})") == "sidecar channel closed"; }));
    auto messages = log.messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        return m.rfind("sidecar stdin write failed: ", 0) == 0;
    }));
    EXPECT_TRUE(sidecar->is_running());
}

TEST(SidecarOutput, RecognisesOnlyExactPrefixes) {
    SidecarSandbox box;
    std::atomic<int> marks{0};
    SidecarServices services;
    services.mark_system_instruction_consumed = [&](const std::string&) { ++marks; };
    auto sidecar = box.make(services);
    sidecar->spawn();
    sidecar->send(script({
        R"({"kind":"pong","id":"x"})",
        R"({ "kind":"pong"})",
        R"({"id":"y","kind":"pong"})",
        R"({ "type":"browser_request","id":"b1","op":"x"})",
        R"({"kind":"system_instruction_consumed","chatSessionId":"c1"})",
        "{\"kind\":\"crlf\"}\r",
        R"({"kind":"done"})",
    }));
    ASSERT_TRUE(box.sink().wait_for_kind("done"));
    auto lines = box.sink().lines();
    EXPECT_THAT(std::vector<std::string>(lines.begin() + 1, lines.end()),
                ElementsAre(R"({ "kind":"pong"})", R"({"id":"y","kind":"pong"})",
                            R"({ "type":"browser_request","id":"b1","op":"x"})",
                            R"({"kind":"system_instruction_consumed","chatSessionId":"c1"})", R"({"kind":"crlf"})",
                            R"({"kind":"done"})"));
    EXPECT_EQ(marks.load(), 0);
    EXPECT_TRUE(seen_lines(box.sink()).empty()) << "nothing was answered";
}

TEST(SidecarOutput, ClaimingServicesTakeTheirLinesInOrder) {
    SidecarSandbox box;
    std::atomic<std::uint64_t> bytes{0}, count{0};
    SidecarServices services;
    services.grok_handle_auth_ack = [](std::string_view line) { return line.find("grok_auth_changed") != line.npos; };
    services.creative_observe_line = [](std::string_view line) {
        return line.rfind(R"({"kind":"creative_execution_revoked")", 0) == 0;
    };
    services.computer_use_emit_line = [](std::string_view line) { return line.find("computer_use_reply") != line.npos; };
    services.event_bytes = &bytes;
    services.event_count = &count;
    auto sidecar = box.make(services);
    sidecar->spawn();
    sidecar->send(script({R"({"kind":"grok_auth_changed","requestId":"r"})",
                          R"({"kind":"creative_execution_revoked","turnId":"t"})",
                          R"({"kind":"computer_use_reply"})", R"({"kind":"done"})"}));
    ASSERT_TRUE(box.sink().wait_for_kind("done"));
    EXPECT_THAT(box.sink().lines(), ElementsAre(::testing::StartsWith(R"({"kind":"ready")"), R"({"kind":"done"})"));
    EXPECT_EQ(count.load(), 2u);
    EXPECT_EQ(bytes.load(), box.sink().lines()[0].size() + std::string(R"({"kind":"done"})").size());
}

TEST(SidecarOutput, AnswersBrowserRequests) {
    SidecarSandbox box;
    SidecarServices services;
    std::mutex mutex;
    std::vector<json> bridge_args;
    services.workspace_bridge_dispatch = [&](const std::string& op, const json& args) -> json {
        if (op != "list_workspaces") throw AppError::other("unknown sidecar op: " + op);
        std::lock_guard lock(mutex);
        bridge_args.push_back(args);
        return json{{"workspaces", json::array()}};
    };
    services.enterprise_privacy_on = [] { return true; };
    services.browser_pairing_save = [](const json&) -> json { throw AppError::other("Browser pairing is no longer available."); };
    auto sidecar = box.make(services);
    sidecar->spawn();
    sidecar->send(script({
        R"({"type":"browser_request","id":"a","op":"list_workspaces","args":{"x":1}})",
        R"({"type":"browser_request","id":"b","op":"list_workspaces"})",
        R"({"type":"browser_request","op":"nope","args":{}})",
        R"({"type":"browser_request","id":"d","op":"__computer_recording_privacy"})",
        R"({"type":"browser_request","id":"e","op":"__computer_browser_pairing_save","args":{}})",
    }));
    ASSERT_TRUE(eventually([&] { return seen_lines(box.sink()).size() == 5; }));
    std::map<std::string, std::string> replies;
    for (const auto& text : seen_lines(box.sink())) replies[json::parse(text)["id"]] = text;
    EXPECT_EQ(replies["a"], R"({"type":"browser_response","id":"a","ok":true,"result":{"workspaces":[]}})");
    EXPECT_EQ(replies[""], R"({"type":"browser_response","id":"","ok":false,"error":"unknown sidecar op: nope"})");
    EXPECT_EQ(replies["d"], R"({"type":"browser_response","id":"d","ok":true,"result":true})");
    EXPECT_EQ(replies["e"],
              R"({"type":"browser_response","id":"e","ok":false,"error":"Browser pairing is no longer available."})");
    std::lock_guard lock(mutex);
    EXPECT_THAT(bridge_args, ::testing::UnorderedElementsAre(json{{"x", 1}}, json::object()));
    for (const auto& line : box.sink().lines()) EXPECT_EQ(line.find("browser_request"), std::string::npos);
}

TEST(SidecarOutput, WithoutTheServingPartsEveryOpIsUnknown) {
    SidecarSandbox box;
    auto sidecar = box.make();
    sidecar->spawn();
    sidecar->send(R"({"type":"browser","id":"a","op":"list_workspaces"})");
    sidecar->send(script({R"({"type":"browser_request","id":"b","op":"__computer_browser_pairing_fail"})",
                          R"({"type":"browser_request","id":"c","op":"__computer_recording_privacy"})"}));
    ASSERT_TRUE(eventually([&] { return seen_lines(box.sink()).size() == 3; }));
    EXPECT_THAT(seen_lines(box.sink()),
                ::testing::UnorderedElementsAre(
                    R"({"type":"browser_response","id":"a","ok":false,"error":"unknown sidecar op: list_workspaces"})",
                    R"({"type":"browser_response","id":"b","ok":false,"error":"unknown sidecar op: __computer_browser_pairing_fail"})",
                    R"({"type":"browser_response","id":"c","ok":true,"result":false})"));
}

TEST(SidecarOutput, TurnEndWaitsForItsStoredAcknowledgement) {
    SidecarSandbox box;
    SidecarServices services;
    std::mutex mutex;
    std::vector<std::string> stored;
    services.mark_system_instruction_consumed = [&](const std::string& chat) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));   // a slow database
        if (chat == "broken") throw AppError::other("database is locked");
        std::lock_guard lock(mutex);
        stored.push_back(chat);
    };
    auto sidecar = box.make(services);
    sidecar->spawn();
    sidecar->send(script({
        R"({"kind":"system_instruction_consumed","chatSessionId":"c1","turnId":"t1"})",
        R"({"kind":"turn_end","turnId":"t1"})",
        R"({"kind":"turn_end","turnId":"t1","again":true})",
        R"({"kind":"system_instruction_consumed","chatSessionId":"broken","turnId":"t2"})",
        R"({"kind":"error","turnId":"t2"})",
        R"({"kind":"turn_end","turnId":"t3"})",
    }));
    ASSERT_TRUE(box.sink().wait_for([](const Event& e) { return e.line() == R"({"kind":"error","turnId":"t2"})"; }));
    auto lines = box.sink().lines();
    lines.erase(lines.begin());   // ready
    // The second end of t1 and the end of t3 have no open barrier and pass straight through,
    // ahead of the worker's slower lines.
    EXPECT_THAT(lines, ElementsAre(R"({"kind":"turn_end","turnId":"t1","again":true})", R"({"kind":"turn_end","turnId":"t3"})",
                                   R"({"kind":"system_instruction_consumed","chatSessionId":"c1","turnId":"t1"})",
                                   R"({"kind":"turn_end","turnId":"t1"})", R"({"kind":"error","turnId":"t2"})"));
    std::lock_guard lock(mutex);
    EXPECT_THAT(stored, ElementsAre("c1"));
}

TEST(SidecarOutput, InvalidUtf8EndsReadingButNotTheProcess) {
    SidecarSandbox box("invalid_utf8");
    auto sidecar = box.make();
    sidecar->spawn();
    ASSERT_TRUE(box.sink().wait_for([](const Event& e) { return e.name == kComputerUseDisconnected; }));
    auto events = box.sink().events();
    ASSERT_EQ(events.size(), 1u) << "nothing after the bad line is forwarded";
    EXPECT_EQ(events[0].payload, "null");
    EXPECT_TRUE(sidecar->is_running());
    sidecar->shutdown();
    EXPECT_TRUE(box.sink().wait_for_kind("sidecar_down"));
}

struct CrashCase {
    int stderr_lines;
    std::string expected;
};

TEST(SidecarExit, ReportsACrashWithTheLastStderrLines) {
    std::string last_ten;
    for (int i = 16; i <= 25; ++i) last_ten += (i > 16 ? "\n" : "") + ("stderr line " + std::to_string(i));
    for (const auto& c : {CrashCase{25, "The agent sidecar exited (code: 3).\n\nLast output:\n" + last_ten},
                          CrashCase{0, "The agent sidecar exited (code: 3)."}}) {
        SidecarSandbox box("crash");
        box.env().set("KLAVORA_STANDIN_STDERR_LINES", std::to_string(c.stderr_lines));
        auto sidecar = box.make();
        sidecar->spawn();
        auto down = box.sink().wait_for_kind("sidecar_down");
        ASSERT_TRUE(down);
        EXPECT_EQ(down->line(), json({{"kind", "sidecar_down"}, {"message", c.expected}}).dump());
        EXPECT_TRUE(eventually([&] { return !sidecar->pid(); }));
        EXPECT_EQ(send_error(*sidecar, "{}"), "sidecar not running");
        EXPECT_TRUE(stdfs::exists(box.pid_file())) << "an exit by itself leaves the pid file";
    }
}

TEST(SidecarExit, DescribesADeathBySignalAndAllowsANewStart) {
    SidecarSandbox box;
    auto sidecar = box.make();
    sidecar->spawn();
    ASSERT_TRUE(box.sink().wait_for_kind("ready"));
    auto first = *sidecar->pid();
    ::kill(static_cast<pid_t>(first), SIGKILL);
    auto down = box.sink().wait_for_kind("sidecar_down");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->object()["message"], "The agent sidecar exited (code: terminated by signal).");
    ASSERT_TRUE(eventually([&] { return spawn_error(*sidecar).empty(); }));
    EXPECT_NE(sidecar->pid(), first);
}

TEST(SidecarExit, ThreeQuickExitsBlockStartsUntilTheWindowPasses) {
    SidecarSandbox box("crash");
    auto config = box.config();
    config.crash_window = std::chrono::milliseconds(1500);
    auto sidecar = box.make({}, config);
    for (int i = 0; i < 3; ++i) {
        auto from = box.sink().events().size();
        ASSERT_TRUE(eventually([&] { return spawn_error(*sidecar).empty(); }));
        ASSERT_TRUE(box.sink().wait_for_kind("sidecar_down", from));
    }
    ASSERT_TRUE(eventually([&] { return !sidecar->pid(); }));
    EXPECT_EQ(spawn_error(*sidecar), kCrashLoopText);
    // Starts are allowed again once the window has passed.
    EXPECT_TRUE(eventually([&] { return spawn_error(*sidecar).empty(); }));
}

TEST(SidecarShutdown, CooperativeWhenTheSidecarLeavesAtEndOfInput) {
    SidecarSandbox box;
    testsupport::LogCapture log(box.dir() / "core.jsonl", "info");
    auto sidecar = box.make();
    sidecar->spawn();
    ASSERT_TRUE(box.sink().wait_for_kind("ready"));
    sidecar->shutdown();
    auto down = box.sink().wait_for_kind("sidecar_down");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->object()["message"], "The agent sidecar exited (code: 0).");
    EXPECT_THAT(box.trace(), ElementsAre("start", "eof"));
    EXPECT_FALSE(stdfs::exists(box.pid_file()));
    EXPECT_TRUE(log.contains("sidecar shutdown: cooperative"));
    EXPECT_FALSE(log.contains("sidecar shutdown: SIGTERM'd PG"));
    EXPECT_EQ(spawn_error(*sidecar), "") << "a start right after the shutdown is allowed";
}

TEST(SidecarShutdown, EscalatesToSigtermThenSigkillOfTheGroup) {
    struct Case {
        std::string mode;
        std::vector<std::string> trace;
        bool killed;
    };
    for (const auto& c : {Case{"ignore_eof", {"start", "eof", "sigterm"}, false},
                          Case{"ignore_eof,ignore_term,grandchild", {"start", "eof", "sigterm"}, true}}) {
        SCOPED_TRACE(c.mode);
        SidecarSandbox box(c.mode);
        testsupport::LogCapture log(box.dir() / "core.jsonl", "info");
        auto sidecar = box.make();
        sidecar->spawn();
        ASSERT_TRUE(box.sink().wait_for_kind("ready"));
        std::optional<pid_t> grandchild;
        for (const auto& e : box.sink().events())
            if (RecordingSink::kind_of(e) == "grandchild") grandchild = e.object()["pid"].get<pid_t>();
        sidecar->shutdown();
        auto down = box.sink().wait_for_kind("sidecar_down");
        ASSERT_TRUE(down);
        EXPECT_EQ(down->object()["message"], "The agent sidecar exited (code: terminated by signal).");
        EXPECT_EQ(box.trace(), c.trace) << "end of input comes first, then SIGTERM";
        EXPECT_TRUE(log.contains("sidecar shutdown: SIGTERM'd PG"));
        EXPECT_EQ(log.contains("sidecar shutdown: SIGKILL'd PG"), c.killed);
        EXPECT_FALSE(stdfs::exists(box.pid_file()));
        if (grandchild) {
            EXPECT_TRUE(eventually([&] { return process_gone(*grandchild); })) << "the whole group is killed";
        }
    }
}

TEST(SidecarShutdown, WithoutASidecarReturnsAtOnce) {
    SidecarSandbox box;
    auto sidecar = box.make();
    sidecar->shutdown();
    EXPECT_TRUE(box.sink().events().empty());
}

TEST(SidecarWatchdog, PingsAQuietSidecarAndKeepsCounting) {
    SidecarSandbox box;
    auto config = box.config();
    config.watchdog_period = std::chrono::milliseconds(50);
    config.quiet_threshold = std::chrono::milliseconds(200);
    auto sidecar = box.make({}, config);
    sidecar->spawn();
    auto pid = sidecar->pid();
    auto pings = [&] {
        std::vector<std::string> ids;
        for (const auto& line : box.trace())
            if (line.rfind("ping ", 0) == 0) ids.push_back(line.substr(5));
        return ids;
    };
    ASSERT_TRUE(eventually([&] { return pings().size() >= 3; }));
    auto sent = pings();
    EXPECT_THAT(std::vector<std::string>(sent.begin(), sent.begin() + 3),
                ElementsAre("stdout-watchdog-1", "stdout-watchdog-2", "stdout-watchdog-3"));
    EXPECT_EQ(sidecar->pid(), pid) << "answered pings keep the sidecar";
    EXPECT_EQ(box.sink().lines().size(), 1u) << "pongs are not forwarded";
}

TEST(SidecarWatchdog, RestartsASidecarWhosePingsGoUnanswered) {
    SidecarSandbox box("no_pong");
    testsupport::LogCapture log(box.dir() / "core.jsonl", "info");
    auto config = box.config();
    config.watchdog_period = std::chrono::milliseconds(50);
    config.quiet_threshold = std::chrono::milliseconds(200);
    auto sidecar = box.make({}, config);
    sidecar->spawn();
    auto first = *sidecar->pid();
    ASSERT_TRUE(box.sink().wait_for_kind("sidecar_down"));
    ASSERT_TRUE(eventually([&] { return sidecar->pid() && *sidecar->pid() != first; }));
    auto messages = log.messages();
    auto dead = std::find(messages.begin(), messages.end(),
                          "sidecar stdout channel dead (pings unanswered while process alive) \u2014 restarting sidecar");
    ASSERT_NE(dead, messages.end());
    EXPECT_EQ(std::count(messages.begin(), dead, "sidecar stdout quiet despite ping \u2014 channel may be dead"), 2)
        << "one warning after the second and one after the third ping";
    auto trace = box.trace();
    auto restart_at = std::find(trace.begin(), trace.end(), "eof");
    EXPECT_THAT(std::vector<std::string>(trace.begin(), restart_at),
                ElementsAre("start", "ping stdout-watchdog-1", "ping stdout-watchdog-2", "ping stdout-watchdog-3"));
    sidecar->shutdown();
}

}  // namespace
}  // namespace klavora::sidecar
