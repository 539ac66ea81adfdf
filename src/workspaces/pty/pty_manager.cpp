#include "src/workspaces/pty/pty_manager.h"

#include "platform/fs/fs.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/storage/app_home/app_home.h"
#include "src/base/text/utf8.h"
#include "src/workspaces/shell_env/shell_env.h"
#include "src/workspaces/shell_integration/shell_integration.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace klavora::pty {
namespace {

namespace stdfs = std::filesystem;
constexpr std::string_view kLogTarget = "klavora::pty";
constexpr std::size_t kMaxSnapshotKey = 240;
constexpr std::uint64_t kMaxTailLines = 10000;

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

std::optional<std::string> own_env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

bool is_dir(const std::string& path) {
    std::error_code ec;
    return stdfs::is_directory(path, ec);
}

std::string working_folder(const OptText& cwd) {
    if (cwd && is_dir(*cwd)) return *cwd;
    try {
        return app_home::user_data().string();
    } catch (const std::exception&) {
        // Without the data folder the terminal starts in HOME.
    }
    return own_env("HOME").value_or("/");
}

std::string shell_program() {
    auto shell = own_env("SHELL");
    return shell && !shell->empty() && utf8::valid(*shell) ? *shell : std::string("/bin/bash");
}

// The path execve needs: a name with "/" as it is, else the first match on our own PATH.
std::string executable_path(const std::string& program) {
    if (program.find('/') != std::string::npos) return program;
    std::string_view path = own_env("PATH").value_or("/usr/bin:/bin");
    while (!path.empty()) {
        auto colon = path.find(':');
        auto dir = path.substr(0, colon);
        if (!dir.empty()) {
            auto candidate = std::string(dir) + "/" + program;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) break;
        path.remove_prefix(colon + 1);
    }
    return program;
}

EnvMap own_environment() {
    EnvMap env;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        env.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return env;
}

void apply_changes(EnvMap& env, const std::vector<shell_integration::EnvChange>& changes) {
    for (const auto& c : changes) {
        if (c.value) env[c.key] = *c.value;
        else env.erase(c.key);
    }
}

struct Spawned {
    int master = -1;
    pid_t pid = -1;
};

// Starts the shell on a new pseudo-terminal. Everything the child needs is prepared before the
// fork: after it, the child of this threaded process calls only async-signal-safe functions.
Spawned spawn_shell(const std::vector<std::string>& argv, const EnvMap& env, const std::string& cwd,
                    std::uint16_t rows, std::uint16_t cols) {
    const std::string path = executable_path(argv[0]);
    std::vector<char*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    std::vector<std::string> entries;
    for (const auto& [k, v] : env)
        if (k.find('\0') == std::string::npos && v.find('\0') == std::string::npos) entries.push_back(k + "=" + v);
    std::vector<char*> cenv;
    for (auto& e : entries) cenv.push_back(e.data());
    cenv.push_back(nullptr);

    int err_pipe[2];
    if (::pipe2(err_pipe, O_CLOEXEC) != 0) throw AppError::other(fmt::format("spawn shell failed: {}", errno_text(errno)));
    winsize ws{rows, cols, 0, 0};
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) {
        int e = errno;
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        throw AppError::other(fmt::format("openpty failed: {}", errno_text(e)));
    }
    if (pid == 0) {
        ::chdir(cwd.c_str());
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        const int keep = err_pipe[1];
        if (keep > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(keep - 1), 0u);
        ::syscall(SYS_close_range, static_cast<unsigned>(keep + 1), ~0u, 0u);
        ::execve(path.c_str(), cargv.data(), cenv.data());
        int e = errno;
        [[maybe_unused]] auto n = ::write(keep, &e, sizeof e);
        ::_exit(127);
    }
    ::close(err_pipe[1]);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    int child_errno = 0;
    ssize_t got;
    while ((got = ::read(err_pipe[0], &child_errno, sizeof child_errno)) < 0 && errno == EINTR) {
    }
    ::close(err_pipe[0]);
    if (got == static_cast<ssize_t>(sizeof child_errno)) {
        ::close(master);
        int status = 0;
        ::waitpid(pid, &status, 0);
        throw AppError::other(fmt::format("spawn shell failed: {}", errno_text(child_errno)));
    }
    return {master, pid};
}

