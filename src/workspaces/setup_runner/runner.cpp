#include "src/workspaces/setup_runner/runner.h"

#include "src/storage/db/projects.h"
#include "src/storage/db/setup_runs.h"
#include "src/storage/db/workspaces.h"
#include "src/workspaces/config/text.h"
#include "src/workspaces/config/workspace_env.h"
#include "src/base/logging/logging.h"
#include "src/workspaces/setup_runner/process.h"
#include "platform/process/process.h"
#include "src/base/text/text.h"

#include <fmt/format.h>

#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <list>
#include <map>
#include <thread>

namespace klavora::setup_runner {
namespace {

constexpr std::string_view kLogTarget = "klavora::setup_runner";
constexpr auto kTermGrace = std::chrono::milliseconds(300);
constexpr auto kDrainLimit = std::chrono::milliseconds(500);
constexpr auto kExitPoll = std::chrono::milliseconds(20);

const char* const kRemovedVars[] = {"ZDOTDIR", "KLAVORA_ZSH_USER_ZDOTDIR", "KLAVORA_USER_ZDOTDIR",
                                    "KLAVORA_ORIGINAL_ZDOTDIR", "KLAVORA_INTEGRATION_ZDOTDIR"};

struct Outcome {
    std::string status;
    std::optional<std::int32_t> exit_code;
};

// Names the child environment can take.
bool settable(const std::string& name) { return !name.empty() && name.find('=') == std::string::npos; }

class Run {
public:
    Run(const Services& s, const RunArgs& a, std::unique_ptr<control::RunLease> lease)
        : s_(s), a_(a), lease_(std::move(lease)) {}

    void go();

private:
    void event(std::string_view kind, const Json& data = Json::object()) {
        if (!s_.events) return;
        try {
            emit(*s_.events, kind, a_.workspace_id, a_.chat_id, lease_->run_id(), data);
        } catch (const std::exception& e) {
            logging::debug(kLogTarget, fmt::format("setup event lost: {}", e.what()));
        }
    }
    void output(const std::string& piece) {
        push_capped(buffer_, piece);
        event("output", Json{{"chunk", piece}});
    }
    bool cancelled() const { return lease_->control().cancel.get(); }
    Outcome execute(const platform::process::SpawnOptions& options);
    void finish(const Outcome& outcome);

