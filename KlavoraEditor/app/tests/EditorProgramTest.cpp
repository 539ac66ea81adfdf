// The KlavoraEditor program as users and the main application start it: headless with a fresh
// home, its runtime folder, the bearer on its server, a second editor on the same folder, a
// killed editor, the parent watch, the command line, and the visible launcher under Xvfb.
#include "KlavoraEditor/server/cli/LoopbackHttpClient.h"
#include "KlavoraEditor/server/runtime/EditorRuntimeStore.h"

#include "platform/process/process.h"
#include "testsupport/temp_dir.h"
#include "testsupport/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <fstream>
#include <thread>

using namespace klavora::editor;
using namespace std::chrono_literals;
namespace proc = platform::process;

namespace {

const std::string kEditor = std::string(KLAVORA_BUILD_BIN_DIR) + "/KlavoraEditor";

template <class Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = 20s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return condition();
}

struct EditorHome {
    testsupport::TempDir home;
    std::filesystem::path runtime = home / "runtime";

    std::map<std::string, std::string> environment(std::map<std::string, std::string> extra = {}) const {
        std::map<std::string, std::string> env{{"HOME", home.path().string()},
                                               {"KLAVORA_EDITOR_RUNTIME_DIR", runtime.string()},
                                               {"XDG_DATA_HOME", (home / "data").string()},
                                               {"XDG_STATE_HOME", (home / "state").string()},
                                               {"XDG_CONFIG_HOME", (home / "config").string()}};
        for (auto& [key, value] : extra) env[key] = value;
        return env;
    }

    proc::Child start(std::vector<std::string> arguments, std::map<std::string, std::string> extra = {},
                      std::vector<std::string> unset = {"DISPLAY", "WAYLAND_DISPLAY", "KLAVORA_ZEM_PID"}) const {
        proc::SpawnOptions options;
        options.argv = {kEditor};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.env_set = environment(std::move(extra));
        options.env_unset = std::move(unset);
        options.stdin_mode = proc::Stdio::Null;
        options.stdout_mode = proc::Stdio::Null;
        options.stderr_mode = proc::Stdio::Null;
        return proc::spawn(options);
    }

    proc::Output command(std::vector<std::string> arguments) const {
        proc::SpawnOptions options;
        options.argv = {kEditor};
        options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
        options.env_set = environment();
        options.env_unset = {"DISPLAY", "WAYLAND_DISPLAY", "KLAVORA_ZEM_PID"};
        return proc::run(options, 60s);
    }

    std::optional<EditorRuntimeDescriptor> descriptor() const {
        return EditorRuntimeStore(runtime).readDescriptor();
    }
};

HttpResponse get(const EditorRuntimeDescriptor& runtime, const std::string& path, bool authorised = true) {
    LoopbackHttp::Headers headers;
    if (authorised) headers.emplace_back("Authorization", "Bearer " + runtime.secret);
    return LoopbackHttp::request(runtime.port, "GET", path, headers, std::nullopt, 10s);
}

}  // namespace

TEST(EditorProgram, HeadlessEditorServesOneRuntimeAndIsRecognisedWhenKilled) {
    EditorHome home;
    auto editor = home.start({"--headless"});
    ASSERT_TRUE(waitFor([&] { return home.descriptor().has_value(); })) << "no runtime.json";
    auto runtime = *home.descriptor();
    EXPECT_EQ(runtime.pid, editor.pid());
    EXPECT_EQ(runtime.mode, EditorLaunchMode::headless);
    EXPECT_EQ(get(runtime, "/health").status, 200);
    auto refused = get(runtime, "/health", false);
    EXPECT_EQ(refused.status, 401);
    EXPECT_EQ(refused.header("www-authenticate"), "Bearer");

    // A second editor on the same folder refuses to run and leaves the first one alone.
    auto second = home.start({"--headless"});
    auto secondStatus = second.wait_for(20s);
    ASSERT_TRUE(secondStatus);
    EXPECT_EQ(secondStatus->code, 1);
    EXPECT_EQ(home.descriptor(), runtime);

    auto status = home.command({"status"});
    EXPECT_EQ(nlohmann::json::parse(status.out)["result"]["status"], "running") << status.err;

    // Killed: runtime.json stays behind, but nobody holds the lock, so it counts as no editor.
    editor.signal(SIGKILL);
    editor.wait();
    EXPECT_TRUE(home.descriptor().has_value());
    EXPECT_EQ(home.command({"status"}).out, "{\"protocolVersion\":1,\"ok\":true,\"result\":{\"status\":\"stopped\"}}\n");
}

