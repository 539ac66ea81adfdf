#include "platform/process/process.h"
#include "src/host/dispatch/basic_host.h"
#include "src/host/invoke/runner.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace klavora::invoke {
namespace {

using dispatch::Json;

// Runs klavora-invoke as a child with its folders in a temporary directory.
struct InvokeRun {
    std::vector<std::string> lines;
    platform::process::ExitStatus status;
};

InvokeRun run_invoke(const testsupport::TempDir& dir, const std::string& input,
                     std::map<std::string, std::string> env = {}) {
    platform::process::SpawnOptions options;
    options.argv = {std::string(KLAVORA_BUILD_BIN_DIR) + "/klavora-invoke"};
    options.env_set = {{"HOME", dir.path().string()},
                       {"KLAVORA_APP_DATA", (dir.path() / "app").string()},
                       {"KLAVORA_DATA_DIR", (dir.path() / "data").string()},
                       {"KLAVORA_CONFIG_DIR", (dir.path() / "config").string()},
                       {"KLAVORA_LOG", "info"}};
    options.env_unset = {"KLAVORA_DISABLE_MCP_KEY_MINT", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"};
    for (auto& [k, v] : env) options.env_set[k] = v;
    options.stdin_mode = platform::process::Stdio::Pipe;
    options.stdout_mode = platform::process::Stdio::Pipe;
    options.stderr_mode = platform::process::Stdio::Inherit;
    auto child = platform::process::spawn(options);
    std::size_t written = 0;
    while (written < input.size()) {
        ssize_t n = ::write(child.stdin_fd(), input.data() + written, input.size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    child.close_stdin();
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(child.stdout_fd(), buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    InvokeRun result;
    result.status = child.wait();
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
    return result;
}

TEST(InvokeProcess, AnswersEachRequestLineInOrder) {
    testsupport::TempDir dir;
    std::string input =
        R"({"cmd":"app_version"})"
        "\n"
        R"({"cmd":"Chat_get","payload":{"chatId":"c"}})"
        "\n"
        "not json\n"
        "\n"
        R"({"cmd":"klavora_cli_mint_disabled","payloadBytes":"raw body"})"
        "\n"
        R"({"cmd":"desktop_auth_callback_url","window":"recorder"})"
        "\n"
        R"({"payload":{}})"
        "\n";
    InvokeRun run = run_invoke(dir, input, {{"KLAVORA_DISABLE_MCP_KEY_MINT", "00"}});
    EXPECT_TRUE(run.status.success());
    ASSERT_EQ(run.lines.size(), 6u);
    auto version = Json::parse(run.lines[0]);
    EXPECT_EQ(version["ok"], true);
    EXPECT_TRUE(version["value"].is_string());
    EXPECT_EQ(run.lines[1], R"({"ok":false,"error":"Command Chat_get not found"})");
    EXPECT_EQ(Json::parse(run.lines[2])["ok"], false);
    EXPECT_EQ(Json::parse(run.lines[2])["error"].get<std::string>().rfind("invalid request: ", 0), 0u);
    EXPECT_EQ(run.lines[3], R"({"ok":true,"value":true})");
    EXPECT_EQ(run.lines[4],
              R"({"ok":false,"error":"Loopback desktop auth callback is only available in dev builds"})");
    EXPECT_EQ(run.lines[5], R"({"ok":false,"error":"invalid request: \"cmd\" must be a string"})");
    // Same folders and logs as the application; nothing but protocol lines on standard output.
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "app" / "logs"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / "app" / "chat.db"));
}

TEST(InvokeProcess, NoLineStopsTheLinesAfterIt) {
    testsupport::TempDir dir;
    std::string deep = std::string(7000, '[') + std::string(7000, ']');
    std::string input = R"({"cmd":"app_version","payload":{"n":1e999}})" "\n"
                        R"({"cmd":"app_version","payload":{"n":-1e999}})" "\n"
                        R"({"cmd":"app_version","payload":{"deep":)" + deep + "}}\n" +
                        R"({"cmd":"config_set_field","payload":{"args":{"scope":"global","key":"x","value":)" + deep +
                        "}}}\n" + "\xff\xfe\n" + R"({"cmd":"app_version"})" "\n";
    InvokeRun run = run_invoke(dir, input);
    EXPECT_TRUE(run.status.success());
    ASSERT_EQ(run.lines.size(), 6u);
    for (int i = 0; i < 5; ++i) {
        auto line = Json::parse(run.lines[i]);
        EXPECT_EQ(line["ok"], false) << run.lines[i];
        EXPECT_EQ(line["error"].get<std::string>().rfind("invalid request: ", 0), 0u) << run.lines[i];
    }
    EXPECT_NE(run.lines[2].find("deeper than 128 levels"), std::string::npos) << run.lines[2];
    EXPECT_EQ(Json::parse(run.lines[5])["ok"], true);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "config" / "settings.toml"));
}