    const Services& s_;
    const RunArgs& a_;
    std::unique_ptr<control::RunLease> lease_;
    std::string buffer_;
};

platform::process::SpawnOptions command_for(const Services& s, const RunArgs& a, const std::string& script,
                                            const config::EnvMap& shell_env, const config::EnvMap& routing,
                                            const config::EnvMap& config_env) {
    platform::process::SpawnOptions o;
    o.argv = {s.shell.empty() ? login_shell() : s.shell, "-l", "-c", script};
    o.cwd = a.cwd;
    for (const auto* layer : {&shell_env, &routing, &config_env}) {
        for (const auto& [k, v] : *layer) {
            if (settable(k)) o.env_set[k] = v;
        }
    }
    for (const char* name : kRemovedVars) {
        o.env_set.erase(name);
        o.env_unset.emplace_back(name);
    }
    o.stdin_mode = platform::process::Stdio::Null;
    o.stdout_mode = platform::process::Stdio::Pipe;
    o.stderr_mode = platform::process::Stdio::Pipe;
    o.new_process_group = true;
    return o;
}

Outcome Run::execute(const platform::process::SpawnOptions& options) {
    if (cancelled()) return {"cancelled", std::nullopt};
    platform::process::Child child;
    try {
        child = platform::process::spawn(options);
    } catch (const std::exception& e) {
        output(fmt::format("Couldn't start setup script: {}\n", e.what()));
        return {"error", std::nullopt};
    }
    // Never leave the script running behind a handle that is dropped unwaited.
    struct Reaper {
        platform::process::Child& child;
        ~Reaper() {
            try {
                if (!child.try_wait()) {
                    child.signal_group(SIGKILL);
                    child.wait();
                }
            } catch (const std::exception&) {
                // A destructor must not throw; a child that cannot be stopped ends by itself.
            }
        }
    } reaper{child};
    // Shared with the stop listener, which may fire after this run has left the reading phase.
    auto channel_ptr = std::make_shared<process::OutputChannel>(2);
    auto& channel = *channel_ptr;
    std::optional<process::Readers> readers;
    try {
        readers.emplace(channel, std::vector<int>{child.release_stdout(), child.release_stderr()});
    } catch (const std::exception& e) {
        child.signal_group(SIGKILL);
        child.wait();
        output(fmt::format("Couldn't start setup script: {}\n", e.what()));
        return {"error", std::nullopt};
    }
    // A stop request wakes the reading phase.
    lease_->control().cancel.on_set([channel_ptr] { channel_ptr->notify(); });

    auto stop_group = [&]() -> Outcome {
        child.signal_group(SIGTERM);
        std::this_thread::sleep_for(kTermGrace);
        child.signal_group(SIGKILL);
        if (child.signal(SIGKILL)) {
            try {
                child.wait();
            } catch (const std::exception& e) {
                logging::debug(kLogTarget, fmt::format("setup script wait after kill: {}", e.what()));
            }
        }
        try {
            child.wait();
        } catch (const std::exception& e) {
            logging::debug(kLogTarget, fmt::format("setup script wait after kill: {}", e.what()));
        }
        auto deadline = std::chrono::steady_clock::now() + kDrainLimit;
        for (bool closed = false; !closed && std::chrono::steady_clock::now() < deadline;) {
            if (auto piece = channel.receive_until(deadline, closed)) output(*piece);
        }
        return {"cancelled", std::nullopt};
    };

    Outcome outcome;
    bool closed = false;
    while (!closed) {
        auto piece = channel.receive([this] { return cancelled(); }, closed);
        if (cancelled()) {
            outcome = stop_group();
            readers->stop();
            return outcome;
        }
        if (piece) output(*piece);
    }
    while (true) {
        if (cancelled()) {
            outcome = stop_group();
            break;
        }
        try {
            if (auto status = child.wait_for(kExitPoll)) {
                if (status->exited) outcome = {status->code == 0 ? "done" : "error", status->code};
                else outcome = {"error", std::nullopt};
                break;
            }
        } catch (const std::exception& e) {
            output(fmt::format("Couldn't wait for setup script: {}\n", e.what()));
            child.signal_group(SIGKILL);
            outcome = {"error", std::nullopt};
            break;
        }
    }
    readers->stop();
    return outcome;
}

void Run::finish(const Outcome& outcome) {
    bool updated = false;
    try {
        updated = s_.db.setup_runs().setup_run_finish(a_.workspace_id, outcome.status, outcome.exit_code, buffer_,
                                                      lease_->run_id());
    } catch (const std::exception& e) {
        try {
            s_.db.setup_runs().setup_run_release_workspace(a_.workspace_id, lease_->run_id());
        } catch (const std::exception& release) {
            logging::debug(kLogTarget, fmt::format("setup release after failed save: {}", release.what()));
        }
        std::string message = fmt::format("Setup process ended, but its result could not be saved: {}", e.what());
        lease_->fail(message);
        event("output", Json{{"chunk", "\n" + message + "\n"}});
        event("exited", Json{{"status", "error"}, {"exitCode", nullptr}});
        return;
    }
    if (!updated) return event("superseded");
    event("exited", Json{{"status", outcome.status},
                         {"exitCode", outcome.exit_code ? Json(*outcome.exit_code) : Json(nullptr)}});
}

void Run::go() {
    std::optional<db::Project> project;
    std::optional<db::Workspace> workspace;
    try {
        project = s_.db.projects().find_project(a_.project_id);
    } catch (const std::exception&) {
        // Unknown project: the run goes on without its values.
    }
    try {
        workspace = s_.db.workspaces().find_workspace(a_.workspace_id);
    } catch (const std::exception&) {
        // Unknown workspace: the run goes on without its values.
    }
    config::stdfs::path root = project ? config::stdfs::path(project->path) : config::stdfs::path(a_.cwd);

    std::optional<std::string> script;
    try {
        auto cfg = config::resolve(root, a_.project_id, config::Sources{s_.db});
        if (cfg.setup_script) {
            std::string trimmed(text::trim_ascii(*cfg.setup_script));
            if (!trimmed.empty()) script = trimmed;
        }
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("setup configuration: {}", e.what()));
    }
    if (!script) {
        release_unstarted_workspace(s_.db, a_.workspace_id);
        return event("skipped");
    }

    try {
        s_.db.setup_runs().setup_run_start(a_.workspace_id, a_.project_id, *script, lease_->run_id());
    } catch (const std::exception& e) {
        std::string message = fmt::format("Couldn't record setup, so the script was not started: {}", e.what());
        lease_->fail(message);
        release_unstarted_workspace(s_.db, a_.workspace_id);
        event("output", Json{{"chunk", message}});
        return event("exited", Json{{"status", "error"}, {"exitCode", nullptr}});
    }
    event("started", Json{{"command", *script}});

