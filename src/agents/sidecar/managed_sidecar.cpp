#include "src/agents/sidecar/managed_sidecar.h"

#include "platform/process/process.h"
#include "src/storage/app_home/app_home.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/agents/sidecar/bundled_cli.h"
#include "src/agents/sidecar/line_protocol.h"
#include "src/agents/sidecar/pid_file.h"
#include "src/agents/sidecar/stdout_router.h"
#include "src/base/uuid/uuid.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace klavora::sidecar {

namespace {

constexpr std::string_view kLogTarget = "klavora::sidecar";
constexpr std::string_view kStderrTarget = "sidecar";
constexpr std::size_t kStderrTailLines = 20;
constexpr std::size_t kCrashLoopExits = 3;
constexpr std::chrono::milliseconds kCooperativeWait{600};
constexpr std::chrono::milliseconds kTermWait{300};
constexpr std::chrono::milliseconds kKillWait{200};
// How long the exit report waits for stderr to be read to its end (a descendant may hold it open).
constexpr std::chrono::milliseconds kStderrDrainWait{500};

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

void name_thread(const char* name) { pthread_setname_np(pthread_self(), name); }

std::string describe(const platform::process::ExitStatus& status) {
    if (status.exited) return std::to_string(status.code);
    return "terminated by signal";
}

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// ---- shared state ------------------------------------------------------------------------------

void ExitSignal::set() {
    {
        std::lock_guard lock(mutex_);
        exited_.store(true);
    }
    cv_.notify_all();
}

void ExitSignal::wake() {
    std::lock_guard lock(mutex_);
    cv_.notify_all();
}

bool ExitSignal::wait_for(std::chrono::milliseconds limit, const std::atomic<bool>* interrupt) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, limit, [&] { return exited_.load() || (interrupt && interrupt->load()); });
    return exited_.load();
}

// A few owned workers for requests the sidecar makes of the application; none runs on the reader.
class BlockingPool {
public:
    explicit BlockingPool(std::size_t workers) {
        for (std::size_t i = 0; i < std::max<std::size_t>(workers, 1); ++i)
            threads_.emplace_back([this] {
                name_thread("kl-sc-browser");
                run();
            });
    }
    ~BlockingPool() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        cv_.notify_all();
        for (auto& thread : threads_) thread.join();
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        cv_.notify_one();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
                if (jobs_.empty()) return;   // stopping with nothing left
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// Output health: the instant of the last stdout line.
class StdoutHealth {
public:
    StdoutHealth() { mark_line(); }
    void mark_line() { last_line_at_.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }
    std::chrono::milliseconds quiet_for() const {
        Clock::time_point last{Clock::duration(last_line_at_.load(std::memory_order_relaxed))};
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last);
    }

private:
    std::atomic<Clock::rep> last_line_at_{0};
};

// Everything one running sidecar's threads share. The threads are owned here and joined by
// ManagedSidecar once they have all ended (or when it is destroyed).
struct SidecarRun {
    std::uint32_t pid = 0;
    std::optional<platform::process::StartIdentity> identity;
    platform::process::Child child;
    int stdin_fd = -1;
    int stdout_fd = -1;
    int stderr_fd = -1;
    std::array<int, 2> stop_pipe{-1, -1};
    std::atomic<bool> stop{false};

    LineChannel::Receiver stdin_rx;
    LineChannel::WeakSender weak_tx;
    std::shared_ptr<ExitSignal> exit = std::make_shared<ExitSignal>();
    StdoutHealth health;
    std::shared_ptr<const SidecarServices> services;
    SidecarConfig config;

    std::mutex tail_mutex;
    std::deque<std::string> stderr_tail;
    ExitSignal stderr_done;   // "exited" here means stderr reached its end

    std::mutex durable_mutex;
    std::condition_variable durable_cv;
    std::deque<DurableLine> durable_lines;
    bool durable_closed = false;