std::optional<std::string> read_tail(const stdfs::path& file, std::size_t max_bytes) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    auto size = static_cast<std::size_t>(in.tellg());
    auto take = std::min(size, max_bytes);
    in.seekg(static_cast<std::streamoff>(size - take));
    std::string bytes(take, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(take));
    if (!in) return std::nullopt;
    return bytes;
}

std::optional<std::string> read_whole(const stdfs::path& file) {
    try {
        return platform::fs::read_file(file);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Advances a visibility sequence; false when `seq` is older than the last one accepted.
bool advance_seq(std::atomic<std::uint64_t>& current, std::uint64_t seq) {
    auto seen = current.load();
    while (true) {
        if (seq < seen) return false;
        if (current.compare_exchange_weak(seen, seq)) return true;
    }
}

}  // namespace

void to_json(nlohmann::ordered_json& j, const TerminalSessionStats& s) {
    auto opt = [](const OptText& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr); };
    j = nlohmann::ordered_json{{"id", s.id},
                               {"workspaceId", opt(s.workspace_id)},
                               {"sourceKind", opt(s.source_kind)},
                               {"isRunning", s.is_running},
                               {"rendererVisible", s.renderer_visible},
                               {"rendererDirty", s.renderer_dirty},
                               {"bytesRead", s.bytes_read},
                               {"bytesSent", s.bytes_sent},
                               {"bytesSuppressed", s.bytes_suppressed},
                               {"batchesSent", s.batches_sent},
                               {"scrollbackBytes", s.scrollback_bytes},
                               {"lastActive", s.last_active},
                               {"agentState", s.agent_state}};
}

void to_json(nlohmann::ordered_json& j, const RevealSnapshot& r) {
    j = nlohmann::ordered_json{{"reset", r.reset}, {"data", r.data}};
}

void to_json(nlohmann::ordered_json& j, const TerminalOutput& t) {
    j = nlohmann::ordered_json{{"output", t.output}, {"source", t.source}, {"isRunning", t.is_running}};
    if (t.agent_state) j["agentState"] = *t.agent_state;
    if (t.error) j["error"] = *t.error;
}

