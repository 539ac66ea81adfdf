#pragma once
// The agent sidecar process: starting it (at most one at a time), feeding its standard input with
// JSON lines, routing what it prints, watching its health and its exit, and stopping it (closed
// input, then SIGTERM, then SIGKILL to its process group).

#include "src/agents/sidecar/line_channel.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::sidecar {

inline constexpr std::string_view kSidecarEvent = "sidecar:event";
inline constexpr std::string_view kComputerUseDisconnected = "computer-use:disconnected";

inline constexpr const char* kRestartingText = "The agent sidecar is restarting. Please retry in a moment.";
inline constexpr const char* kCrashLoopText =
    "The agent sidecar keeps crashing on startup. This is usually a setup problem \u2014 open Settings > "
    "Providers, verify the managed runtime, sign in, then restart the app.";

// Where events for the user interface go (every window). `json_payload` is JSON text; for
// "sidecar:event" it is one JSON string holding a compact object. May throw; failures are logged.
class SidecarEventSink {
public:
    virtual ~SidecarEventSink() = default;
    virtual void emit(std::string_view event, const std::string& json_payload) = 0;
};

// What the sidecar uses of other parts of the application. An empty member means the part is not
// available: line hooks claim nothing, browser operations fail as unknown, stored markers fail.
struct SidecarServices {
    // Offered every stdout line in the reader's order; true claims the line.
    std::function<bool(std::string_view line)> grok_handle_auth_ack;
    std::function<bool(std::string_view line)> creative_observe_line;
    std::function<bool(std::string_view line)> computer_use_emit_line;
    // The sidecar's output closed (manual recording requests can no longer be answered).
    std::function<void()> computer_use_disconnected;
    std::function<void()> creative_revoke_all_turns;
    std::function<bool()> grok_auth_change_pending;

    // Browser request operations: return the result or throw (the exception's text is the error).
    std::function<nlohmann::json(const std::string& op, const nlohmann::json& args)> workspace_bridge_dispatch;
    std::function<nlohmann::json(const nlohmann::json& args)> browser_pairing_save;
    std::function<nlohmann::json(const nlohmann::json& args)> browser_pairing_fail;
    std::function<bool()> enterprise_privacy_on;

    // Stored system-instruction state of a chat; throw on failure.
    std::function<void(const std::string& chat_id)> mark_system_instruction_pending;
    std::function<void(const std::string& chat_id)> mark_system_instruction_consumed;

    // A user-chosen executable of an agent provider ("claude", "codex", "acp", "grok").
    std::function<std::optional<std::string>(std::string_view provider)> custom_agent_executable;
    std::function<std::string()> computer_use_helper_path;
    std::function<std::string()> browser_runtime_path;

    // Totals of forwarded lines for the health monitor.
    std::atomic<std::uint64_t>* event_bytes = nullptr;
    std::atomic<std::uint64_t>* event_count = nullptr;
};

struct SidecarConfig {
    // Resources folder holding "sidecar/klavora-sidecar"; defaults to the application's.
    std::optional<std::filesystem::path> resource_dir;
    std::chrono::milliseconds watchdog_period{15000};
    std::chrono::milliseconds quiet_threshold{20000};
    std::chrono::milliseconds crash_window{10000};
    std::size_t browser_workers = 4;   // threads answering browser requests; fixed at the first start
};

// Set by the exit watcher once the process has exited; waited on by shutdown.
class ExitSignal {
public:
    bool exited() const { return exited_.load(); }
    void set();
    // True when exited within `limit`; also returns early when `interrupt` turns true.
    bool wait_for(std::chrono::milliseconds limit, const std::atomic<bool>* interrupt = nullptr);
    void wake();

private:
    std::atomic<bool> exited_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
};

struct SidecarRun;

struct SidecarHandle {
    LineChannel::Sender stdin_tx;
    std::shared_ptr<ExitSignal> exit;
    std::uint32_t pid = 0;
    std::shared_ptr<SidecarRun> run;
};

class BlockingPool;

class ManagedSidecar {
public:
    ManagedSidecar();
    ~ManagedSidecar();
    ManagedSidecar(const ManagedSidecar&) = delete;
    ManagedSidecar& operator=(const ManagedSidecar&) = delete;

    // Takes effect for the next start.
    void configure(SidecarConfig config, SidecarServices services);
    void set_event_sink(std::shared_ptr<SidecarEventSink> sink);

    // Makes sure a sidecar runs; returns at once when one does. Throws AppError with the text
    // the user sees.
    void spawn();
    // Queues one compact JSON line (without its newline). Throws AppError "sidecar not running"
    // or "sidecar channel closed"; the line is then dropped.
    void send(std::string line);
    bool is_running() const;
    std::optional<std::uint32_t> pid() const;
    // Stops the current sidecar, if any; returns once it exited or the last wait passed (~1.1 s).
    void shutdown();

    // Emits to the user interface through the sink; failures are logged with `failure_label`.
    void emit(std::string_view event, const std::string& payload, std::string_view failure_label = "emit failed: {}");

private:
    friend struct SidecarTasks;

    void shutdown_if(std::optional<std::uint32_t> only_pid);
    void join_finished_runs();

    mutable std::mutex handle_mutex_;
    std::optional<SidecarHandle> handle_;
    std::mutex history_mutex_;
    std::vector<std::chrono::steady_clock::time_point> exit_history_;
    std::atomic<bool> restarting_{false};
    bool closing_ = false;   // under handle_mutex_

    std::mutex config_mutex_;
    SidecarConfig config_;
    std::shared_ptr<const SidecarServices> services_;

    std::mutex sink_mutex_;
    std::shared_ptr<SidecarEventSink> sink_;

    std::mutex runs_mutex_;
    std::vector<std::shared_ptr<SidecarRun>> runs_;
    std::unique_ptr<BlockingPool> pool_;
};

// The free forms the rest of the application calls.
void spawn(ManagedSidecar& sidecar);

// PATH for the sidecar: ~/.bun/bin, /opt/homebrew/bin, /usr/local/bin, ~/.cargo/bin, then the
// application's own PATH.
std::string augmented_path();

}  // namespace klavora::sidecar
