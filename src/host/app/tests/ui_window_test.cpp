// The real program in a real window: Klavora under Xvfb with the stand-in sidecar loads its
// embedded interface in WebKitGTK, a message typed into the page reaches the sidecar, and the
// streamed answer lands in the page (which writes it to the transcript). A screenshot of the window
// is kept in the build folder.

#include "platform/process/process.h"
#include "src/agents/sidecar/tests/sidecar_fixture.h"
#include "testsupport/temp_dir.h"
#include "testsupport/xvfb.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using platform::process::SpawnOptions;
using testsupport::TempDir;

const std::string kBin = KLAVORA_BUILD_BIN_DIR;

template <class F>
bool eventually(F condition, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return condition();
}

std::string slurp(const stdfs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs commands of the real core on the test's data folders, one JSON line each.
std::vector<json> invoke(const SpawnOptions& base, const std::vector<json>& requests) {
    SpawnOptions options = base;
    options.argv = {kBin + "/klavora-invoke"};
    options.stdin_mode = platform::process::Stdio::Pipe;
    options.stdout_mode = platform::process::Stdio::Pipe;
    options.stderr_mode = platform::process::Stdio::Null;
    auto child = platform::process::spawn(options);
    std::string input;
    for (const auto& r : requests) input += r.dump() + "\n";
    EXPECT_EQ(::write(child.stdin_fd(), input.data(), input.size()), static_cast<ssize_t>(input.size()));
    child.close_stdin();
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(child.stdout_fd(), buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    child.wait();
    std::vector<json> answers;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) answers.push_back(json::parse(line));
    return answers;
}

std::string run_tool(const std::vector<std::string>& argv, const std::string& display) {
    SpawnOptions options;
    options.argv = argv;
    options.env_set = {{"DISPLAY", display}};
    auto result = platform::process::run(options, std::chrono::seconds(30));
    return result.out;
}

TEST(KlavoraWindow, AMessageFromThePageStreamsBackFromTheSidecar) {
    testsupport::Xvfb xvfb;
    ASSERT_FALSE(xvfb.display().empty());
    TempDir tmp;
    // An installed tree of our own: the program, with the stand-in as its agent sidecar.
    stdfs::create_directories(tmp / "prefix" / "bin");
    stdfs::copy_file(kBin + "/Klavora", tmp / "prefix" / "bin" / "Klavora");
    auto resources = tmp / "prefix" / "share" / "klavora";
    stdfs::create_directories(resources / "sidecar");
    stdfs::create_symlink(klavora::sidecar::test_support::standin_path(), resources / "sidecar" / "klavora-sidecar");
    klavora::sidecar::test_support::install_cli(resources / "sidecar" / "vendor" / "klavora");

    SpawnOptions base;
    base.cwd = tmp.path().string();
    base.env_set = {{"HOME", (tmp / "home").string()}, {"NO_COLOR", "1"}, {"KLAVORA_STANDIN_TRACE", (tmp / "trace.txt").string()}};
    base.env_unset = {"KLAVORA_APP_DATA", "KLAVORA_DATA_DIR", "KLAVORA_CONFIG_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "WAYLAND_DISPLAY"};

    // A user past first-run setup, with one project and workspace.
    auto project = invoke(base, {json{{"cmd", "settings_set"}, {"payload", {{"key", "provider_setup_dismissed"}, {"value", "true"}}}},
                                 json{{"cmd", "project_create"}, {"payload", {{"args", {{"name", "Demo"}, {"appMode", "code"}, {"autoNameFromChat", false}}}}}}});
    ASSERT_EQ(project.size(), 2u);
    ASSERT_TRUE(project[1]["ok"].get<bool>()) << project[1].dump();
    std::string project_id = project[1]["value"]["id"];
    stdfs::path project_path = project[1]["value"]["path"].get<std::string>();
    auto workspace = invoke(base, {json{{"cmd", "workspace_create"}, {"payload", {{"args", {{"projectId", project_id}, {"name", ""}, {"mode", "code"}}}}}}});
    ASSERT_TRUE(workspace.at(0)["ok"].get<bool>()) << workspace[0].dump();
    stdfs::path worktree = project_path / workspace[0]["value"]["workspace"]["directoryName"].get<std::string>();

    SpawnOptions app = base;
    app.argv = {(tmp / "prefix" / "bin" / "Klavora").string()};
    app.env_set["DISPLAY"] = xvfb.display();
    app.env_set["GDK_BACKEND"] = "x11";
    app.env_set["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
    app.stdout_mode = platform::process::Stdio::Null;
    app.stderr_mode = platform::process::Stdio::Null;
    app.new_process_group = true;
    auto started = std::chrono::steady_clock::now();
    auto child = platform::process::spawn(app);
    struct Stop {
        platform::process::Child& c;
        ~Stop() {
            c.signal_group(SIGTERM);
            if (!c.wait_for(std::chrono::seconds(10))) {
                c.signal_group(SIGKILL);
                c.wait();
            }
        }
    } stop{child};

    // The page has booted once it asked the core to prepare the workspace's folder.
    ASSERT_TRUE(eventually([&] { return stdfs::exists(worktree); }, std::chrono::seconds(60))) << "the interface never booted";
    auto boot = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::ofstream(stdfs::path(KLAVORA_BUILD_BIN_DIR) / ".." / "ui-window-boot-ms.txt") << boot.count() << "\n";

    std::string window;
    ASSERT_TRUE(eventually([&] {
        window = run_tool({"xdotool", "search", "--onlyvisible", "--name", "^Klavora$"}, xvfb.display());
        return !window.empty();
    }, std::chrono::seconds(30)));
    window = window.substr(0, window.find('\n'));
    run_tool({"xdotool", "windowfocus", "--sync", window}, xvfb.display());
    // Focus reaches the composer once the sidecar is up and the page is idle.
    ASSERT_TRUE(eventually([&] { return slurp(tmp / "trace.txt").find("start") != std::string::npos; }, std::chrono::seconds(30)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run_tool({"xdotool", "type", "--delay", "15", "--window", window, "Hello from the window test"}, xvfb.display());
    run_tool({"xdotool", "key", "--window", window, "Return"}, xvfb.display());

    ASSERT_TRUE(eventually([&] { return slurp(tmp / "trace.txt").find("send_message Hello from the window test") != std::string::npos; },
                           std::chrono::seconds(30)))
        << slurp(tmp / "trace.txt");

    // The page merged the streamed snapshots into the turn and wrote them as the turn's rows.
    std::string answer;
    ASSERT_TRUE(eventually([&] {
        auto chats = invoke(base, {json{{"cmd", "chat_list"}, {"payload", json::object()}}});
        if (chats.empty() || chats[0]["value"].empty()) return false;
        auto rows = invoke(base, {json{{"cmd", "chat_load"}, {"payload", {{"chatId", chats[0]["value"][0]["id"]}}}}});
        for (const auto& row : rows.at(0)["value"])
            if (row.value("stepKind", json()).is_string() && row["stepKind"] == "final") {
                for (const auto& step : rows[0]["value"])
                    if (step["stepKind"] == "step") answer = step["content"];
                return true;
            }
        return false;
    }, std::chrono::seconds(30)));
    EXPECT_NE(answer.find("Stand-in answer to: Hello from the window test"), std::string::npos) << answer;

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto shot = stdfs::path(KLAVORA_BUILD_BIN_DIR) / ".." / "ui-window.png";
    SpawnOptions grab;
    grab.argv = {"ffmpeg", "-loglevel", "error", "-y", "-f", "x11grab", "-video_size", "1280x1024", "-i", xvfb.display(), "-frames:v", "1", shot.string()};
    EXPECT_TRUE(platform::process::run(grab, std::chrono::seconds(30)).status.success());
}

}  // namespace
