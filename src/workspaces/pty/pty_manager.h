#pragma once
// The pseudo-terminal sessions of the application: the interactive terminals of workspaces and the
// terminals their run scripts run in. Each session is a shell on a pseudo-terminal with the last
// 1 MiB of its output, a screen model, and two threads that move the output to the web view.

#include "src/host/dispatch/events.h"
#include "src/workspaces/pty/pty_args.h"
#include "src/workspaces/pty/session.h"
#include "src/workspaces/terminal_model/screen.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace klavora::pty {

using EnvMap = std::map<std::string, std::string>;

// What opening a session needs from modules above this one. Empty members add nothing.
struct Services {
    // The workspace routing variables of a run script (workspace id, working folder, project root).
    std::function<EnvMap(const std::string&, const std::string&, const std::string&)> routing_vars;
    // The project configuration's variables for a folder of a project (root, working folder).
    std::function<EnvMap(const std::string&, const std::string&)> config_env;
    // The folder of the managed agent programs, put in front of PATH.
    std::function<std::optional<std::string>()> managed_path_prefix;
};

struct TerminalSessionStats {
    std::string id;
    OptText workspace_id, source_kind;
    bool is_running = false, renderer_visible = false, renderer_dirty = false;
    std::uint64_t bytes_read = 0, bytes_sent = 0, bytes_suppressed = 0, batches_sent = 0, scrollback_bytes = 0;
    std::uint64_t last_active = 0;
    terminal_model::TerminalAgentState agent_state;
};
void to_json(nlohmann::ordered_json& j, const TerminalSessionStats& s);

struct RevealSnapshot {
    bool reset = false;
    std::string data;  // base64
};
void to_json(nlohmann::ordered_json& j, const RevealSnapshot& r);

struct TerminalOutput {
    std::string output;
    std::string source = "none";
    bool is_running = false;
    std::optional<terminal_model::TerminalAgentState> agent_state;
    OptText error;
    static TerminalOutput empty() { return {}; }
    static TerminalOutput empty_with_error(std::string message) {
        TerminalOutput t;
        t.error = std::move(message);
        return t;
    }
};
void to_json(nlohmann::ordered_json& j, const TerminalOutput& t);

// <app data>/terminal-snapshots, or none when the data folder is unknown.
std::optional<std::filesystem::path> snapshot_dir();
// 1 to 240 bytes of ASCII letters, digits, "-", ":" and "_"; none for another key.
std::optional<std::filesystem::path> snapshot_path(const std::string& key);

class PtyManager {
public:
    explicit PtyManager(Services services = {});
    ~PtyManager();
    PtyManager(const PtyManager&) = delete;
    PtyManager& operator=(const PtyManager&) = delete;

    // Throws AppError "openpty failed: {}", "spawn shell failed: {}", "spawn reader thread: {}".
    std::string open(dispatch::EventSink* events, const OpenArgs& args,
                     std::shared_ptr<dispatch::DataChannel> channel = nullptr);
    // Throws AppError "pty {} not open", "pty write failed: {}".
    void write(const std::string& id, std::string_view data);
    // Throws AppError "pty {} not open", "pty resize failed: {}".
    void resize(const std::string& id, std::uint16_t rows, std::uint16_t cols);
    void set_flow(const std::string& id, bool paused);
    void mark_active(const std::string& id);
    bool set_visible(const std::string& id, bool visible, std::uint64_t seq);
    void close(const std::string& id);
    void close_for_workspace(const std::string& workspace_id);
    void close_all_runs();
    std::vector<TerminalSessionStats> stats();

    std::optional<std::string> live_snapshot(const std::string& id);
    std::optional<std::string> load_snapshot(const std::string& key);
    std::optional<RevealSnapshot> reveal_snapshot(const std::string& id, bool force, std::uint64_t seq);
    // At exit: writes the output of every keyed session that was restored or typed into.
    void save_all_snapshots();
    TerminalOutput terminal_output(const std::string& workspace_id, const OptText& source, std::uint64_t lines);
    TerminalOutput output_for_kind(const std::string& workspace_id, const std::string& kind, std::uint64_t lines);

    // Closes every session and waits for all their threads.
    void shutdown();

private:
    struct Session {
        std::shared_ptr<Shared> shared;
        OptText snapshot_key, workspace_id, source_kind;
        std::uint64_t last_active = 0;
    };

    struct OwnedThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    void close_locked(const std::string& id);
    void start_thread(const std::string& name, std::function<void()> body);
    EnvMap session_env(const OpenArgs& args, const std::string& cwd) const;

    Services services_;
    std::mutex mutex_;
    std::unordered_map<std::string, Session> sessions_;
    std::atomic<std::uint64_t> activity_clock_{0};
    std::mutex threads_mutex_;
    std::vector<OwnedThread> threads_;
};

}  // namespace klavora::pty