    std::mutex threads_mutex;
    std::vector<std::thread> threads;
    std::atomic<int> live{0};

    ~SidecarRun() {
        close_fd(stdin_fd);
        close_fd(stdout_fd);
        close_fd(stderr_fd);
        close_fd(stop_pipe[0]);
        close_fd(stop_pipe[1]);
    }

    template <class Body>
    void start(const char* name, Body body) {
        live.fetch_add(1);
        std::lock_guard lock(threads_mutex);
        threads.emplace_back([this, name, body = std::move(body)]() mutable {
            name_thread(name);
            body();
            live.fetch_sub(1);
        });
    }

    void request_stop() {
        stop.store(true);
        if (stop_pipe[1] >= 0) {
            char byte = 1;
            [[maybe_unused]] auto n = ::write(stop_pipe[1], &byte, 1);
        }
        exit->wake();
        stderr_done.wake();
        stdin_rx.wake();
        {
            std::lock_guard lock(durable_mutex);
            durable_cv.notify_all();
        }
    }

    void join() {
        std::vector<std::thread> owned;
        {
            std::lock_guard lock(threads_mutex);
            owned.swap(threads);
        }
        for (auto& thread : owned) thread.join();
    }

    // Reads up to `size` bytes, or returns 0 when asked to stop; -1 on error.
    ssize_t read_some(int fd, char* buffer, std::size_t size) {
        for (;;) {
            std::array<pollfd, 2> fds{{{fd, POLLIN, 0}, {stop_pipe[0], POLLIN, 0}}};
            int ready = ::poll(fds.data(), fds.size(), -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (fds[1].revents != 0) return 0;
            ssize_t n = ::read(fd, buffer, size);
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    // Hands each line of `fd` to `on_line` until the end, an error, a stop, or `on_line` says no.
    template <class OnLine>
    void read_lines(int fd, OnLine on_line) {
        LineSplitter splitter;
        std::array<char, kReadBufferBytes> buffer{};
        std::string line;
        for (;;) {
            ssize_t n = read_some(fd, buffer.data(), buffer.size());
            if (n <= 0) return;
            splitter.feed(buffer.data(), static_cast<std::size_t>(n));
            while (splitter.next(line))
                if (!on_line(line)) return;
        }
    }

    void push_durable(DurableLine line) {
        {
            std::lock_guard lock(durable_mutex);
            durable_lines.push_back(std::move(line));
        }
        durable_cv.notify_one();
    }

    void close_durable() {
        {
            std::lock_guard lock(durable_mutex);
            durable_closed = true;
        }
        durable_cv.notify_all();
    }
};

// The bodies of the per-sidecar threads.
struct SidecarTasks {
    static void stdin_writer(SidecarRun& run) {
        while (auto line = run.stdin_rx.recv([&] { return run.stop.load(); })) {
            if (line->empty() || line->back() != '\n') line->push_back('\n');
            // A closed pipe fails the write with EPIPE; it never ends the application.
            if (int error = platform::process::write_all_to_pipe(run.stdin_fd, *line)) {
                logging::warn(kLogTarget, fmt::format("sidecar stdin write failed: {}", std::strerror(error)));
                run.stdin_rx.close();
                close_fd(run.stdin_fd);
                return;
            }
        }
        run.stdin_rx.close();
        close_fd(run.stdin_fd);   // end of input: the sidecar's cue to exit
    }

    static void stdout_reader(ManagedSidecar& owner, SidecarRun& run) {
        StdoutRouter router(
            run.services,
            StdoutRouter::Outputs{
                [&owner](std::string_view event, const std::string& payload) { owner.emit(event, payload); },
                [&run](DurableLine line) { run.push_durable(std::move(line)); },
                [&owner, &run](BrowserRequest request) { dispatch_browser_request(owner, run, std::move(request)); },
                [&run] { run.health.mark_line(); },
            });
        run.read_lines(run.stdout_fd, [&](const std::string& line) { return router.route(line); });
        logging::info(kLogTarget, "sidecar stdout closed");
        if (!run.stop.load()) {
            if (run.services->computer_use_disconnected) {
                try {
                    run.services->computer_use_disconnected();
                } catch (const std::exception& e) {
                    logging::warn(kLogTarget, "computer use disconnect handling failed", {{"error", e.what()}});
                }
            }
            owner.emit(kComputerUseDisconnected, "null");
        }
        run.close_durable();
        close_fd(run.stdout_fd);
    }

    static void dispatch_browser_request(ManagedSidecar& owner, SidecarRun& run, BrowserRequest request) {
        BlockingPool* pool;
        {
            std::lock_guard lock(owner.runs_mutex_);
            pool = owner.pool_.get();
        }
        pool->post([services = run.services, tx = run.weak_tx, request = std::move(request)]() {
            auto unknown = [&] { return AppError::other(fmt::format("unknown sidecar op: {}", request.op)); };
            auto call = [&](const auto& handler, auto&&... args) -> nlohmann::json {
                if (!handler) throw unknown();
                return handler(args...);
            };
            std::string reply;
            try {
                nlohmann::json result;
                if (request.op == "__computer_browser_pairing_save") {
                    result = call(services->browser_pairing_save, request.args);
                } else if (request.op == "__computer_browser_pairing_fail") {
                    result = call(services->browser_pairing_fail, request.args);
                } else if (request.op == "__computer_recording_privacy") {
                    bool on = false;
                    try {
                        on = services->enterprise_privacy_on && services->enterprise_privacy_on();
                    } catch (const std::exception& e) {
                        logging::warn(kLogTarget, "enterprise privacy read failed", {{"error", e.what()}});
                    }
                    result = on;
                } else {
                    result = call(services->workspace_bridge_dispatch, request.op, request.args);
                }
                reply = browser_response_line(request.id, result);
            } catch (const std::exception& e) {
                reply = browser_error_line(request.id, e.what());
            }
            reply.push_back('\n');
            if (auto sender = tx.upgrade()) sender->push(std::move(reply));
        });
    }

    static PersistOutcome persist_instruction_marker(std::string_view marker,
                                                     const std::function<void(const std::string&)>& update,
                                                     const std::string& chat_id) {
        auto started = Clock::now();
        bool persisted = false;
        try {
            if (!update) throw AppError::other("the database is not available");
            update(chat_id);
            persisted = true;
        } catch (const AppError& e) {
            logging::warn(kLogTarget, fmt::format("persist system-instruction {} failed: {}", marker, e.text()));
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, fmt::format("persist system-instruction {} task failed: {}", marker, e.what()));
        }
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        if (elapsed > std::chrono::seconds(1))
            logging::warn(kLogTarget, fmt::format("slow system-instruction {} persist", marker),
                          {{"elapsed_ms", static_cast<std::int64_t>(elapsed.count())}});
        return persisted ? PersistOutcome::Persisted : PersistOutcome::NotPersisted;
    }

    static void durable_worker(ManagedSidecar& owner, SidecarRun& run) {
        HeldResolutions held;
        for (;;) {
            DurableLine line;
            {
                std::unique_lock lock(run.durable_mutex);
                run.durable_cv.wait(lock, [&] { return run.stop.load() || run.durable_closed || !run.durable_lines.empty(); });
                if (run.stop.load() || run.durable_lines.empty()) return;
                line = std::move(run.durable_lines.front());
                run.durable_lines.pop_front();
            }
            auto outcome = PersistOutcome::NotApplicable;
            if (line.kind == DurableLine::Kind::SystemInstructionRearmed)
                outcome = persist_instruction_marker("re-arm", run.services->mark_system_instruction_pending, line.chat_id);
            else if (line.kind == DurableLine::Kind::SystemInstructionConsumed)
                outcome = persist_instruction_marker("acknowledgement", run.services->mark_system_instruction_consumed,
                                                     line.chat_id);
            for (const auto& text : apply_durable_line(held, line, outcome)) owner.emit(kSidecarEvent, event_payload(text));
        }
    }

    static void stderr_logger(SidecarRun& run) {
        run.read_lines(run.stderr_fd, [&](const std::string& line) {
            if (!utf8::valid(line)) return false;
            logging::info(kStderrTarget, line);
            std::lock_guard lock(run.tail_mutex);
            if (run.stderr_tail.size() == kStderrTailLines) run.stderr_tail.pop_front();
            run.stderr_tail.push_back(line);
            return true;
        });
        close_fd(run.stderr_fd);
        run.stderr_done.set();
    }

    static void stdout_watchdog(ManagedSidecar& owner, SidecarRun& run) {
        std::uint32_t unanswered_pings = 0;
        std::uint64_t ping_seq = 0;
        for (;;) {
            run.exit->wait_for(run.config.watchdog_period, &run.stop);
            if (run.exit->exited() || run.stop.load()) return;
            auto quiet = run.health.quiet_for();
            auto quiet_ms = static_cast<std::int64_t>(quiet.count());
            if (quiet < run.config.quiet_threshold) {
                unanswered_pings = 0;
                continue;
            }
            if (unanswered_pings > 2) {
                {
                    std::lock_guard lock(owner.handle_mutex_);
                    if (!owner.handle_ || owner.handle_->pid != run.pid) return;
                }
                logging::error(kLogTarget,
                               "sidecar stdout channel dead (pings unanswered while process alive) \u2014 restarting sidecar",
                               {{"pid", run.pid}, {"quiet_ms", quiet_ms}, {"unanswered_pings", unanswered_pings}});
                owner.shutdown_if(run.pid);
                try {
                    owner.spawn();
                } catch (const std::exception& e) {
                    logging::error(kLogTarget, fmt::format("respawn after stdout-channel restart failed: {}", e.what()));
                }
                return;
            }
            auto sender = run.weak_tx.upgrade();
            if (!sender) return;
            if (!sender->push(ping_line(++ping_seq))) return;
            sender.reset();
            ++unanswered_pings;
            if (unanswered_pings >= 2)
                logging::warn(kLogTarget, "sidecar stdout quiet despite ping \u2014 channel may be dead",
                              {{"pid", run.pid}, {"unanswered_pings", unanswered_pings}, {"quiet_ms", quiet_ms}});
        }
    }

    static void exit_watcher(ManagedSidecar& owner, SidecarRun& run) {
        std::string description;
        try {
            std::optional<platform::process::ExitStatus> status;
            while (!(status = run.child.wait_for(std::chrono::milliseconds(250))))
                if (run.stop.load()) return;
            description = describe(*status);
        } catch (const std::exception& e) {
            description = fmt::format("unknown ({})", e.what());
        }
        logging::warn(kLogTarget, fmt::format("sidecar process exited (code={})", description), {{"pid", run.pid}});
        if (run.services->creative_revoke_all_turns) {
            try {
                run.services->creative_revoke_all_turns();
            } catch (const std::exception& e) {
                logging::warn(kLogTarget, "revoke creative turns failed", {{"error", e.what()}});
            }
        }
        // The last words of a crash are usually still in the pipe when the exit is noticed.
        run.stderr_done.wait_for(kStderrDrainWait, &run.stop);
        std::vector<std::string> tail;
        {
            std::lock_guard lock(run.tail_mutex);
            tail.assign(run.stderr_tail.begin(), run.stderr_tail.end());
        }
        auto payload = sidecar_down_payload(description, tail);

        owner.restarting_.store(true);
        {
            std::lock_guard lock(owner.handle_mutex_);
            if (owner.handle_ && owner.handle_->pid == run.pid) owner.handle_.reset();
            {
                std::lock_guard history(owner.history_mutex_);
                owner.exit_history_.push_back(Clock::now());
            }
            owner.emit(kSidecarEvent, event_payload(payload), "failed to emit sidecar_down: {}");
            owner.restarting_.store(false);
        }
        run.exit->set();
    }
};

// ---- ManagedSidecar ----------------------------------------------------------------------------

ManagedSidecar::ManagedSidecar() : services_(std::make_shared<SidecarServices>()) {}

ManagedSidecar::~ManagedSidecar() {
    {
        std::lock_guard lock(handle_mutex_);
        closing_ = true;
    }
    shutdown();
    std::vector<std::shared_ptr<SidecarRun>> runs;
    {
        std::lock_guard lock(runs_mutex_);
        runs.swap(runs_);
    }
    for (auto& run : runs) run->request_stop();
    for (auto& run : runs) run->join();
    pool_.reset();
}

void ManagedSidecar::configure(SidecarConfig config, SidecarServices services) {
    std::lock_guard lock(config_mutex_);
    config_ = std::move(config);
    services_ = std::make_shared<const SidecarServices>(std::move(services));
}

void ManagedSidecar::set_event_sink(std::shared_ptr<SidecarEventSink> sink) {
    std::lock_guard lock(sink_mutex_);
    sink_ = std::move(sink);
}

void ManagedSidecar::emit(std::string_view event, const std::string& payload, std::string_view failure_label) {
    std::shared_ptr<SidecarEventSink> sink;
    {
        std::lock_guard lock(sink_mutex_);
        sink = sink_;
    }
    if (!sink) return;
    try {
        sink->emit(event, payload);
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format(fmt::runtime(failure_label), e.what()));
    }
}

void ManagedSidecar::send(std::string line) {
    std::lock_guard lock(handle_mutex_);
    if (!handle_) throw AppError::other("sidecar not running");
    if (!handle_->stdin_tx.push(std::move(line))) throw AppError::other("sidecar channel closed");
}

bool ManagedSidecar::is_running() const {
    std::lock_guard lock(handle_mutex_);
    return handle_ && !handle_->exit->exited();
}

std::optional<std::uint32_t> ManagedSidecar::pid() const {
    std::lock_guard lock(handle_mutex_);
    if (!handle_) return std::nullopt;
    return handle_->pid;
}

void ManagedSidecar::join_finished_runs() {
    std::vector<std::shared_ptr<SidecarRun>> finished;
    {
        std::lock_guard lock(runs_mutex_);
        for (auto it = runs_.begin(); it != runs_.end();) {
            if ((*it)->live.load() == 0) {
                finished.push_back(std::move(*it));
                it = runs_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& run : finished) run->join();
}

void ManagedSidecar::spawn() {
    std::lock_guard lock(handle_mutex_);
    if (closing_ || restarting_.load()) throw AppError::other(kRestartingText);
    if (handle_) return;

    SidecarConfig config;
    std::shared_ptr<const SidecarServices> services;
    {
        std::lock_guard config_lock(config_mutex_);
        config = config_;
        services = services_;
    }
    {
        std::lock_guard history(history_mutex_);
        auto now = Clock::now();
        std::erase_if(exit_history_, [&](Clock::time_point at) { return now - at >= config.crash_window; });
        if (exit_history_.size() >= kCrashLoopExits) throw AppError::other(kCrashLoopText);
    }
    join_finished_runs();

    stdfs::path resources;
    try {
        resources = config.resource_dir ? *config.resource_dir : stdfs::path(platform::process::resource_dir());
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("resource_dir: {}", e.what()));
    }
    std::string program = (resources / "sidecar" / "klavora-sidecar").string();
    stdfs::path user_data;
    stdfs::path app_data;
    try {
        user_data = app_home::user_data();
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("resolve user data: {}", e.what()));
    }
    try {
        app_data = app_home::app_data();
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("resolve app data: {}", e.what()));
    }
    auto cli = resolve_authoritative_klavora_cli(resources);
    const auto managed_bin = app_data / "bin";
    const std::string path_prefix = managed_bin.string();