// One answer line per request line; fails the test when a line is not answered with success.
void expect_all_ok(const InvokeRun& run, std::size_t lines) {
    ASSERT_EQ(run.lines.size(), lines);
    for (const auto& line : run.lines) EXPECT_EQ(Json::parse(line)["ok"], true) << line;
}

TEST(InvokeProcess, ProcessesWritingAtOnceLoseNothing) {
    testsupport::TempDir dir;
    auto project = run_invoke(dir, R"({"cmd":"project_create","payload":{"args":{"name":"P"}}})" "\n");
    ASSERT_EQ(project.lines.size(), 1u);
    auto project_id = Json::parse(project.lines[0])["value"]["id"];
    auto workspace = run_invoke(dir, Json{{"cmd", "workspace_create"},
                                          {"payload", {{"args", {{"projectId", project_id}, {"name", "W"}, {"mode", "code"}}}}}}
                                             .dump() + "\n");
    ASSERT_EQ(workspace.lines.size(), 1u);
    auto workspace_id = Json::parse(workspace.lines[0])["value"]["workspace"]["id"];
    expect_all_ok(run_invoke(dir, Json{{"cmd", "chat_upsert"},
                                       {"payload", {{"args", {{"id", "c"}, {"title", "T"}, {"mode", "code"},
                                                              {"workspaceId", workspace_id}}}}}}
                                          .dump() + "\n"),
                  1);

    constexpr int kLines = 150;
    auto queue_lines = [](const std::string& tag) {
        std::string input;
        for (int i = 0; i < kLines; ++i) {
            Json item = {{"id", tag + std::to_string(i)}, {"text", "t"}, {"attachments", "[]"}, {"modelId", "m"},
                         {"effort", "e"}, {"planMode", false}, {"agentType", "claude"}, {"autoMode", true},
                         {"fastMode", false}};
            input += Json{{"cmd", "chat_queue_replace"}, {"payload", {{"args", {{"chatId", "c"}, {"items", {item}}}}}}}
                         .dump() + "\n";
        }
        return input;
    };
    std::string messages;
    for (int i = 0; i < kLines; ++i)
        messages += Json{{"cmd", "chat_append_message"},
                         {"payload", {{"args", {{"id", "m" + std::to_string(i)}, {"chatId", "c"}, {"role", "user"},
                                                {"content", "hello"}}}}}}
                        .dump() + "\n";
    std::vector<std::string> inputs = {queue_lines("a"), queue_lines("b"), messages};
    std::vector<InvokeRun> runs(inputs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < inputs.size(); ++i)
        threads.emplace_back([&, i] { runs[i] = run_invoke(dir, inputs[i]); });
    for (auto& t : threads) t.join();
    for (const auto& run : runs) expect_all_ok(run, kLines);

    auto load = run_invoke(dir, R"({"cmd":"chat_load","payload":{"chatId":"c"}})" "\n");
    ASSERT_EQ(load.lines.size(), 1u);
    for (int i = 0; i < kLines; ++i)
        EXPECT_NE(load.lines[0].find("\"m" + std::to_string(i) + "\""), std::string::npos) << "lost message " << i;
}

