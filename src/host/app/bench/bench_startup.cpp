// Start-up as a user meets it, each beside the least a program of its kind can do:
// - `Klavora` on a data folder of 100 projects and 1,000 chats, until its main page has loaded
//   under Xvfb ("page loaded" on its standard output), beside one WebKitGTK window loading an empty
//   page of the same scheme;
// - `KlavoraEditor --headless`, until it has published runtime.json, beside a process that binds a
//   loopback port and writes a file.
// Each iteration starts a fresh process and measures from the spawn to that moment; stopping the
// process is not part of it.

#include "platform/process/process.h"
#include "src/storage/sqlite/sqlite.h"
#include "testsupport/temp_dir.h"
#include "testsupport/xvfb.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <poll.h>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using platform::process::SpawnOptions;

const std::string kBin = KLAVORA_BUILD_BIN_DIR;
constexpr auto kPatience = std::chrono::seconds(60);

constexpr int kProjects = 100;
constexpr int kChatsPerProject = 10;
constexpr int kTurnsPerChat = 5;

// Reads the child's output until a line holds `text`; false at the deadline or the end of output.
bool wait_for_line(int fd, const std::string& text, Clock::time_point deadline) {
    std::string seen;
    char buffer[4096];
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (::poll(&p, 1, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.find(text) != std::string::npos) return true;
        // Keep only the unfinished last line.
        if (auto nl = seen.rfind('\n'); nl != std::string::npos) seen.erase(0, nl + 1);
    }
    return false;
}

// Waits until `name` appears in `folder` (written, or renamed into place).
bool wait_for_file(int inotify, const stdfs::path& folder, const std::string& name, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        if (stdfs::exists(folder / name)) return true;
        pollfd p{inotify, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            alignas(inotify_event) char buffer[4096];
            [[maybe_unused]] auto n = ::read(inotify, buffer, sizeof buffer);
        }
    }
    return false;
}

void stop(platform::process::Child& child) {
    child.signal_group(SIGTERM);
    if (!child.wait_for(std::chrono::seconds(15))) {
        child.signal_group(SIGKILL);
        child.wait();
    }
}

// One data folder with its projects, workspaces and chats, made once for the whole program.
struct DataFolder {
    testsupport::TempDir root;
    SpawnOptions base;