std::optional<stdfs::path> snapshot_dir() {
    try {
        return app_home::app_data() / "terminal-snapshots";
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<stdfs::path> snapshot_path(const std::string& key) {
    if (key.empty() || key.size() > kMaxSnapshotKey) return std::nullopt;
    for (char c : key) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
                  c == '_';
        if (!ok) return std::nullopt;
    }
    auto dir = snapshot_dir();
    if (!dir) return std::nullopt;
    return *dir / fmt::format("{}.bin", key);
}

PtyManager::PtyManager(Services services) : services_(std::move(services)) {}

PtyManager::~PtyManager() { shutdown(); }

EnvMap PtyManager::session_env(const OpenArgs& a, const std::string& cwd) const {
    EnvMap env = own_environment();
    const bool command = a.command.has_value();
    if (command) {
        for (auto& [k, v] : shell_env::setup_script_env_inner(false)) env[k] = v;
        if (a.workspace_id && services_.routing_vars)
            for (auto& [k, v] : services_.routing_vars(*a.workspace_id, cwd, a.project_root.value_or(cwd))) env[k] = v;
        if (a.project_root && services_.config_env)
            for (auto& [k, v] : services_.config_env(*a.project_root, cwd)) env[k] = v;
    }
    env["TERM_PROGRAM"] = "Klavora";
    env["TERM"] = "xterm-256color";
    env["KLAVORA_HOME"] = cwd;
    std::optional<std::string> app_data;
    try {
        app_data = app_home::app_data().string();
    } catch (const std::exception&) {
        // Without the data folder the terminal gets no managed folder.
    }
    if (app_data) env["KLAVORA_APP_DATA"] = *app_data;
    auto prefix = services_.managed_path_prefix ? services_.managed_path_prefix() : std::nullopt;
    if (prefix) {
        env["KLAVORA_PATH_PREFIX"] = *prefix;
        if (!command) env["PATH"] = *prefix + ":" + own_env("PATH").value_or("");
    }
    if (app_data) env["KLAVORA_CONFIG_DIR"] = (stdfs::path(*app_data) / "klavora-cli").string();
    env["KLAVORA_NO_UPDATE_CHECK"] = "1";
    env["KLAVORA_TELEMETRY"] = "0";
    auto own_zdotdir = own_env("ZDOTDIR");
    auto integration = command ? std::nullopt : shell_integration::active_dir();
    if (integration)
        apply_changes(env, shell_integration::zsh_env_changes(
                               *integration, own_zdotdir ? std::optional<stdfs::path>(*own_zdotdir) : std::nullopt));
    else
        apply_changes(env, shell_integration::no_integration_env_changes(own_zdotdir));
    return env;
}

std::string PtyManager::open(dispatch::EventSink* events, const OpenArgs& a, std::shared_ptr<dispatch::DataChannel> channel) {
    close(a.id);
    const std::string cwd = working_folder(a.cwd);
    std::vector<std::string> argv = {shell_program(), "-l"};
    if (a.command) {
        argv.push_back("-c");
        argv.push_back(*a.command);
    }
    auto spawned = spawn_shell(argv, session_env(a, cwd), cwd, a.rows, a.cols);

    auto shared = std::make_shared<Shared>(a.id, a.rows, a.cols);
    shared->terminal = std::make_shared<Terminal>();
    shared->terminal->master = spawned.master;
    shared->terminal->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    shared->child = spawned.pid;
    shared->visible = a.initial_visible;
    shared->events = events;
    shared->channel = std::move(channel);
    if (a.snapshot_key)
        if (auto file = snapshot_path(*a.snapshot_key))
            if (auto bytes = read_tail(*file, kScrollbackBytes); bytes && !bytes->empty()) {
                std::lock_guard lock(shared->output_mutex);
                shared->output.append(*bytes);
                std::lock_guard model_lock(shared->model_mutex);
                shared->model.push(*bytes);
                shared->persist_snapshot = true;
            }

    auto queue = std::make_shared<ChunkQueue>();
    try {
        start_thread(fmt::format("pty-reader-{}", a.id), [shared, queue] { reader_thread(shared, queue); });
    } catch (const std::system_error& e) {
        shared->kill_child();
        throw AppError::other(fmt::format("spawn reader thread: {}", e.code().message()));
    }
    try {
        start_thread(fmt::format("pty-emitter-{}", a.id), [shared, queue] { emitter_thread(shared, queue); });
    } catch (const std::system_error& e) {
        // The reader ends with the stream once the shell is gone.
        queue->close_receiver();
        shared->closing = true;
        shared->kill_child();
        throw AppError::other(fmt::format("spawn emitter thread: {}", e.code().message()));
    }

    std::lock_guard lock(mutex_);
    Session session{shared, a.snapshot_key, a.workspace_id, a.source_kind, ++activity_clock_};
    if (!sessions_.try_emplace(a.id, std::move(session)).second) {
        // Another open of the same id won the race; this one goes.
        shared->closing = true;
        shared->kill_child();
    }
    return a.id;
}

void PtyManager::write(const std::string& id, std::string_view data) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) throw AppError::other(fmt::format("pty {} not open", id));
    auto& s = *it->second.shared;
    s.persist_snapshot = true;
    std::lock_guard writer(s.writer_mutex);
    const int fd = s.terminal->master;
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
            continue;
        }
        if (n < 0) throw AppError::other(fmt::format("pty write failed: {}", errno_text(errno)));
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

void PtyManager::resize(const std::string& id, std::uint16_t rows, std::uint16_t cols) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) throw AppError::other(fmt::format("pty {} not open", id));
    auto& s = *it->second.shared;
    std::lock_guard master(s.master_mutex);
    winsize ws{rows, cols, 0, 0};
    if (::ioctl(s.terminal->master, TIOCSWINSZ, &ws) != 0)
        throw AppError::other(fmt::format("pty resize failed: {}", errno_text(errno)));
    std::lock_guard model(s.model_mutex);
    s.model.resize(rows, cols);
}

void PtyManager::set_flow(const std::string& id, bool paused) {
    std::lock_guard lock(mutex_);
    if (auto it = sessions_.find(id); it != sessions_.end()) it->second.shared->paused = paused;
}

void PtyManager::mark_active(const std::string& id) {
    auto stamp = ++activity_clock_;
    std::lock_guard lock(mutex_);
    if (auto it = sessions_.find(id); it != sessions_.end()) it->second.last_active = stamp;
}