TEST(InvokeProcess, AFolderVariableNamingAFileStopsStartUpAndChangesNothing) {
    testsupport::TempDir dir;
    auto file = dir.path() / "not-a-folder";
    { std::ofstream(file) << "x"; }
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto run = run_invoke(dir, R"({"cmd":"app_version"})" "\n", {{"KLAVORA_DATA_DIR", file.string()}});
    EXPECT_FALSE(run.status.success());
    EXPECT_TRUE(run.lines.empty());
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST(InvokeProcess, TheReadmeNamesOnlyProgramsTheBuildMakes) {
    std::ifstream readme(std::string(KLAVORA_SOURCE_DIR) + "/README.md");
    ASSERT_TRUE(readme);
    std::vector<std::string> programs;
    bool in_table = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.find("| program |") == 0) in_table = true;
        else if (in_table && line.rfind("| `", 0) != 0 && line.rfind("|---", 0) != 0) break;
        else if (in_table && line.rfind("| `", 0) == 0) programs.push_back(line.substr(3, line.find('`', 3) - 3));
    }
    ASSERT_FALSE(programs.empty());
    for (const auto& name : programs)
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(KLAVORA_BUILD_BIN_DIR) / name)) << name;
}

TEST(InvokeProcess, ReadsTheEnvironmentOnEveryCall) {
    testsupport::TempDir dir;
    const std::string request = R"({"cmd":"klavora_cli_mint_disabled"})" "\n";
    EXPECT_EQ(run_invoke(dir, request).lines, std::vector<std::string>{R"({"ok":true,"value":false})"});
    EXPECT_EQ(run_invoke(dir, request, {{"KLAVORA_DISABLE_MCP_KEY_MINT", "0"}}).lines,
              std::vector<std::string>{R"({"ok":true,"value":false})"});
    EXPECT_EQ(run_invoke(dir, request, {{"KLAVORA_DISABLE_MCP_KEY_MINT", "0 "}}).lines,
              std::vector<std::string>{R"({"ok":true,"value":true})"});
}

TEST(InvokeProcess, BadArgumentsAnswerTheirErrorAndChangeNothing) {
    testsupport::TempDir dir;
    const std::string prefix = "invalid args `generation` for command `acknowledge_app_update_check`: ";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({})", "command acknowledge_app_update_check missing required key generation"},
        {R"({"generation":"1"})", R"(invalid type: string "1", expected u64)"},
        {R"({"generation":-1})", "invalid value: integer `-1`, expected u64"},
        {R"({"generation":1.0})", "invalid type: floating point `1.0`, expected u64"},
        {R"({"generation":null})", "invalid type: null, expected u64"},
        {R"({"generation":[1]})", "invalid type: sequence, expected u64"},
    };
    std::string input;
    for (const auto& [payload, _] : cases)
        input += R"({"cmd":"acknowledge_app_update_check","payload":)" + payload + "}\n";
    input += R"({"cmd":"acknowledge_app_update_check","payloadBytes":"{\"generation\":1}"})" "\n";
    input += R"({"cmd":"acknowledge_app_update_check","payload":{"generation":0,"extra":{"x":[]}}})" "\n";
    input += R"({"cmd":"take_pending_app_update_check","payload":{"generation":"ignored"}})" "\n";
    InvokeRun run = run_invoke(dir, input);
    ASSERT_EQ(run.lines.size(), cases.size() + 3);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(run.lines[i], R"({"ok":false,"error":)" + Json(prefix + cases[i].second).dump() + "}") << cases[i].first;
    }
    EXPECT_EQ(run.lines[cases.size()],
              R"({"ok":false,"error":)" +
                  Json(prefix + "command acknowledge_app_update_check expected a value for key generation but the IPC "
                                "call used a bytes payload")
                      .dump() +
                  "}");
    EXPECT_EQ(run.lines[cases.size() + 1], R"({"ok":true,"value":null})");
    EXPECT_EQ(run.lines[cases.size() + 2], R"({"ok":true,"value":null})");
}