    DataFolder() {
        base.cwd = root.path().string();
        base.env_set = {{"HOME", (root / "home").string()},
                        {"KLAVORA_APP_DATA", (root / "app").string()},
                        {"KLAVORA_DATA_DIR", (root / "data").string()},
                        {"KLAVORA_CONFIG_DIR", (root / "config").string()},
                        {"NO_COLOR", "1"}};
        base.env_unset = {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "WAYLAND_DISPLAY"};
        stdfs::create_directories(root / "home");
        // The core makes chat.db with its schema; the user is past first-run setup.
        SpawnOptions invoke = base;
        invoke.argv = {kBin + "/klavora-invoke"};
        invoke.stdin_mode = platform::process::Stdio::Pipe;
        invoke.stdout_mode = platform::process::Stdio::Null;
        invoke.stderr_mode = platform::process::Stdio::Null;
        auto child = platform::process::spawn(invoke);
        const std::string request =
            nlohmann::json{{"cmd", "settings_set"}, {"payload", {{"key", "provider_setup_dismissed"}, {"value", "true"}}}}.dump() +
            "\n";
        if (::write(child.stdin_fd(), request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            throw std::runtime_error("klavora-invoke did not take the request");
        child.close_stdin();
        child.wait();
        fill(root / "app" / "chat.db");
    }

    void fill(const stdfs::path& file) {
        auto conn = klavora::sqlite::Conn::open(file, SQLITE_OPEN_READWRITE, 5000);
        conn->exec("BEGIN");
        for (int p = 0; p < kProjects; ++p) {
            const auto id = "p" + std::to_string(p);
            const auto folder = root / "code" / id;
            stdfs::create_directories(folder);
            conn->prepare("INSERT INTO projects (id, name, slug, path, source, position) VALUES (?1, ?2, ?3, ?4, 'folder', ?5)")
                .bind(1, id).bind(2, "Project " + std::to_string(p)).bind(3, id).bind(4, folder.string()).bind(5, p).run();
            const auto workspace = "w" + std::to_string(p);
            conn->prepare("INSERT INTO workspaces (id, name, project_id, directory_name, position) VALUES (?1, ?2, ?3, ?4, 0)")
                .bind(1, workspace).bind(2, "Workspace " + std::to_string(p)).bind(3, id).bind(4, id).run();
            for (int c = 0; c < kChatsPerProject; ++c) {
                const auto chat = workspace + "c" + std::to_string(c);
                conn->prepare("INSERT INTO chats (id, title, workspace_id) VALUES (?1, ?2, ?3)")
                    .bind(1, chat).bind(2, "Chat " + chat).bind(3, workspace).run();
                for (int t = 0; t < kTurnsPerChat; ++t) {
                    const auto turn = "t" + std::to_string(t);
                    conn->prepare("INSERT INTO chat_messages (id, chat_id, role, content, turn_id, seq) VALUES (?1, ?2, 'user', ?3, ?4, 0)")
                        .bind(1, chat + turn + "u").bind(2, chat).bind(3, "Question " + std::to_string(t) + " about the build")
                        .bind(4, turn).run();
                    conn->prepare(
                            "INSERT INTO chat_messages (id, chat_id, role, content, turn_id, seq, step_kind)"
                            " VALUES (?1, ?2, 'assistant', ?3, ?4, 1, 'step')")
                        .bind(1, chat + turn + "a").bind(2, chat)
                        .bind(3, nlohmann::json{{"type", "text"}, {"text", "An answer of a few words."}}.dump())
                        .bind(4, turn).run();
                }
            }
        }
        conn->exec("COMMIT");
    }
};

DataFolder& data_folder() {
    static DataFolder folder;  // removed when the program ends
    return folder;
}

testsupport::Xvfb& display() {
    static testsupport::Xvfb xvfb;
    return xvfb;
}

// Starts `argv` on the data folder and the private display, and times it until "page loaded".
void time_page_load(benchmark::State& state, const std::string& program) {
    SpawnOptions options = data_folder().base;
    options.argv = {program};
    options.env_set["DISPLAY"] = display().display();
    options.env_set["GDK_BACKEND"] = "x11";
    options.env_set["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1";
    options.stdout_mode = platform::process::Stdio::Pipe;
    options.stderr_mode = platform::process::Stdio::Null;
    options.new_process_group = true;
    for (auto _ : state) {
        const auto started = Clock::now();
        auto child = platform::process::spawn(options);
        const bool loaded = wait_for_line(child.stdout_fd(), "page loaded", started + kPatience);
        const auto took = Clock::now() - started;
        stop(child);
        if (!loaded) {
            state.SkipWithError("the page never loaded");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
}

void BM_klavora_main_page(benchmark::State& state) { time_page_load(state, kBin + "/Klavora"); }
void BM_klavora_main_page_baseline(benchmark::State& state) {
    time_page_load(state, kBin + "/klavora_startup_baseline_window");
}

// Starts `argv` with a fresh runtime folder and times it until `runtime.json` is there.
void time_runtime_file(benchmark::State& state, std::vector<std::string> argv, bool file_argument) {
    testsupport::TempDir home;
    for (auto _ : state) {
        const auto runtime = home / "runtime";
        stdfs::remove_all(runtime);
        stdfs::create_directories(runtime);
        SpawnOptions options;
        options.argv = argv;
        if (file_argument) options.argv.push_back((runtime / "runtime.json").string());
        options.env_set = {{"HOME", home.path().string()},
                           {"KLAVORA_EDITOR_RUNTIME_DIR", runtime.string()},
                           {"XDG_DATA_HOME", (home / "data").string()},
                           {"XDG_STATE_HOME", (home / "state").string()},
                           {"XDG_CONFIG_HOME", (home / "config").string()}};
        options.env_unset = {"DISPLAY", "WAYLAND_DISPLAY", "KLAVORA_ZEM_PID"};
        options.stdout_mode = platform::process::Stdio::Null;
        options.stderr_mode = platform::process::Stdio::Null;
        options.new_process_group = true;
        int inotify = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ::inotify_add_watch(inotify, runtime.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
        const auto started = Clock::now();
        auto child = platform::process::spawn(options);
        const bool published = wait_for_file(inotify, runtime, "runtime.json", started + kPatience);
        const auto took = Clock::now() - started;
        ::close(inotify);
        stop(child);
        if (!published) {
            state.SkipWithError("runtime.json never appeared");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(took).count());
    }
}

void BM_editor_headless(benchmark::State& state) { time_runtime_file(state, {kBin + "/KlavoraEditor", "--headless"}, false); }
void BM_editor_headless_baseline(benchmark::State& state) {
    time_runtime_file(state, {kBin + "/klavora_startup_baseline_server"}, true);
}

BENCHMARK(BM_klavora_main_page)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_klavora_main_page_baseline)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_editor_headless)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_editor_headless_baseline)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace
