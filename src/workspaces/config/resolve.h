#pragma once
// The effective configuration of a project root: built afresh on every call from the defaults,
// two application settings, the project's columns and the four layer files. Never fails: broken
// layer files become `errors` entries.

#include "src/workspaces/config/config_layer.h"
#include "src/storage/db/db.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace klavora::config {

namespace stdfs = std::filesystem;

// Variable name to value, sorted by name (byte order).
using EnvMap = std::map<std::string, std::string>;

enum class LayerKind : std::uint8_t { User, Project };

struct ConfigError {
    std::string path;
    std::string message;
};

struct ResolvedRunScript {
    std::string id;
    std::string command;
    std::vector<std::string> args;
    OptText cwd;
    bool is_default = false;
    OptText icon;
    std::vector<std::string> available_in;
    std::string resolved_command;
};

enum class RunScriptOrigin { None, Legacy, Named };

struct ResolvedConfig {
    OptText setup_script;
    OptText run_script;
    std::vector<ResolvedRunScript> run_scripts;
    OptText archive_script;
    std::string run_mode = "concurrent";
    bool auto_run_after_setup = false;
    EnvMap environment_variables;
    std::vector<std::string> environment_variable_files;
    std::vector<std::string> file_include_globs;
    bool delete_branch_on_archive = false;
    bool archive_on_merge = false;
    bool worktree_push_auto_setup_remote = true;
    std::string branch_prefix_type = "github_username";
    OptText branch_prefix;
    OptText default_model;
    OptText review_model;
    OptBool default_fast_mode;
    OptBool default_plan_mode;
    OptText claude_default_effort;
    OptText claude_review_effort;
    OptText codex_default_thinking;
    OptText codex_review_thinking;
    OptText codex_personality;
    OptText prompt_code_review;
    OptText prompt_create_pr;
    OptText prompt_fix_errors;
    OptText prompt_resolve_merge_conflicts;
    OptText prompt_rename_branch;
    OptText prompt_general;
    OptText claude_code_executable_path;
    OptText codex_executable_path;
    OptText bedrock_region;
    OptText vertex_project_id;
    OptText ssh_key_path;
    bool enterprise_data_privacy = false;
    bool tool_approvals_enabled = false;
    std::vector<ConfigError> errors;

    RunScriptOrigin run_script_origin = RunScriptOrigin::None;  // merge state only, not serialised
};

void to_json(Json& j, const ConfigError& v);
void to_json(Json& j, const ResolvedRunScript& v);
void to_json(Json& j, const ResolvedConfig& v);

// Where the resolution reads from. The database is optional: without one the settings and the
// project columns are skipped.
// The settings table's part of the configuration (the branch prefix kind and custom prefix),
// applied over `cfg`; an unreadable setting leaves its field as it was.
void apply_settings(ResolvedConfig& cfg, const db::Db& db);

struct Sources {
    std::optional<db::Db> db;
};

// `project_id` selects the project columns; the user level is the root "/" with no project.
ResolvedConfig resolve(const stdfs::path& root, const std::optional<std::string>& project_id,
                       const Sources& sources = Sources{db::Db()});

// The user level: the root "/" without a project.
ResolvedConfig resolve_user(const Sources& sources = Sources{db::Db()});

// One layer file; a missing or unreadable file is an empty layer, a broken one is logged,
// appended to `errors` and read as empty.
ConfigLayer load_layer(const stdfs::path& path, std::vector<ConfigError>& errors);

// Reads a layer document's text; throws TomlError with the position and message of the failure.
ConfigLayer decode_layer_text(const std::string& text, const std::string& name);

// String entries with valid names, then the entries of a `local` table, which win.
EnvMap flatten_env(const Json& table);
bool valid_env_key(std::string_view name);

// The project's `.klavora` folder and its two layer files.
stdfs::path project_config_dir(const stdfs::path& root);
stdfs::path shared_layer_path(const stdfs::path& root);
stdfs::path local_layer_path(const stdfs::path& root);

}  // namespace klavora::config
