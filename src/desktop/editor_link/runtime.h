#pragma once
// The editor's runtime descriptor as the main application reads it, and the tests that prove the
// editor behind it alive: the process, its runtime.lock and its /health endpoint. Nothing here
// writes the descriptor; a descriptor proved stale is deleted. Blocking; run off the UI thread.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace klavora::editor {

namespace stdfs = std::filesystem;

struct EditorRuntime {
    std::uint8_t protocol_version = 0;
    std::string editor_version;
    std::int32_t pid = 0;
    std::uint16_t port = 0;
    std::string secret;  // never logged or shown
    std::string mode;
    std::string started_at;

    bool usable() const;
};

// The editor process this instance started: its pid and startedAt together.
struct LaunchedEditorIdentity {
    std::string started_at;
    std::int32_t pid = 0;
};

struct EditorStatus {
    bool running = false;
    std::optional<std::string> editor_version;
    std::optional<std::int32_t> pid;
    std::optional<std::uint16_t> port;
    std::optional<std::string> mode;
    std::optional<std::string> started_at;

    static EditorStatus not_running() { return {}; }
    static EditorStatus from_runtime(const EditorRuntime& runtime);
    nlohmann::ordered_json to_json() const;
};

struct EditorCapability {
    bool supported = false;
    std::optional<std::string> reason;
    bool transient = false;
    nlohmann::ordered_json to_json() const;
};

struct EditorProjectRef {
    std::string path;
    std::string name;
    nlohmann::ordered_json to_json() const;
};

// Throws AppError::json for bytes that are not one descriptor (a key missing, mistyped or given
// twice).
EditorRuntime parse_runtime(const std::string& bytes);
// The usable descriptor in runtime.json, none when absent or unusable; AppError on I/O or JSON.
std::optional<EditorRuntime> read_runtime(const stdfs::path& runtime_dir);
bool runtime_lock_is_held(const stdfs::path& runtime_dir);  // AppError on I/O errors
bool pid_is_alive(std::int32_t pid);
// A descriptor whose editor is alive, locked and answering /health; deletes a stale runtime.json.
std::optional<EditorRuntime> validated_runtime(const stdfs::path& runtime_dir);
bool runtime_is_owned_by_identity(const stdfs::path& runtime_dir, const LaunchedEditorIdentity& identity);

}  // namespace klavora::editor