TEST(InvokeProcess, PoolCommandsDecodeTheirArgumentsAtTheirWidths) {
    testsupport::TempDir dir;
    const std::string cwd = Json((dir.path() / "data").string()).dump();
    std::string input = R"({"cmd":"subagent_locate","payload":{"cwd":)" + cwd + "}}\n" +
                        R"({"cmd":"subagent_list","payload":{"cwd":)" + cwd + R"(,"sessionId":"s1"}})" "\n"
                        R"({"cmd":"subagent_expand","payload":{"path":"/x","offset":-1,"blockIndex":0}})" "\n"
                        R"({"cmd":"subagent_expand","payload":{"path":"/x","offset":0,"blockIndex":1.5}})" "\n"
                        R"({"cmd":"subagent_read","payload":{"path":"/x","fromOffset":0,"fromSeq":4294967296}})" "\n";
    InvokeRun run = run_invoke(dir, input);
    ASSERT_EQ(run.lines.size(), 5u);
    EXPECT_EQ(run.lines[0], R"({"ok":true,"value":null})");
    EXPECT_EQ(run.lines[1], R"({"ok":true,"value":[]})");
    EXPECT_EQ(run.lines[2],
              R"({"ok":false,"error":"invalid args `offset` for command `subagent_expand`: invalid value: integer `-1`, expected u64"})");
    EXPECT_EQ(run.lines[3],
              R"({"ok":false,"error":"invalid args `blockIndex` for command `subagent_expand`: invalid type: floating point `1.5`, expected u32"})");
    EXPECT_EQ(run.lines[4],
              R"({"ok":false,"error":"invalid args `fromSeq` for command `subagent_read`: invalid value: integer `4294967296`, expected u32"})");
}

TEST(InvokeProcess, CatalogListsEveryCommandAndWhetherItIsBuilt) {
    auto out = platform::process::run({.argv = {std::string(KLAVORA_BUILD_BIN_DIR) + "/klavora-invoke", "--catalog"}});
    ASSERT_TRUE(out.status.success());
    std::istringstream lines(out.out);
    int count = 0;
    bool saw_version = false;
    for (std::string line; std::getline(lines, line); ++count) {
        auto j = Json::parse(line);
        if (j["cmd"] == "app_version") saw_version = j["registered"] == true && j["mode"] == "inline";
    }
    EXPECT_EQ(count, 395);
    EXPECT_TRUE(saw_version);
}

TEST(InvokeRunner, EventsAndChannelMessagesComeBeforeTheAnswerOfTheCallThatSentThem) {
    std::ostringstream out;
    LineWriter writer(out);
    dispatch::BasicHost host(writer, {1, 1});
    auto table = std::make_shared<dispatch::CommandTable>();
    table->add_task_pool("notify_then_answer", "db task join: ", [](dispatch::Call& c) -> dispatch::PoolJob {
        auto n = c.arg<std::int64_t>("n");
        auto* host = &c.app();
        return [n, host]() -> Json {
            dispatch::emit(host->events(), "workspaces:changed", dispatch::EventTarget::window("main"),
                           Json{{"n", n}}.dump());
            dispatch::emit(host->events(), "clone:progress", dispatch::EventTarget::all(), "\"half\"");
            return n + 1;
        };
    });
    table->add_inline("stream_bytes", [](dispatch::Call& c) -> Json {
        return c.channel("onData")->send(std::string("\x00\xffok", 4));
    });
    dispatch::Dispatcher dispatcher(host, table);
    std::istringstream in(R"({"cmd":"stream_bytes","payload":{"onData":"__CHANNEL__:7"},"window":"recorder"})" "\n"
                          R"({"cmd":"stream_bytes","payload":{"onData":"__CHANNEL__:x"}})" "\n"
                          R"({"cmd":"notify_then_answer","payload":{"n":9223372036854775806}})" "\n"
                          R"({"cmd":"notify_then_answer","payload":{"n":"x"}})" "\n");
    EXPECT_EQ(run(dispatcher, writer, in), 0);
    EXPECT_EQ(out.str(),
              R"({"channel":7,"window":"recorder","data":"AP9vaw=="})" "\n"
              R"({"ok":true,"value":true})" "\n"
              R"({"ok":false,"error":"invalid args `onData` for command `stream_bytes`: invalid channel value `\"__CHANNEL__:x\"`, expected a string in the `__CHANNEL__:ID` format"})" "\n"
              R"({"event":"workspaces:changed","target":"main","payload":{"n":9223372036854775806}})" "\n"
              R"({"event":"clone:progress","target":null,"payload":"half"})" "\n"
              R"({"ok":true,"value":9223372036854775807})" "\n"
              R"({"ok":false,"error":"invalid args `n` for command `notify_then_answer`: invalid type: string \"x\", expected i64"})" "\n");
}

}  // namespace
}  // namespace klavora::invoke
