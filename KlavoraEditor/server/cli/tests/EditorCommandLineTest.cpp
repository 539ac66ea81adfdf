#include "KlavoraEditor/server/cli/EditorCommandLine.h"

#include "KlavoraEditor/server/control/tests/ControlTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace klavora::editor;
using namespace klavora::editor::test_support;

namespace {

struct Run {
    std::optional<int> status;
    std::string out;
    std::string err;
};

Run run(std::vector<std::string> arguments, Environment environment = {}, std::string input = "") {
    std::ostringstream out, err;
    std::istringstream in(input);
    CommandLineIo io{out, err, in, std::move(environment), ""};
    arguments.insert(arguments.begin(), "klavora-editor");
    auto status = EditorCommandLine::run(arguments, io);
    return {status, out.str(), err.str()};
}

}  // namespace

TEST(EditorCommandLine, UsageErrorsAndLaunchOptions) {
    const std::string help = EditorCommandLine::helpText();
    struct Case {
        std::vector<std::string> arguments;
        std::optional<int> status;
        std::string err;
    };
    const Case cases[] = {
        {{"status", "extra"}, 2, "klavora-editor: unrecognized or malformed option: --status\n\n" + help},
        {{"open", "a", "b"}, 2, "klavora-editor: unrecognized or malformed option: --open-project\n\n" + help},
        {{"tool", "x", "--json"}, 2, "klavora-editor: unrecognized or malformed option: --tool\n\n" + help},
        {{"help", "me"}, 2, "klavora-editor: unrecognized or malformed option: --help\n\n" + help},
        {{"--api", "v3", "status"}, 2, "--api takes v1 or v2.\n"},
        {{"tool", "x", "--json", "[1]"}, 2, "--json takes a JSON object, or '-' to read one from stdin.\n"},
        {{"set-appearance", "blue"}, 2, "--set-appearance takes system, light, or dark.\n"},
        {{"--headless", "--headless"}, 2, "klavora-editor: --headless can be given only once\n\n" + help},
        {{"notes.txt"}, 2, "klavora-editor: unrecognized command or project path: notes.txt\n\n" + help},
        {{"--project", "x.mov"}, 2, "klavora-editor: --project needs a .klproject path\n\n" + help},
        {{}, std::nullopt, ""},
        {{"--headless"}, std::nullopt, ""},
        {{"-psn_0_1234", "Film.KLPROJECT"}, std::nullopt, ""},
        {{"--project", "~/Film.klproject"}, std::nullopt, ""},
        {{"--headless", "--project", "a.klproject", "--appearance", "dark"}, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(result.err, c.err) << ::testing::PrintToString(c.arguments);
    }
    auto asked = run({"-h"});
    EXPECT_EQ(asked.status, 0);
    EXPECT_EQ(asked.out, help + "\n");
    EXPECT_EQ(run({"--tool", "x", "--json", "-"}, {}, "not json").status, 2);
}

TEST(EditorCommandLine, StatusAndStopWithoutAnEditor) {
    testsupport::TempDir dir;
    Environment environment{{"KLAVORA_EDITOR_RUNTIME_DIR", (dir / "runtime").string()}};
    auto status = run({"status"}, environment);
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, "{\"protocolVersion\":1,\"ok\":true,\"result\":{\"status\":\"stopped\"}}\n");
    // No executable to start: stop also reports stopped, other verbs fail.
    EXPECT_EQ(run({"stop"}, environment).out, status.out);
    auto show = run({"show"}, environment);
    EXPECT_EQ(show.status, 1);
    EXPECT_EQ(show.err, "Klavora Editor is not running, and it could not be started.\n");
    EXPECT_EQ(run({"tool", "project_control"}, environment).status, 2);
}

TEST(EditorCommandLine, TalksToARunningEditor) {
    ControlFixture f;
    Environment environment{{"KLAVORA_EDITOR_RUNTIME_DIR", f.store->directory().string()}};
    auto status = run({"status"}, environment);
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(nlohmann::json::parse(status.out)["result"]["status"], "running");
    EXPECT_EQ(run({"set-appearance", "light"}, environment).status, 0);
    EXPECT_EQ(f.shell.appearance, "light");
    auto refused = run({"open", "/no/such.klproject"}, environment);
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(nlohmann::json::parse(refused.out)["ok"], false);

    auto listed = run({"--api", "v1", "list-tools"}, environment);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(nlohmann::json::parse(listed.out)["result"]["tools"][0]["name"], "status_read");
    auto called = run({"tool", "status_read", "--json", "{\"a\":1}", "--project", "/tmp/F.klproject"}, environment);
    EXPECT_EQ(called.status, 0) << called.err;
    EXPECT_EQ(nlohmann::json::parse(called.out)["result"]["content"][0]["text"], "{\"echo\":{\"a\":1}}");
    EXPECT_EQ(f.tools->boundProjects.back(), "/tmp/F.klproject");
    EXPECT_EQ(run({"tool", "no_such_tool"}, environment).status, 1);

    // A descriptor whose lock nobody holds is a crashed editor: no editor.
    f.store->releaseLock();
    EXPECT_EQ(nlohmann::json::parse(run({"status"}, environment).out)["result"]["status"], "stopped");
}

TEST(EditorCommandLine, McpRepliesFromJsonOrEventStreams) {
    EXPECT_EQ(EditorCommandLine::decodeMCPReply("{\"id\":1}")["id"], 1);
    EXPECT_EQ(EditorCommandLine::decodeMCPReply("event: message\ndata: {\"id\":1}\n\ndata: {\"id\":2}\n\n")["id"], 2);
    EXPECT_THROW(EditorCommandLine::decodeMCPReply("[1,2]"), std::runtime_error);
    EXPECT_TRUE(EditorCommandLine::replyIsError({{"result", {{"isError", true}}}}));
    EXPECT_TRUE(EditorCommandLine::replyIsError({{"error", 1}}));
    EXPECT_FALSE(EditorCommandLine::replyIsError({{"result", 1}}));
}