    config::EnvMap shell_env, config_env;
    try {
        if (s_.shell_env) shell_env = s_.shell_env();
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, fmt::format("setup shell environment: {}", e.what()));
    }
    try {
        config_env = config::resolve_env_for_workspace(root, a_.cwd, a_.project_id, config::Sources{s_.db});
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, fmt::format("setup workspace environment: {}", e.what()));
    }
    RoutingInput routing{a_.workspace_id, a_.cwd, root.string(), workspace ? workspace->name : "",
                         project ? project->default_branch : std::nullopt};
    config::EnvMap routing_env = s_.routing_vars ? s_.routing_vars(routing) : routing_vars(routing);

    Outcome outcome = execute(command_for(s_, a_, *script, shell_env, routing_env, config_env));
    finish(outcome);
}

struct RunThreads {
    struct Entry {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex mutex;
    std::list<Entry> entries;

    // Joins the threads whose run has ended.
    void reap_locked() {
        for (auto it = entries.begin(); it != entries.end();) {
            if (it->finished->load()) {
                it->thread.join();
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
    }
};

RunThreads& run_threads() {
    static RunThreads threads;
    return threads;
}

struct PortState {
    std::mutex mutex;
    std::map<std::string, std::uint16_t> ports;
    std::uint16_t last = 54990;
};

}  // namespace

std::uint16_t workspace_port(const std::string& workspace_id) {
    static PortState state;
    std::lock_guard<std::mutex> lock(state.mutex);
    if (auto it = state.ports.find(workspace_id); it != state.ports.end()) return it->second;
    std::uint16_t port;
    if (state.last >= 65525) {
        logging::warn(kLogTarget, fmt::format("workspace port allocator wrapped at {}; ports may collide", state.last));
        port = 55000;
    } else {
        port = static_cast<std::uint16_t>(state.last + 10);
    }
    state.last = port;
    state.ports.emplace(workspace_id, port);
    return port;
}

config::EnvMap routing_vars(const RoutingInput& input) {
    config::EnvMap env{{"KLAVORA_WORKSPACE_NAME", input.workspace_name},
                       {"KLAVORA_WORKSPACE_PATH", input.workspace_path},
                       {"KLAVORA_ROOT_PATH", input.root_path},
                       {"KLAVORA_PORT", std::to_string(workspace_port(input.workspace_id))},
                       {"KLAVORA_IS_LOCAL", "1"}};
    if (input.default_branch && !text::trim_ascii(*input.default_branch).empty())
        env["KLAVORA_DEFAULT_BRANCH"] = *input.default_branch;
    return env;
}

std::string login_shell() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_shell &&
        found->pw_shell[0] == '/' && ::access(found->pw_shell, X_OK) == 0)
        return found->pw_shell;
    if (const char* shell = std::getenv("SHELL"); shell && shell[0] == '/' && ::access(shell, X_OK) == 0) return shell;
    return "/bin/sh";
}

void push_capped(std::string& buffer, std::string_view text) {
    buffer.append(text);
    if (buffer.size() <= kOutputCapBytes) return;
    std::size_t cut = buffer.size() - kOutputCapBytes;
    while (cut < buffer.size() && (static_cast<unsigned char>(buffer[cut]) & 0xC0) == 0x80) ++cut;
    buffer.erase(0, cut);
}

void emit(dispatch::EventSink& events, std::string_view kind, const std::string& workspace_id,
          const std::string& chat_id, const std::string& run_id, const Json& data) {
    Json payload = {{"kind", kind}, {"workspaceId", workspace_id}, {"chatId", chat_id}, {"runId", run_id}};
    if (data.is_object()) {
        for (const auto& [k, v] : data.items()) payload[k] = v;
    }
    dispatch::emit(events, "setup:event", dispatch::EventTarget::all(), payload.dump());
}

void release_unstarted_workspace(const db::Db& db, const std::string& workspace_id) {
    try {
        db.setup_runs().setup_run_release_unstarted_workspace(workspace_id);
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, fmt::format("setup release of unstarted workspace: {}", e.what()));
    }
}

void run(const Services& services, const RunArgs& args, std::unique_ptr<control::RunLease> lease) {
    try {
        Run(services, args, std::move(lease)).go();
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("setup run ended abnormally: {}", e.what()));
    }
}

void start(Services services, RunArgs args, std::unique_ptr<control::RunLease> lease) {
    auto& threads = run_threads();
    std::lock_guard<std::mutex> lock(threads.mutex);
    threads.reap_locked();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([services = std::move(services), args = std::move(args), lease = std::move(lease),
                        finished]() mutable {
        pthread_setname_np(pthread_self(), "setup-run");
        run(services, args, std::move(lease));
        finished->store(true);
    });
    threads.entries.push_back({std::move(thread), std::move(finished)});
}

void shutdown() {
    control::cancel_all();
    std::list<RunThreads::Entry> entries;
    {
        auto& threads = run_threads();
        std::lock_guard<std::mutex> lock(threads.mutex);
        entries.swap(threads.entries);
    }
    for (auto& e : entries) e.thread.join();
}

}  // namespace klavora::setup_runner
