#include "src/desktop/editor_link/managed_editor.h"

#include "platform/process/process.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/desktop/editor_link/leases.h"
#include "src/storage/app_home/app_home.h"
#include "src/storage/db/db.h"
#include "src/storage/settings/settings.h"

#include <fmt/format.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <future>
#include <thread>
#include <unistd.h>

namespace klavora::editor {
namespace {

constexpr std::string_view kLogTarget = "klavora::editor";
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace proc = platform::process;

struct AppliedAppearance {
    std::int32_t pid = 0;
    std::string started_at;
    std::string appearance;
};
std::mutex last_applied_mutex;
std::optional<AppliedAppearance> last_applied_appearance;

std::string stored_appearance() {
    try {
        auto conn = db::Db().read();
        auto stored = settings::get(*conn, "theme");
        if (!stored) return "system";
        auto value = nlohmann::json::parse(*stored);
        if (value.is_string()) {
            auto text = value.get<std::string>();
            if (text == "system" || text == "light" || text == "dark") return text;
        }
    } catch (...) {
        // An unreadable setting means the system appearance.
    }
    return "system";
}

std::string exit_text(const proc::ExitStatus& status) {
    return status.exited ? std::to_string(status.code) : "signal " + std::to_string(status.signal);
}

void remove_if_same_process(const stdfs::path& runtime_dir, const EditorRuntime& runtime, bool report) {
    try {
        auto now = read_runtime(runtime_dir);
        if (now && now->pid == runtime.pid && now->started_at == runtime.started_at) {
            std::error_code error;
            stdfs::remove(runtime_dir / "runtime.json", error);
            if (error && report) throw AppError::io(error.message());
        }
    } catch (const AppError&) {
        if (report) throw;
    }
}

void stop_failed_launch(const EditorRuntime& runtime, proc::Child& child) {
    try {
        send_control(runtime, "editor.shutdown", {});
    } catch (...) {
        // The editor may not answer yet; it is stopped by signal below.
    }
    auto deadline = Clock::now() + 2s;
    while (Clock::now() < deadline) {
        try {
            if (child.try_wait()) return;
        } catch (...) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    }
    child.signal(SIGKILL);
    try {
        child.wait();
    } catch (...) {
        // Already reaped or never started: nothing is left to wait for.
    }
}

void reap_launched_editor(proc::Child child) {
    auto pid = child.pid();
    try {
        std::thread(
            [pid](proc::Child owned) {
                try {
                    owned.wait();
                } catch (const std::exception& error) {
                    logging::warn(kLogTarget, fmt::format("could not reap Klavora Editor process {}: {}", pid, error.what()));
                }
            },
            std::move(child))
            .detach();
    } catch (const std::exception& error) {
        logging::warn(kLogTarget, fmt::format("could not start Klavora Editor reaper for process {}: {}", pid, error.what()));
    }
}

EnsureResult finish_with(const EditorRuntime& runtime, const std::string& mode, const std::optional<std::string>& project,
                         const std::string& appearance, PendingClientLease& lease, bool launched) {
    apply_start_intent(runtime, mode, project, appearance);
    auto status = current_status(runtime);
    lease.commit();
    return {runtime, status, launched};
}

EditorStatus reveal(const EditorRuntime& runtime, std::optional<std::uint64_t> since, bool& revealed) {
    ControlArguments arguments{{"page", "projects"}};
    if (since) arguments["ifNotPresentedSince"] = std::to_string(*since);
    auto response = send_control_with_timeout(runtime, "editor.show", arguments, 8s);
    auto it = response.result.find("revealed");
    revealed = it == response.result.end() || it->second != "false";
    return status_from_control(runtime, response);
}

}  // namespace

stdfs::path runtime_directory() { return app_home::app_data() / "editor-runtime"; }

std::string required_editor_version() { return KLAVORA_VERSION; }

stdfs::path resolve_editor_binary() {
    if (const char* override_path = std::getenv("KLAVORA_EDITOR_BIN")) {
        std::error_code error;
        if (!stdfs::is_regular_file(override_path, error))
            throw AppError::other(fmt::format("KLAVORA_EDITOR_BIN does not point to a file: {}", override_path));
        return override_path;
    }
    auto path = (stdfs::path(proc::resource_dir()) / ".." / ".." / "bin" / "KlavoraEditor").lexically_normal();
    std::error_code error;
    if (!stdfs::is_regular_file(path, error))
        throw AppError::other(fmt::format("Bundled Klavora Editor is missing at {}", path.string()));
    return path;
}

EditorCapability editor_capability() {
    // The editor runs on every system this application runs on; there is nothing to probe.
    return {true, std::nullopt, false};
}

void wait_for_process_exit(std::int32_t pid, std::chrono::seconds timeout) {
    if (pid <= 0) return;
    auto deadline = Clock::now() + timeout;
    while (pid_is_alive(pid)) {
        if (Clock::now() >= deadline)
            throw AppError::other(fmt::format("Klavora Editor process {} did not exit within {} seconds", pid,
                                              timeout.count()));
        std::this_thread::sleep_for(50ms);
    }
}

void apply_start_intent(const EditorRuntime& runtime, const std::string& mode, const std::optional<std::string>& project,
                        const std::string& appearance) {
    {
        std::lock_guard lock(last_applied_mutex);
        bool same = last_applied_appearance && last_applied_appearance->pid == runtime.pid &&
                    last_applied_appearance->started_at == runtime.started_at &&
                    last_applied_appearance->appearance == appearance;
        if (!same) {
            send_control_with_timeout(runtime, "editor.setAppearance", {{"appearance", appearance}}, 8s);
            last_applied_appearance = AppliedAppearance{runtime.pid, runtime.started_at, appearance};
        }
    }
    if (mode == "visible" && !project) send_control_with_timeout(runtime, "editor.show", {}, 8s);
    if (project)
        send_control_with_timeout(runtime, "project.open",
                                  {{"path", *project}, {"reveal", mode == "visible" ? "true" : "false"}}, 120s);
}

RetireOutcome retire_incompatible_runtime_locked(const stdfs::path& runtime_dir, const EditorRuntime& runtime,
                                                 const std::string& required_version, std::string* refusal) {
    if (other_live_client_exists_locked(runtime_dir)) {
        logging::info(kLogTarget, fmt::format("version-incompatible editor {} is still leased by another Klavora ZEM "
                                              "instance; leaving it running", runtime.editor_version));
        return RetireOutcome::StillLeased;
    }
    logging::info(kLogTarget, fmt::format("retiring incompatible editor {} (this Klavora ZEM build requires {})",
                                          runtime.editor_version, required_version));
    try {
        send_control_with_timeout(runtime, "editor.shutdown", {}, 45s);
    } catch (const AppError& error) {
        logging::warn(kLogTarget, fmt::format("version-incompatible editor refused shutdown: {}", error.text()));
        if (refusal) *refusal = error.text();
        return RetireOutcome::Refused;
    }
    try {
        wait_for_process_exit(runtime.pid, 10s);
    } catch (const AppError&) {
        logging::warn(kLogTarget, fmt::format("version-incompatible editor accepted shutdown but did not exit in time "
                                              "pid={}", runtime.pid));
        return RetireOutcome::ShuttingDown;
    }
    remove_if_same_process(runtime_dir, runtime, false);
    return RetireOutcome::Retired;
}

bool recover_unresponsive_orphaned_runtime(const stdfs::path& runtime_dir, const EditorRuntime& runtime) {
    if (runtime.mode != "headless" || other_live_client_exists_locked(runtime_dir)) return false;
    LaunchedEditorIdentity identity{runtime.started_at, runtime.pid};
    if (!runtime_is_owned_by_identity(runtime_dir, identity)) return false;
    if (::kill(runtime.pid, SIGTERM) != 0 && errno != ESRCH)
        throw AppError::other(fmt::format("Could not stop unresponsive Klavora Editor process {}: {}", runtime.pid,
                                          std::strerror(errno)));
    try {
        wait_for_process_exit(runtime.pid, 3s);
    } catch (const AppError&) {
        if (runtime_is_owned_by_identity(runtime_dir, identity)) {
            if (::kill(runtime.pid, SIGKILL) != 0 && errno != ESRCH)
                throw AppError::other(fmt::format("Could not force-stop unresponsive Klavora Editor process {}: {}",
                                                  runtime.pid, std::strerror(errno)));
            try {
                wait_for_process_exit(runtime.pid, 3s);
            } catch (const AppError&) {
                // Checked below: a process still alive and ours is reported as not stopped.
            }
        }
    }
    if (pid_is_alive(runtime.pid) && runtime_is_owned_by_identity(runtime_dir, identity))
        throw AppError::other(
            fmt::format("Unresponsive Klavora Editor process {} could not be stopped safely", runtime.pid));
    remove_if_same_process(runtime_dir, runtime, true);
    return true;
}

EnsureResult ensure_running_blocking(const stdfs::path& binary, const stdfs::path& runtime_dir, const std::string& mode,
                                     const std::optional<std::string>& project, const std::string& required) {
    auto lock = ClientLifecycleLock::acquire(runtime_dir);
    auto appearance = stored_appearance();

    std::optional<EditorRuntime> runtime;
    bool launch = false;
    try {
        runtime = validated_runtime(runtime_dir);
    } catch (const AppError& unavailable) {
        auto described = read_runtime(runtime_dir);
        if (!described) throw unavailable;
        if (!recover_unresponsive_orphaned_runtime(runtime_dir, *described)) throw unavailable;
        logging::warn(kLogTarget, "restarted a health-unresponsive Klavora Editor");
        launch = true;
    }
    if (!launch && runtime && runtime->editor_version != required) {
        std::string refusal;
        switch (retire_incompatible_runtime_locked(runtime_dir, *runtime, required, &refusal)) {
        case RetireOutcome::Retired: launch = true; break;
        case RetireOutcome::StillLeased:
            throw AppError::other(fmt::format(
                "Klavora Editor {} is already running and in use by another Klavora ZEM instance, but this build "
                "requires editor {}. Quit the other Klavora ZEM (or the editor) and try again.",
                runtime->editor_version, required));
        case RetireOutcome::Refused:
            throw AppError::other(fmt::format(
                "Klavora Editor {} is already running, but this Klavora ZEM build requires editor {}. It could not be "
                "closed automatically ({}). Save your work, quit the running editor, and try again.",
                runtime->editor_version, required, refusal));
        case RetireOutcome::ShuttingDown:
            throw AppError::other(fmt::format("Klavora Editor {} is still shutting down, but this Klavora ZEM build "
                                              "requires editor {}. Try again in a moment.",
                                              runtime->editor_version, required));
        }
    } else if (!launch && runtime) {
        try {
            current_status(*runtime);
        } catch (const AppError& failure) {
            try {
                auto health = loopback_request("GET", runtime->port, "/health", runtime->secret, std::nullopt, 2s);
                auto body = nlohmann::json::parse(health.body, nullptr, false);
                if (health.status >= 200 && health.status < 300 && body.is_object() &&
                    body.value("activeToolCalls", nlohmann::json()).is_number_integer() &&
                    body["activeToolCalls"].get<std::int64_t>() > 0)
                    throw AppError::other(fmt::format(
                        "Klavora Editor (pid {}) is busy executing an editor command; try again in a moment.", runtime->pid));
            } catch (const AppError& busy) {
                if (busy.text().find("is busy executing") != std::string::npos) throw;
            }
            if (!recover_unresponsive_orphaned_runtime(runtime_dir, *runtime)) throw failure;
            logging::warn(kLogTarget, "restarted an unresponsive orphaned Klavora Editor");
            launch = true;
        }
        if (!launch) {
            auto lease = PendingClientLease::register_lease(runtime_dir);
            return finish_with(*runtime, mode, project, appearance, lease, false);
        }
    }

    // Launch.
    std::error_code ignored;
    stdfs::remove(runtime_dir / "runtime.json", ignored);
    std::error_code error;
    stdfs::create_directories(runtime_dir, error);
    if (error) throw AppError::io(error.message());
    auto lease = PendingClientLease::register_lease(runtime_dir);
    proc::SpawnOptions options;
    options.argv = {binary.string()};
    if (mode == "headless") options.argv.push_back("--headless");
    options.env_set = {{"KLAVORA_EDITOR_RUNTIME_DIR", runtime_dir.string()},
                       {"KLAVORA_EDITOR_APPEARANCE", appearance},
                       {"KLAVORA_ZEM_PID", std::to_string(::getpid())}};
    options.stdin_mode = proc::Stdio::Null;
    options.stdout_mode = proc::Stdio::Null;
    options.stderr_mode = proc::Stdio::Null;
    options.new_process_group = true;
    proc::Child child;
    try {
        child = proc::spawn(options);
    } catch (const std::exception& failure) {
        throw AppError::other(fmt::format("Could not launch Klavora Editor at {}: {}", binary.string(), failure.what()));
    }
    const auto deadline = Clock::now() + 12s;
    std::optional<proc::ExitStatus> exited;
    while (true) {
        if (Clock::now() >= deadline) {
            child.signal(SIGKILL);
            child.wait();
            throw AppError::other("Klavora Editor did not publish its runtime within 12 seconds");
        }
        exited = child.try_wait();
        if (exited) break;
        std::optional<EditorRuntime> published;
        try {
            published = validated_runtime(runtime_dir);
        } catch (...) {
            // Not published yet (or half written): the loop looks again.
        }
        if (published && published->pid == child.pid()) {
            if (published->editor_version != required) {
                stop_failed_launch(*published, child);
                throw AppError::other(fmt::format("Klavora Editor {} started, but this Klavora ZEM build requires editor {}.",
                                                  published->editor_version, required));
            }
            try {
                apply_start_intent(*published, mode, project, appearance);
                auto status = current_status(*published);
                reap_launched_editor(std::move(child));
                lease.commit();
                return {*published, status, true};
            } catch (...) {
                stop_failed_launch(*published, child);
                throw;
            }
        }
        std::this_thread::sleep_for(75ms);
    }
    // The child exited: another editor may have won a concurrent launch.
    auto until = exited->success() ? deadline : std::min(deadline, Clock::now() + 2s);
    std::optional<std::string> last_error;
    while (Clock::now() < until) {
        try {
            if (auto winner = validated_runtime(runtime_dir)) {
                if (winner->editor_version != required)
                    throw AppError::other(fmt::format(
                        "Klavora Editor {} won a concurrent launch, but this Klavora ZEM build requires editor {}. Quit "
                        "the running editor and reopen it from Klavora ZEM.",
                        winner->editor_version, required));
                return finish_with(*winner, mode, project, appearance, lease, false);
            }
        } catch (const AppError& failure) {
            if (failure.text().find("won a concurrent launch") != std::string::npos) throw;
            last_error = failure.text();
        }
        std::this_thread::sleep_for(75ms);
    }
    throw AppError::other(fmt::format("Klavora Editor exited during startup with status {}{}", exit_text(*exited),
                                      last_error ? "; competing runtime was not ready: " + *last_error : ""));
}

EditorStatus ManagedEditor::ensure_running(const std::string& mode, const std::optional<std::string>& project,
                                           const OpenedAnnouncer& announce) {
    StartRequest request{mode, project, mode == "headless" ? "agent" : project ? "open_project" : "show", false, std::nullopt};
    return ensure_running_for(request, announce);
}

EditorStatus ManagedEditor::ensure_running_for(const StartRequest& request, const OpenedAnnouncer& announce) {
    std::lock_guard lock(lifecycle_);
    auto binary = resolve_editor_binary();
    auto runtime_dir = runtime_directory();
    if (request.mode != "visible" && request.mode != "headless")
        throw AppError::other(fmt::format("Unsupported editor mode '{}'; expected visible or headless", request.mode));
    auto result = ensure_running_blocking(binary, runtime_dir, request.mode, request.project, required_editor_version());
    if (result.launched) {
        std::lock_guard identity(identity_mutex_);
        launched_ = LaunchedEditorIdentity{result.runtime.started_at, result.runtime.pid};
    }
    if (request.reveal) {
        bool revealed = false;
        result.status = reveal(result.runtime, request.presented_since, revealed);
        if (revealed && announce) announce(request.trigger, "visible", result.launched);
    } else if ((result.launched || request.mode == "visible") && announce) {
        announce(request.trigger, request.mode, result.launched);
    }
    return result.status;
}

EditorStatus ManagedEditor::status() {
    auto runtime = validated_runtime(runtime_directory());
    if (!runtime) return EditorStatus::not_running();
    return current_status(*runtime);
}

EditorStatus ManagedEditor::control(const std::string& operation, const ControlArguments& arguments) {
    std::lock_guard lock(lifecycle_);
    auto runtime = validated_runtime(runtime_directory());
    if (!runtime) throw AppError::other("Klavora Editor is not running");
    auto response = send_control(*runtime, operation, arguments);
    if (operation == "editor.shutdown") {
        wait_for_process_exit(runtime->pid, 10s);
        return EditorStatus::not_running();
    }
    return status_from_control(*runtime, response);
}

EditorStatus ManagedEditor::shutdown() {
    std::lock_guard lock(lifecycle_);
    auto runtime_dir = runtime_directory();
    {
        auto lifecycle = ClientLifecycleLock::acquire(runtime_dir);
        if (other_live_client_exists_locked(runtime_dir))
            throw AppError::other("Klavora Editor is still in use by another Klavora ZEM instance");
        auto runtime = validated_runtime(runtime_dir);
        if (!runtime) throw AppError::other("Klavora Editor is not running");
        send_control_with_timeout(*runtime, "editor.shutdown", {}, 45s);
        wait_for_process_exit(runtime->pid, 10s);
        release_client_lease_locked(runtime_dir);
    }
    std::lock_guard identity(identity_mutex_);
    launched_.reset();
    return EditorStatus::not_running();
}

void ManagedEditor::shutdown_managed() {
    std::lock_guard lock(lifecycle_);
    std::optional<LaunchedEditorIdentity> identity;
    {
        std::lock_guard guard(identity_mutex_);
        identity.swap(launched_);
    }
    if (!identity) return;
    stdfs::path runtime_dir;
    try {
        runtime_dir = runtime_directory();
    } catch (...) {
        return;
    }
    auto still_ours = [&] { return pid_is_alive(identity->pid) && runtime_is_owned_by_identity(runtime_dir, *identity); };
    std::optional<LaunchedEditorIdentity> handed_back;
    try {
        auto lifecycle = ClientLifecycleLock::acquire(runtime_dir);
        release_client_lease_locked(runtime_dir);
        if (other_live_client_exists_locked(runtime_dir)) {
            logging::info(kLogTarget, "editor still in use by another Klavora ZEM instance; leaving it running on exit");
        } else {
            std::optional<EditorRuntime> runtime;
            try {
                runtime = validated_runtime(runtime_dir);
            } catch (const AppError& error) {
                logging::warn(kLogTarget, fmt::format("managed editor could not be validated during shutdown; leaving it "
                                                      "running: {}", error.text()));
                if (still_ours()) handed_back = identity;
                runtime.reset();
            }
            if (runtime && runtime->pid == identity->pid && runtime->started_at == identity->started_at) {
                try {
                    send_control(*runtime, "editor.shutdown", {});
                    try {
                        wait_for_process_exit(runtime->pid, 10s);
                    } catch (const AppError&) {
                        if (still_ours()) {
                            ::kill(runtime->pid, SIGTERM);
                            try {
                                wait_for_process_exit(runtime->pid, 3s);
                            } catch (const AppError&) {
                                // Whether it ended is checked below through still_ours().
                            }
                        }
                    }
                    if (still_ours()) handed_back = identity;
                } catch (const AppError& error) {
                    logging::warn(kLogTarget, fmt::format("managed editor refused or could not complete safe shutdown; "
                                                          "leaving it running: {}", error.text()));
                    if (still_ours()) handed_back = identity;
                }
            }
        }
    } catch (const AppError& error) {
        logging::warn(kLogTarget,
                      fmt::format("managed editor lifecycle lock failed during shutdown; leaving it running: {}", error.text()));
        handed_back = identity;
    }
    std::lock_guard guard(identity_mutex_);
    launched_ = handed_back;
}

EditorProjectRef ManagedEditor::create_project(const std::string& name, const OpenedAnnouncer& announce) {
    ensure_running_for({"visible", std::nullopt, "create_project", false, std::nullopt}, announce);
    std::lock_guard lock(lifecycle_);
    auto runtime = validated_runtime(runtime_directory());
    if (!runtime) throw AppError::other("Klavora Editor is not running");
    auto response = send_control_with_timeout(*runtime, "project.create", {{"name", name}}, 120s);
    auto path = response.result.find("path");
    if (path == response.result.end()) throw AppError::other("editor did not return a path for the created project");
    auto created = response.result.find("name");
    return {path->second, created == response.result.end() ? "" : created->second};
}

std::optional<LaunchedEditorIdentity> ManagedEditor::launched_identity() const {
    std::lock_guard guard(identity_mutex_);
    return launched_;
}

void shutdown_managed_editor(std::shared_ptr<ManagedEditor> editor, std::chrono::milliseconds budget) {
    if (!editor) return;
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([editor, done] {
        editor->shutdown_managed();
        done->set_value();
    }).detach();
    if (finished.wait_for(budget) != std::future_status::ready)
        logging::warn(kLogTarget, "managed editor shutdown did not finish in time; exiting regardless");
}

void reap_incompatible_editor() {
    auto version = required_editor_version();
    std::thread([version] {
        stdfs::path runtime_dir;
        try {
            runtime_dir = runtime_directory();
        } catch (...) {
            return;
        }
        try {
            auto lock = ClientLifecycleLock::acquire(runtime_dir);
            try {
                if (auto runtime = validated_runtime(runtime_dir); runtime && runtime->editor_version != version)
                    retire_incompatible_runtime_locked(runtime_dir, *runtime, version, nullptr);
            } catch (...) {
                // A runtime of another version that cannot be retired now is looked at again at the next start.
            }
        } catch (...) {
            logging::warn(kLogTarget, "could not lock shared editor lifecycle for version cleanup");
        }
    }).detach();
}

bool export_in_progress_in(const stdfs::path& runtime_dir, std::chrono::milliseconds request_timeout,
                           std::chrono::seconds max_age) {
    struct LastAnswer {
        Clock::time_point at;
        std::int32_t pid;
        std::uint16_t port;
        bool exporting;
    };
    static std::mutex mutex;
    static std::optional<LastAnswer> last;
    std::optional<EditorRuntime> runtime;
    try {
        runtime = read_runtime(runtime_dir);
    } catch (...) {
        return false;
    }
    if (!runtime || runtime->pid <= 0 || !pid_is_alive(runtime->pid)) return false;
    std::lock_guard lock(mutex);
    try {
        auto response = send_control_with_timeout(*runtime, "editor.status", {}, request_timeout);
        auto it = response.result.find("exportsInProgress");
        bool exporting = it != response.result.end() && it->second == "true";
        last = LastAnswer{Clock::now(), runtime->pid, runtime->port, exporting};
        return exporting;
    } catch (...) {
        return last && last->pid == runtime->pid && last->port == runtime->port && last->exporting &&
               Clock::now() - last->at < max_age;
    }
}

bool running_editor_has_export_in_progress() {
    try {
        return export_in_progress_in(runtime_directory(), 1500ms, 600s);
    } catch (...) {
        return false;
    }
}

void stage_cli_launcher() {
    auto binary = resolve_editor_binary();
    auto bin = app_home::app_data() / "bin";
    std::error_code error;
    stdfs::create_directories(bin, error);
    if (error) throw AppError::io(error.message());
    auto launcher = bin / "klavora-editor";
    auto target = stdfs::read_symlink(launcher, error);
    if (!error && target == binary) return;
    auto temporary = bin / fmt::format(".klavora-editor-{}.tmp", ::getpid());
    stdfs::remove(temporary, error);
    stdfs::create_symlink(binary, temporary, error);
    if (error) throw AppError::io(error.message());
    if (stdfs::exists(stdfs::symlink_status(launcher))) {
        stdfs::remove(launcher, error);
        if (error) {
            stdfs::remove(temporary);
            throw AppError::io(error.message());
        }
    }
    stdfs::rename(temporary, launcher, error);
    if (error) throw AppError::io(error.message());
}

}  // namespace klavora::editor
