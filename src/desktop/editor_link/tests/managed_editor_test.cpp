// The editor commands driven through klavora-invoke against the real KlavoraEditor: start (the
// projects page), status, stop, the launcher link for agents, and a killed editor noticed.
#include "src/desktop/editor_link/managed_editor.h"

#include "platform/process/process.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

namespace proc = platform::process;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

struct Invoke {
    testsupport::TempDir home;

    std::vector<json> run(const std::vector<json>& requests) {
        std::ostringstream lines;
        for (const auto& request : requests) lines << request.dump() << "\n";
        auto input = home / "requests.jsonl";
        std::ofstream(input) << lines.str();
        proc::SpawnOptions options;
        options.argv = {"/bin/sh", "-c", "exec \"$0\" < \"$1\"", std::string(KLAVORA_BUILD_BIN_DIR) + "/klavora-invoke",
                        input.string()};
        options.env_set = {{"HOME", home.path().string()},
                           {"KLAVORA_APP_DATA", (home / "appdata").string()},
                           {"KLAVORA_DATA_DIR", (home / "klavora").string()},
                           {"KLAVORA_CONFIG_DIR", (home / "config").string()},
                           {"XDG_DATA_HOME", (home / "data").string()},
                           {"XDG_STATE_HOME", (home / "state").string()}};
        options.env_unset = {"DISPLAY", "WAYLAND_DISPLAY", "KLAVORA_EDITOR_BIN", "KLAVORA_ZEM_PID"};
        auto output = proc::run(options, 120s);
        std::vector<json> answers;
        std::istringstream out(output.out);
        for (std::string line; std::getline(out, line);) {
            auto parsed = json::parse(line, nullptr, false);
            if (parsed.is_object() && parsed.contains("ok")) answers.push_back(parsed);
        }
        return answers;
    }
    std::filesystem::path runtime() const { return home / "appdata/editor-runtime/runtime.json"; }
};

json command(const std::string& name, json payload = json::object()) { return {{"cmd", name}, {"payload", payload}}; }

}  // namespace

TEST(EditorCommandsInvoke, StartStatusStopAndAKilledEditor) {
    Invoke invoke;
    auto answers = invoke.run({command("editor_status"), command("editor_show", {{"showProjects", true}}),
                               command("editor_status"), command("editor_shutdown"), command("editor_status")});
    ASSERT_EQ(answers.size(), 5u);
    EXPECT_EQ(answers[0]["value"]["running"], false);
    ASSERT_EQ(answers[1]["ok"], true) << answers[1].dump();
    EXPECT_EQ(answers[1]["value"]["mode"], "visible");  // the projects page was revealed
    EXPECT_EQ(answers[2]["value"]["running"], true);
    EXPECT_EQ(answers[2]["value"]["editorVersion"], klavora::editor::required_editor_version());
    EXPECT_EQ(answers[3]["value"]["running"], false) << answers[3].dump();
    EXPECT_EQ(answers[4]["value"]["running"], false);
    EXPECT_FALSE(std::filesystem::exists(invoke.runtime()));
    EXPECT_TRUE(std::filesystem::is_symlink(invoke.home / "appdata/bin/klavora-editor"));

    // Started again and killed: the stale descriptor is noticed and removed.
    answers = invoke.run({command("editor_show", {{"showProjects", true}})});
    ASSERT_EQ(answers.size(), 1u);
    auto pid = answers[0]["value"]["pid"].get<int>();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(50ms);
    EXPECT_TRUE(std::filesystem::exists(invoke.runtime()));
    answers = invoke.run({command("editor_status"), command("editor_hide")});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]["value"]["running"], false);
    EXPECT_EQ(answers[1]["error"], "Klavora Editor is not running");
    EXPECT_FALSE(std::filesystem::exists(invoke.runtime()));
}

TEST(EditorCommandsInvoke, ProjectLibraryAndUsageCommands) {
    Invoke invoke;
    std::filesystem::create_directories(invoke.home / "Documents/Klavora/Trip.klproject");
    auto discarded = invoke.run({command("editor_usage_drain", {{"args", {{"discard", true}}}})});
    ASSERT_EQ(discarded.size(), 1u);
    EXPECT_EQ(discarded[0]["value"], json::parse(R"({"events":[],"remaining":false})"));
    EXPECT_TRUE(std::filesystem::exists(invoke.home / "appdata/editor-runtime/usage/disabled"));
    auto answers = invoke.run({command("editor_list_projects"),
                               command("editor_project_details", {{"path", "/no/such/Film.klproject"}}),
                               command("editor_usage_drain", {{"args", {{"discard", true}}}}),
                               command("editor_usage_drain", {{"args", {{"maxEvents", 0}}}}),
                               command("editor_capability"), command("creative_jobs_running")});
    ASSERT_EQ(answers.size(), 6u);
    EXPECT_EQ(answers[0]["value"][0]["name"], "Trip");
    EXPECT_EQ(answers[1]["value"]["exists"], false);
    EXPECT_EQ(answers[2]["value"], json::parse(R"({"events":[],"remaining":false})"));
    EXPECT_FALSE(std::filesystem::exists(invoke.home / "appdata/editor-runtime/usage/disabled"));  // drained again
    EXPECT_EQ(answers[4]["value"]["supported"], true);
    EXPECT_EQ(answers[5]["value"], false);
}