    platform::process::SpawnOptions options;
    options.argv = {program};
    options.cwd = resources.string();
    options.stdin_mode = options.stdout_mode = options.stderr_mode = platform::process::Stdio::Pipe;
    options.new_process_group = true;
    auto& env = options.env_set;
    env["PATH"] = path_prefix + ":" + augmented_path();
    env["KLAVORA_HOME"] = user_data.string();
    env["KLAVORA_APP_DATA"] = app_data.string();
    env["KLAVORA_COMPUTER_USE_BIN"] = services->computer_use_helper_path
                                          ? services->computer_use_helper_path()
                                          : (stdfs::path(platform::process::self_executable()).parent_path() /
                                             "KlavoraRodariraZuv").string();
    env["KLAVORA_BROWSER_RUNTIME"] = services->browser_runtime_path
                                         ? services->browser_runtime_path()
                                         : (resources / "browser-control" / "runtime").string();
    env["KLAVORA_EDITOR_RUNTIME_DIR"] = (app_data / "editor-runtime").string();
    struct Provider {
        const char* id;
        const char* executable;
        const char* variable;
    };
    for (const Provider& provider : {Provider{"claude", "claude", "KLAVORA_CLAUDE_CODE_BIN_PATH"},
                                     Provider{"codex", "codex", "KLAVORA_CODEX_BIN_PATH"},
                                     Provider{"acp", "opencode", "KLAVORA_OPENCODE_BIN_PATH"},
                                     Provider{"grok", "grok", "KLAVORA_GROK_BIN_PATH"}}) {
        std::optional<std::string> custom;
        if (services->custom_agent_executable) {
            try {
                custom = services->custom_agent_executable(provider.id);
            } catch (const std::exception&) {
                // An unreadable setting falls back to the managed copy.
            }
        }
        env[provider.variable] = custom ? *custom : (managed_bin / provider.executable).string();
        if (custom && std::string_view(provider.id) == "codex") env["KLAVORA_CODEX_BIN_CUSTOM"] = "1";
    }
    bool grok_pending = services->grok_auth_change_pending && services->grok_auth_change_pending();
    env["KLAVORA_GROK_AUTH_CHANGE_PENDING"] = grok_pending ? "1" : "0";
    env["KLAVORA_PATH_PREFIX"] = path_prefix;
    env["KLAVORA_CLI_BIN"] = cli.path;
    env["KLAVORA_CLI_VERSION"] = cli.version;
    env["KLAVORA_EDITOR_CLI_BIN"] = (managed_bin / "klavora-editor").string();
    // The product tool's own configuration (its access key), never the user's settings folder.
    env["KLAVORA_CONFIG_DIR"] = (app_data / "klavora-cli").string();
    env["KLAVORA_NO_UPDATE_CHECK"] = "1";
    env["KLAVORA_TELEMETRY"] = "0";