bool PtyManager::set_visible(const std::string& id, bool visible, std::uint64_t seq) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return false;
    auto& s = *it->second.shared;
    if (!advance_seq(s.visibility_seq, seq)) return false;
    if (!visible) {
        s.visible = false;
        return false;
    }
    std::lock_guard out(s.output_mutex);
    bool was_dirty = s.renderer_dirty.exchange(false);
    s.suppressed_revealed = s.bytes_suppressed.load();
    s.visible = true;
    return was_dirty;
}

void PtyManager::close_locked(const std::string& id) {
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    auto shared = it->second.shared;
    sessions_.erase(it);
    shared->paused = false;
    {
        std::unique_lock master(shared->master_mutex);
        pid_t group = ::tcgetpgrp(shared->terminal->master);
        if (group > 0) ::kill(-group, SIGTERM);
    }
    shared->kill_child();
    shared->closing = true;
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(shared->terminal->wake, &one, sizeof one);
}

void PtyManager::close(const std::string& id) {
    std::lock_guard lock(mutex_);
    close_locked(id);
}

void PtyManager::close_for_workspace(const std::string& workspace_id) {
    const auto run_prefix = fmt::format("run-{}-", workspace_id);
    const auto key_prefix = workspace_id + "__";
    std::vector<std::string> ids;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, s] : sessions_)
            if (id.starts_with(run_prefix) || (s.snapshot_key && s.snapshot_key->starts_with(key_prefix))) ids.push_back(id);
    }
    for (const auto& id : ids) close(id);
}

void PtyManager::close_all_runs() {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, s] : sessions_)
            if (id.starts_with("run-")) ids.push_back(id);
    }
    for (const auto& id : ids) close(id);
}

std::vector<TerminalSessionStats> PtyManager::stats() {
    std::vector<TerminalSessionStats> out;
    std::lock_guard lock(mutex_);
    for (const auto& [id, session] : sessions_) {
        auto& s = *session.shared;
        TerminalSessionStats st;
        st.id = id;
        st.workspace_id = session.workspace_id;
        st.source_kind = session.source_kind;
        st.is_running = !s.exited;
        st.renderer_visible = s.visible;
        st.renderer_dirty = s.renderer_dirty;
        st.bytes_read = s.bytes_read;
        st.bytes_sent = s.bytes_sent;
        st.bytes_suppressed = s.bytes_suppressed;
        st.batches_sent = s.batches_sent;
        st.last_active = session.last_active;
        {
            std::lock_guard out_lock(s.output_mutex);
            st.scrollback_bytes = s.output.size();
        }
        {
            std::lock_guard model_lock(s.model_mutex);
            st.agent_state = s.model.agent_state();
        }
        out.push_back(std::move(st));
    }
    return out;
}

std::optional<std::string> PtyManager::live_snapshot(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return std::nullopt;
    auto& s = *it->second.shared;
    std::lock_guard out(s.output_mutex);
    if (s.output.size() == 0) return std::nullopt;
    return dispatch::base64_encode(s.output.view());
}

std::optional<std::string> PtyManager::load_snapshot(const std::string& key) {
    auto file = snapshot_path(key);
    if (!file) return std::nullopt;
    auto bytes = read_whole(*file);
    if (!bytes || bytes->empty()) return std::nullopt;
    return dispatch::base64_encode(*bytes);
}

std::optional<RevealSnapshot> PtyManager::reveal_snapshot(const std::string& id, bool force, std::uint64_t seq) {
    std::string bytes;
    bool reset = false;
    {
        std::lock_guard lock(mutex_);
        auto it = sessions_.find(id);
        if (it == sessions_.end()) return std::nullopt;
        auto& s = *it->second.shared;
        if (!advance_seq(s.visibility_seq, seq)) return std::nullopt;
        std::lock_guard out(s.output_mutex);
        bool dirty = s.renderer_dirty.exchange(false);
        std::uint64_t suppressed = s.bytes_suppressed.load();
        std::uint64_t revealed = s.suppressed_revealed.exchange(suppressed);
        s.visible = true;
        auto buffer = s.output.view();
        if (dirty && !buffer.empty()) {
            std::uint64_t missed = suppressed > revealed ? suppressed - revealed : 0;
            if (force || suppressed <= revealed || buffer.size() < missed) {
                bytes.assign(buffer);
                reset = true;
            } else {
                bytes.assign(buffer.substr(buffer.size() - missed));
            }
        } else if (force && !buffer.empty()) {
            bytes.assign(buffer);
            reset = true;
        } else {
            return std::nullopt;
        }
    }
    return RevealSnapshot{reset, dispatch::base64_encode(bytes)};
}

