#pragma once
// Where sub-agent transcripts of Codex and Claude Code lie, and the check every transcript path
// from the user interface passes before anything reads it.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::subagent_transcript {

namespace stdfs = std::filesystem;

enum class TranscriptKind { ClaudeAgent, CodexRollout, ToolOutput };

struct ValidatedPath {
    stdfs::path path;  // canonical
    TranscriptKind kind;
};

struct ProjectRecord {
    std::string id;
    std::string slug;
    std::string path;
    std::string source;  // "scratch", "folder", "local_git", "github"
};

struct WorkspaceRecord {
    std::string project_id;
    std::optional<std::string> archive_worktree_path;
    std::optional<std::string> directory_name;
};

using EnvMap = std::map<std::string, std::string>;

// What location reads from the rest of the application; the program hands these to the commands.
// Unset entries contribute nothing.
struct Sources {
    std::function<std::optional<EnvMap>()> login_env;             // the cached login-shell environment
    std::function<std::vector<ProjectRecord>()> list_projects;    // may throw
    std::function<std::vector<WorkspaceRecord>()> list_workspaces;  // may throw
    // The environment a project's layered configuration sets for agents in one of its folders.
    std::function<EnvMap(const stdfs::path& project_root, const stdfs::path& folder)> resolve_env;
};

bool is_safe_id(std::string_view id);
std::optional<std::string> agent_id_from_file_name(std::string_view name);
bool is_thread_id(std::string_view id);
std::string project_key(std::string_view cwd);

std::optional<std::string> inherited_home(const Sources& sources, const std::string& name);
std::vector<stdfs::path> project_configured_dirs(const Sources& sources, const std::string& name);
std::vector<stdfs::path> codex_session_roots(const Sources& sources);
std::vector<stdfs::path> claude_projects_roots(const Sources& sources);
// A real folder (not a link) owned by this user that nobody else may write to.
bool is_private_dir(const stdfs::path& dir);
// "/tmp/claude-<uid>" when it is such a private folder.
std::optional<stdfs::path> trusted_claude_tmp_dir();
ValidatedPath validate_transcript_path(const Sources& sources, std::string_view path);

// Sorts in path order (component by component) and drops adjacent duplicates.
void sort_unique_paths(std::vector<stdfs::path>& paths);
// Whether `candidate` resolves (symbolic links followed) inside `root`.
bool resolves_within(const stdfs::path& root, const stdfs::path& candidate);

}  // namespace klavora::subagent_transcript
