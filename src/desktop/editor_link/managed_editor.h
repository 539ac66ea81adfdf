#pragma once
// The managed editor: makes sure a compatible editor runs (reusing one another instance started,
// or launching one and waiting for its runtime descriptor), leases it for this instance, sends it
// control operations, stops it on request, and at exit stops the editor this instance launched
// when nobody else uses it. Every method blocks; callers run them off the UI thread.

#include "src/desktop/editor_link/control_client.h"
#include "src/desktop/editor_link/runtime.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace klavora::editor {

struct EnsureResult {
    EditorRuntime runtime;
    EditorStatus status;
    bool launched = false;
};

struct StartRequest {
    std::string mode;  // "visible" or "headless"
    std::optional<std::string> project;
    std::string trigger;
    bool reveal = false;
    std::optional<std::uint64_t> presented_since;
};

// "editor:opened" for the user interface; the host's event sink, when there is one.
using OpenedAnnouncer = std::function<void(const std::string& trigger, const std::string& mode, bool launched)>;

class ManagedEditor {
public:
    EditorStatus ensure_running(const std::string& mode, const std::optional<std::string>& project,
                                const OpenedAnnouncer& announce = {});
    EditorStatus ensure_running_for(const StartRequest& request, const OpenedAnnouncer& announce = {});
    EditorStatus status();
    EditorStatus control(const std::string& operation, const ControlArguments& arguments);
    EditorStatus shutdown();
    void shutdown_managed();
    EditorProjectRef create_project(const std::string& name, const OpenedAnnouncer& announce = {});

    std::optional<LaunchedEditorIdentity> launched_identity() const;

    // The start-up gate of the former link, kept for its callers: one starter at a time.
    std::mutex& start_gate() { return lifecycle_; }

private:
    mutable std::mutex identity_mutex_;
    std::optional<LaunchedEditorIdentity> launched_;
    std::mutex lifecycle_;  // starts, control requests and the exit shutdown never overlap
};

// The exit-time stop of the editor this instance launched, given at most `budget`; the exit goes
// on regardless after that.
void shutdown_managed_editor(std::shared_ptr<ManagedEditor> editor, std::chrono::milliseconds budget);

// The runtime folder this application shares with its editors: <app data>/editor-runtime.
stdfs::path runtime_directory();
// KLAVORA_EDITOR_BIN when it names a file, else KlavoraEditor beside this program.
stdfs::path resolve_editor_binary();
std::string required_editor_version();
EditorCapability editor_capability();

EnsureResult ensure_running_blocking(const stdfs::path& binary, const stdfs::path& runtime_dir,
                                     const std::string& mode, const std::optional<std::string>& project,
                                     const std::string& required_version);
void apply_start_intent(const EditorRuntime& runtime, const std::string& mode,
                        const std::optional<std::string>& project, const std::string& appearance);
void wait_for_process_exit(std::int32_t pid, std::chrono::seconds timeout);

enum class RetireOutcome { Retired, StillLeased, Refused, ShuttingDown };
RetireOutcome retire_incompatible_runtime_locked(const stdfs::path& runtime_dir, const EditorRuntime& runtime,
                                                 const std::string& required_version, std::string* refusal);
bool recover_unresponsive_orphaned_runtime(const stdfs::path& runtime_dir, const EditorRuntime& runtime);
void reap_incompatible_editor();

// Whether the running editor reports an export in progress; a silent editor is credited with its
// last positive answer for up to the maximum age.
bool export_in_progress_in(const stdfs::path& runtime_dir, std::chrono::milliseconds request_timeout,
                           std::chrono::seconds max_age);
bool running_editor_has_export_in_progress();

// The command-line launcher: <app data>/bin/klavora-editor linked to the editor executable.
void stage_cli_launcher();

}  // namespace klavora::editor