void PtyManager::save_all_snapshots() {
    auto dir = snapshot_dir();
    if (!dir) return;
    std::error_code ec;
    stdfs::create_directories(*dir, ec);
    if (ec) {
        logging::warn(kLogTarget, fmt::format("terminal snapshot dir create failed: {}", ec.message()));
        return;
    }
    std::lock_guard lock(mutex_);
    for (const auto& [id, session] : sessions_) {
        if (!session.snapshot_key) continue;
        auto file = snapshot_path(*session.snapshot_key);
        if (!file) {
            logging::warn(kLogTarget, fmt::format("invalid terminal snapshot key ignored: {}", *session.snapshot_key));
            continue;
        }
        auto& s = *session.shared;
        std::error_code ignored;
        if (!s.persist_snapshot) {
            stdfs::remove(*file, ignored);
            continue;
        }
        std::lock_guard out(s.output_mutex);
        if (s.output.size() == 0) {
            stdfs::remove(*file, ignored);
            continue;
        }
        try {
            platform::fs::atomic_write(*file, s.output.view(), 0600);
        } catch (const std::system_error& e) {
            logging::warn(kLogTarget, fmt::format("terminal snapshot write {}: {}", file->string(), e.code().message()));
        }
    }
}

TerminalOutput PtyManager::output_for_kind(const std::string& workspace_id, const std::string& kind, std::uint64_t lines) {
    std::shared_ptr<Shared> best;
    std::uint64_t best_active = 0;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, session] : sessions_) {
            if (session.workspace_id != workspace_id || session.source_kind != kind) continue;
            const bool running = !session.shared->exited;
            if (!best || (running && best->exited) ||
                (running == !best->exited && session.last_active > best_active)) {
                best = session.shared;
                best_active = session.last_active;
            }
        }
    }
    if (!best) return TerminalOutput::empty();
    TerminalOutput out;
    out.source = kind;
    out.is_running = !best->exited;
    std::lock_guard model(best->model_mutex);
    out.output = best->model.text_tail(lines);
    out.agent_state = best->model.agent_state();
    return out;
}

TerminalOutput PtyManager::terminal_output(const std::string& workspace_id, const OptText& source, std::uint64_t lines) {
    lines = std::clamp<std::uint64_t>(lines, 1, kMaxTailLines);
    const std::string kind = source.value_or("auto");
    if (kind == "run_script" || kind == "terminal") return output_for_kind(workspace_id, kind, lines);
    if (kind != "auto" && !kind.empty())
        return TerminalOutput::empty_with_error(fmt::format("Unknown terminal output source: {}", kind));
    auto run = output_for_kind(workspace_id, "run_script", lines);
    if (run.is_running) return run;
    auto terminal = output_for_kind(workspace_id, "terminal", lines);
    if (terminal.is_running || !utf8::trim(terminal.output).empty()) return terminal;
    if (!utf8::trim(run.output).empty()) return run;
    return TerminalOutput::empty();
}

void PtyManager::start_thread(const std::string& name, std::function<void()> body) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([body = std::move(body), done] {
        body();
        *done = true;
    });
    name_thread(thread, name);
    std::lock_guard lock(threads_mutex_);
    // Threads of ended sessions are joined as new ones start, so their stacks do not pile up.
    std::erase_if(threads_, [](OwnedThread& t) {
        if (!*t.done) return false;
        t.thread.join();
        return true;
    });
    threads_.push_back({std::move(thread), std::move(done)});
}

void PtyManager::shutdown() {
    std::vector<std::string> ids;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, s] : sessions_) ids.push_back(id);
    }
    for (const auto& id : ids) close(id);
    std::vector<OwnedThread> threads;
    {
        std::lock_guard lock(threads_mutex_);
        threads.swap(threads_);
    }
    for (auto& t : threads)
        if (t.thread.joinable()) t.thread.join();
}

}  // namespace klavora::pty