    auto run = std::make_shared<SidecarRun>();
    try {
        run->child = platform::process::spawn(options);
    } catch (const std::system_error& e) {
        throw AppError::other(fmt::format("failed to spawn sidecar `{} {}` (cwd={}): {}", program, "", resources.string(),
                                          e.code().message()));
    }
    if (run->child.pid() <= 0) throw AppError::other("sidecar has no pid");
    run->pid = static_cast<std::uint32_t>(run->child.pid());
    run->identity = platform::process::start_identity(run->child.pid());
    record_sidecar_pid(run->pid);
    run->stdin_fd = run->child.release_stdin();
    run->stdout_fd = run->child.release_stdout();
    run->stderr_fd = run->child.release_stderr();
    if (run->stdin_fd < 0) throw AppError::other("no stdin");
    if (run->stdout_fd < 0) throw AppError::other("no stdout");
    if (run->stderr_fd < 0) throw AppError::other("no stderr");
    if (::pipe2(run->stop_pipe.data(), O_CLOEXEC) != 0) {
        run->child.signal_group(SIGKILL);
        run->child.wait();
        throw AppError::other(fmt::format("sidecar stop pipe: {}", std::strerror(errno)));
    }
    run->services = services;
    run->config = config;

    auto [tx, rx] = LineChannel::make();
    run->stdin_rx = std::move(rx);
    run->weak_tx = LineChannel::WeakSender(tx.downgrade());
    {
        std::lock_guard runs_lock(runs_mutex_);
        if (!pool_) pool_ = std::make_unique<BlockingPool>(config.browser_workers);
        runs_.push_back(run);
    }
    SidecarRun* raw = run.get();
    raw->start("kl-sc-stdin", [raw] { SidecarTasks::stdin_writer(*raw); });
    raw->start("kl-sc-stdout", [this, raw] { SidecarTasks::stdout_reader(*this, *raw); });
    raw->start("kl-sc-durable", [this, raw] { SidecarTasks::durable_worker(*this, *raw); });
    raw->start("kl-sc-stderr", [raw] { SidecarTasks::stderr_logger(*raw); });
    raw->start("kl-sc-watchdog", [this, raw] { SidecarTasks::stdout_watchdog(*this, *raw); });
    raw->start("kl-sc-exit", [this, raw] { SidecarTasks::exit_watcher(*this, *raw); });