TEST(EditorProgram, CommandLineStartsAnEditorAndStopsIt) {
    EditorHome home;
    auto started = home.command({"start"});
    EXPECT_EQ(started.status.code, 0) << started.err;
    EXPECT_EQ(started.out, "{\"protocolVersion\":1,\"ok\":true,\"result\":{\"status\":\"running\"}}\n");
    auto runtime = home.descriptor();
    ASSERT_TRUE(runtime);
    auto listed = home.command({"list-tools"});
    EXPECT_EQ(listed.status.code, 0) << listed.err;
    // The built tools in catalogue order, project_control last.
    const auto listing = nlohmann::json::parse(listed.out);
    std::vector<std::string> names;
    for (const auto& tool : listing["result"]["tools"]) names.push_back(tool["name"]);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), "project_control");
    for (const char* tool : {"undo", "timeline_read", "timeline_create", "timeline_activate", "tracks_edit", "clips_cut",
                             "timeline_extract", "clips_adjust", "clips_animate", "clips_replace", "transcript_read",
                             "project_configure", "media_import", "media_organize", "clips_place", "clips_splice",
                             "clips_move", "clips_delete", "canvas_arrange", "transition_place", "clips_mask",
                             "titles_add", "text_edit", "timeline_view", "media_list", "media_view"})
        EXPECT_NE(std::find(names.begin(), names.end(), tool), names.end()) << tool;
    auto created = home.command({"tool", "project_control", "--json", R"({"action":"create","name":"Trip"})"});
    EXPECT_EQ(created.status.code, 0) << created.out << created.err;
    auto projects = home.command({"tool", "project_control", "--json", R"({"action":"list"})"});
    auto listedProjects = nlohmann::json::parse(
        nlohmann::json::parse(projects.out)["result"]["content"][0]["text"].get<std::string>());
    ASSERT_EQ(listedProjects["projects"].size(), 1u) << projects.out;
    EXPECT_EQ(listedProjects["projects"][0]["name"], "Trip");
    EXPECT_TRUE(std::filesystem::is_directory(home.home / "Documents/Klavora/Trip.klproject"));

    // Closed, then opened by four clients at once: one load, one document.
    auto closed = home.command({"tool", "project_control", "--json", R"({"action":"close","name":"Trip"})"});
    EXPECT_EQ(closed.status.code, 0) << closed.out;
    std::vector<std::thread> openers;
    for (int i = 0; i < 4; ++i)
        openers.emplace_back([&] { home.command({"open", (home.home / "Documents/Klavora/Trip.klproject").string()}); });
    for (auto& opener : openers) opener.join();
    auto afterOpens = nlohmann::json::parse(home.command({"status"}).out);
    EXPECT_EQ(afterOpens["result"]["openProjectCount"], "1");

    auto stopped = home.command({"stop"});
    EXPECT_EQ(stopped.status.code, 0) << stopped.err;
    EXPECT_FALSE(home.descriptor().has_value());  // withdrawn on the way out
    EXPECT_NE(::kill(runtime->pid, 0), 0);
}

TEST(EditorProgram, EditorStartedByTheMainApplicationEndsWhenNoClientIsLeft) {
    EditorHome home;
    auto editor = home.start({"--headless"}, {{"KLAVORA_ZEM_PID", "1"}}, {"DISPLAY", "WAYLAND_DISPLAY"});
    ASSERT_TRUE(waitFor([&] { return home.descriptor().has_value(); }));
    auto status = editor.wait_for(30s);  // first check after 6 s: no clients folder, no window
    ASSERT_TRUE(status) << "the orphaned editor kept running";
    EXPECT_TRUE(status->success());
    EXPECT_FALSE(home.descriptor().has_value());
}

TEST(EditorProgram, VisibleEditorShowsTheLauncherWindow) {
    testsupport::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty());
    EditorHome home;
    auto editor = home.start({}, {{"DISPLAY", xvfb.display()}, {"QT_QPA_PLATFORM", "xcb"}}, {"WAYLAND_DISPLAY"});
    ASSERT_TRUE(waitFor([&] { return home.descriptor().has_value(); }));
    EXPECT_EQ(home.descriptor()->mode, EditorLaunchMode::visible);
    bool shown = waitFor([&] {
        proc::SpawnOptions options;
        options.argv = {"xwininfo", "-root", "-tree", "-display", xvfb.display()};
        auto tree = proc::run(options, 10s).out;
        return tree.find("\"Klavora Editor\"") != std::string::npos;
    });
    EXPECT_TRUE(shown);
    auto status = home.command({"status"});
    EXPECT_EQ(nlohmann::json::parse(status.out)["result"]["mode"], "visible");
    editor.signal(SIGTERM);
    auto ended = editor.wait_for(20s);
    ASSERT_TRUE(ended);
    EXPECT_FALSE(home.descriptor().has_value());
}