    handle_ = SidecarHandle{std::move(tx), run->exit, run->pid, run};

    if (grok_pending) {
        nlohmann::ordered_json line;
        line["type"] = "grok_auth_change";
        line["pending"] = true;
        line["id"] = uuid::v4();
        handle_->stdin_tx.push(line.dump());
    }
    logging::info(kLogTarget, "sidecar spawned", {{"pid", run->pid}});
}

void ManagedSidecar::shutdown() { shutdown_if(std::nullopt); }

void ManagedSidecar::shutdown_if(std::optional<std::uint32_t> only_pid) {
    std::optional<SidecarHandle> taken;
    {
        std::lock_guard lock(handle_mutex_);
        if (!handle_ || (only_pid && handle_->pid != *only_pid)) return;
        taken = std::move(handle_);
        handle_.reset();
        restarting_.store(true);
    }
    auto exit = taken->exit;
    auto pid = taken->pid;
    auto identity = taken->run->identity;
    taken.reset();   // closes the input channel: the request to exit

    auto signal_group = [&](int sig) {
        if (!identity || !platform::process::signal_group_if_leader(*identity, sig))
            logging::debug(kLogTarget, "sidecar group not signalled; its leader is gone", {{"pid", pid}});
    };
    if (exit->wait_for(kCooperativeWait)) {
        logging::info(kLogTarget, "sidecar shutdown: cooperative", {{"pid", pid}});
    } else {
        signal_group(SIGTERM);
        logging::warn(kLogTarget, "sidecar shutdown: SIGTERM'd PG", {{"pid", pid}});
        if (!exit->wait_for(kTermWait)) {
            signal_group(SIGKILL);
            logging::warn(kLogTarget, "sidecar shutdown: SIGKILL'd PG", {{"pid", pid}});
            exit->wait_for(kKillWait);
        }
    }
    clear_sidecar_pid(pid);
}

void spawn(ManagedSidecar& sidecar) { sidecar.spawn(); }

std::string augmented_path() {
    const char* home_env = std::getenv("HOME");
    std::string home = home_env && utf8::valid(home_env) ? home_env : "";
    std::string path = home + "/.bun/bin:/opt/homebrew/bin:/usr/local/bin:" + home + "/.cargo/bin";
    if (const char* own = std::getenv("PATH")) {
        path += ':';
        path += own;
    }
    return path;
}

}  // namespace klavora::sidecar
