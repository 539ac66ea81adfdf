#include "src/workspaces/config/resolve.h"

#include "src/storage/app_home/app_home.h"
#include "src/storage/db/projects.h"
#include "src/workspaces/config/run_scripts.h"
#include "src/workspaces/config/text.h"
#include "src/workspaces/config/toml_doc.h"
#include "src/base/logging/logging.h"
#include "src/storage/settings/settings.h"
#include "src/base/text/text.h"

#include <fmt/format.h>


namespace klavora::config {
namespace {

constexpr std::string_view kLogTarget = "klavora::config";

Json opt(const OptText& v) { return v ? Json(*v) : Json(nullptr); }
Json opt(const OptBool& v) { return v ? Json(*v) : Json(nullptr); }

template <class T>
void replace(T& field, const std::optional<T>& value) {
    if (value) field = *value;
}
template <class T>
void replace(std::optional<T>& field, const std::optional<T>& value) {
    if (value) field = value;
}

// A stored setting that decodes as a JSON string.
std::optional<std::string> json_string_setting(sqlite::Conn& conn, std::string_view key) {
    auto stored = settings::get(conn, key);
    if (!stored) return std::nullopt;
    auto parsed = Json::parse(*stored, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_string()) return std::nullopt;
    return parsed.get<std::string>();
}

}  // namespace

void apply_settings(ResolvedConfig& cfg, const db::Db& db) {
    try {
        auto conn = db.write();
        try {
            if (auto t = json_string_setting(*conn, "branch_prefix_type"); t && !text::trim_ascii(*t).empty())
                cfg.branch_prefix_type = *t;
        } catch (const std::exception& e) {
            logging::debug(kLogTarget, fmt::format("config: branch_prefix_type unreadable: {}", e.what()));
        }
        try {
            if (auto c = json_string_setting(*conn, "branch_prefix_custom"))
                cfg.branch_prefix = text::trim_ascii(*c).empty() ? OptText{} : OptText{*c};
        } catch (const std::exception& e) {
            logging::debug(kLogTarget, fmt::format("config: branch_prefix_custom unreadable: {}", e.what()));
        }
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, fmt::format("config: no database connection: {}", e.what()));
    }
}

namespace {

void apply_project_columns(ResolvedConfig& cfg, const db::Db& db, const std::string& project_id) {
    db::Project project;
    try {
        project = db.projects().find_project(project_id);
    } catch (const std::exception&) {
        return;  // a missing project leaves the columns out
    }
    if (project.setup_script && !text::trim_ascii(*project.setup_script).empty()) cfg.setup_script = project.setup_script;
    if (project.run_script && !text::trim_ascii(*project.run_script).empty()) set_legacy_run_script(cfg, *project.run_script);
}

void apply_layer(ResolvedConfig& cfg, const ConfigLayer& layer, LayerKind kind) {
    const auto& s = layer.scripts;
    replace(cfg.setup_script, s.setup);
    apply_run_scripts(cfg, s.run);
    replace(cfg.archive_script, s.archive);
    replace(cfg.run_mode, s.run_mode);
    replace(cfg.auto_run_after_setup, s.auto_run_after_setup);
    if (layer.environment_variables) {
        for (auto& [name, value] : flatten_env(layer.environment_variables->entries))
            cfg.environment_variables[name] = value;
    }
    if (layer.environment_variable_files) cfg.environment_variable_files = layer.environment_variable_files->items;
    if (layer.file_include_globs) cfg.file_include_globs = layer.file_include_globs->items;
    const auto& g = layer.git;
    replace(cfg.delete_branch_on_archive, g.delete_branch_on_archive);
    replace(cfg.archive_on_merge, g.archive_on_merge);
    replace(cfg.worktree_push_auto_setup_remote, g.worktree_push_auto_setup_remote);
    replace(cfg.branch_prefix_type, g.branch_prefix_type);
    replace(cfg.branch_prefix, g.branch_prefix);
    const auto& p = layer.prompts;
    replace(cfg.prompt_code_review, p.code_review);
    replace(cfg.prompt_create_pr, p.create_pr);
    replace(cfg.prompt_fix_errors, p.fix_errors);
    replace(cfg.prompt_resolve_merge_conflicts, p.resolve_merge_conflicts);
    replace(cfg.prompt_rename_branch, p.rename_branch);
    replace(cfg.prompt_general, p.general);
    replace(cfg.claude_code_executable_path, layer.claude_code_executable_path);
    replace(cfg.codex_executable_path, layer.codex_executable_path);
    replace(cfg.bedrock_region, layer.bedrock_region);
    replace(cfg.vertex_project_id, layer.vertex_project_id);
    replace(cfg.ssh_key_path, layer.ssh_key_path);
    replace(cfg.enterprise_data_privacy, layer.enterprise_data_privacy);
    if (kind != LayerKind::User) return;
    replace(cfg.tool_approvals_enabled, layer.tool_approvals_enabled);
    const auto& m = layer.models;
    replace(cfg.default_model, m.default_model);
    replace(cfg.review_model, m.review);
    replace(cfg.default_fast_mode, m.default_fast_mode);
    replace(cfg.default_plan_mode, m.default_plan_mode);
    replace(cfg.claude_default_effort, m.claude_code.default_effort_level);
    replace(cfg.claude_review_effort, m.claude_code.review_effort_level);
    replace(cfg.codex_default_thinking, m.codex.default_thinking_level);
    replace(cfg.codex_review_thinking, m.codex.review_thinking_level);
    replace(cfg.codex_personality, m.codex.personality);
}

// Leaves of a document in file order: plain values, arrays and empty tables, with their key paths.
struct Leaf {
    std::vector<std::string> path;
    const TomlValue* value;
};

void collect_leaves(const TomlValue& table, std::vector<std::string>& path, std::vector<Leaf>& out) {
    for (const auto& [key, value] : table.as_table()) {
        path.push_back(key);
        if (value.is_table() && !value.as_table().empty()) collect_leaves(value, path, out);
        else out.push_back({path, &value});
        path.pop_back();
    }
}

void insert_leaf(Json& doc, const Leaf& leaf) {
    Json* at = &doc;
    for (std::size_t i = 0; i + 1 < leaf.path.size(); ++i) {
        Json& next = (*at)[leaf.path[i]];
        if (!next.is_object()) next = Json::object();
        at = &next;
    }
    (*at)[leaf.path.back()] = toml_to_json(*leaf.value);
}

}  // namespace

void to_json(Json& j, const ConfigError& v) { j = Json{{"path", v.path}, {"message", v.message}}; }

void to_json(Json& j, const ResolvedRunScript& v) {
    j = Json::object();
    j["id"] = v.id;
    j["command"] = v.command;
    j["args"] = v.args;
    j["cwd"] = opt(v.cwd);
    j["default"] = v.is_default;
    j["icon"] = opt(v.icon);
    j["availableIn"] = v.available_in;
    j["resolvedCommand"] = v.resolved_command;
}

void to_json(Json& j, const ResolvedConfig& v) {
    j = Json::object();
    j["setupScript"] = opt(v.setup_script);
    j["runScript"] = opt(v.run_script);
    j["runScripts"] = v.run_scripts;
    j["archiveScript"] = opt(v.archive_script);
    j["runMode"] = v.run_mode;
    j["autoRunAfterSetup"] = v.auto_run_after_setup;
    j["environmentVariables"] = Json::object();
    for (const auto& [k, val] : v.environment_variables) j["environmentVariables"][k] = val;
    j["environmentVariableFiles"] = v.environment_variable_files;
    j["fileIncludeGlobs"] = v.file_include_globs;
    j["deleteBranchOnArchive"] = v.delete_branch_on_archive;
    j["archiveOnMerge"] = v.archive_on_merge;
    j["worktreePushAutoSetupRemote"] = v.worktree_push_auto_setup_remote;
    j["branchPrefixType"] = v.branch_prefix_type;
    j["branchPrefix"] = opt(v.branch_prefix);
    j["defaultModel"] = opt(v.default_model);
    j["reviewModel"] = opt(v.review_model);
    j["defaultFastMode"] = opt(v.default_fast_mode);
    j["defaultPlanMode"] = opt(v.default_plan_mode);
    j["claudeDefaultEffort"] = opt(v.claude_default_effort);
    j["claudeReviewEffort"] = opt(v.claude_review_effort);
    j["codexDefaultThinking"] = opt(v.codex_default_thinking);
    j["codexReviewThinking"] = opt(v.codex_review_thinking);
    j["codexPersonality"] = opt(v.codex_personality);
    j["promptCodeReview"] = opt(v.prompt_code_review);
    j["promptCreatePr"] = opt(v.prompt_create_pr);
    j["promptFixErrors"] = opt(v.prompt_fix_errors);
    j["promptResolveMergeConflicts"] = opt(v.prompt_resolve_merge_conflicts);
    j["promptRenameBranch"] = opt(v.prompt_rename_branch);
    j["promptGeneral"] = opt(v.prompt_general);
    j["claudeCodeExecutablePath"] = opt(v.claude_code_executable_path);
    j["codexExecutablePath"] = opt(v.codex_executable_path);
    j["bedrockRegion"] = opt(v.bedrock_region);
    j["vertexProjectId"] = opt(v.vertex_project_id);
    j["sshKeyPath"] = opt(v.ssh_key_path);
    j["enterpriseDataPrivacy"] = v.enterprise_data_privacy;
    j["toolApprovalsEnabled"] = v.tool_approvals_enabled;
    j["errors"] = v.errors;
}

bool valid_env_key(std::string_view name) {
    if (name.empty()) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (!alpha(name[0])) return false;
    for (char c : name.substr(1)) {
        if (!alpha(c) && !(c >= '0' && c <= '9')) return false;
    }
    return true;
}

EnvMap flatten_env(const Json& table) {
    EnvMap out;
    if (!table.is_object()) return out;
    auto take = [&out](const Json& entries, bool skip_local) {
        for (const auto& [name, value] : entries.items()) {
            if (skip_local && name == "local") continue;
            if (value.is_string() && valid_env_key(name)) out[name] = value.get<std::string>();
        }
    };
    take(table, true);
    if (auto it = table.find("local"); it != table.end() && it->is_object()) take(*it, false);
    return out;
}

ConfigLayer decode_layer_text(const std::string& text, const std::string& name) {
    TomlValue doc = parse_toml(text, name);
    try {
        return layer_from_document(toml_to_json(doc));
    } catch (const dispatch::DecodeError& failure) {
        // The first failure in file order: grow the document leaf by leaf until it fails.
        std::vector<Leaf> leaves;
        std::vector<std::string> path;
        collect_leaves(doc, path, leaves);
        Json partial = Json::object();
        for (const auto& leaf : leaves) {
            insert_leaf(partial, leaf);
            try {
                layer_from_document(partial);
            } catch (const dispatch::DecodeError& e) {
                throw TomlError(error_at(*leaf.value, e.what()));
            }
        }
        throw TomlError(fmt::format("TOML parse error at line 1, column 1\n{}\n", failure.what()));
    }
}

ConfigLayer load_layer(const stdfs::path& path, std::vector<ConfigError>& errors) {
    auto text = read_utf8_file(path);
    if (!text) return {};
    try {
        return decode_layer_text(*text, path.string());
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("config: failed to parse {}: {}", path.string(), e.what()));
        errors.push_back({path.string(), e.what()});
        return {};
    }
}

stdfs::path project_config_dir(const stdfs::path& root) { return root / ".klavora"; }
stdfs::path shared_layer_path(const stdfs::path& root) { return project_config_dir(root) / "settings.toml"; }
stdfs::path local_layer_path(const stdfs::path& root) { return project_config_dir(root) / "settings.local.toml"; }

ResolvedConfig resolve(const stdfs::path& root, const std::optional<std::string>& project_id, const Sources& sources) {
    ResolvedConfig cfg;
    if (sources.db) {
        apply_settings(cfg, *sources.db);
        if (project_id) apply_project_columns(cfg, *sources.db, *project_id);
    }
    std::vector<std::pair<stdfs::path, LayerKind>> layers;
    std::optional<stdfs::path> user_dir;
    try {
        user_dir = app_home::user_config_dir();
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, fmt::format("config: no user configuration folder: {}", e.what()));
    }
    if (user_dir) layers.emplace_back(*user_dir / "settings.toml", LayerKind::User);
    layers.emplace_back(shared_layer_path(root), LayerKind::Project);
    layers.emplace_back(local_layer_path(root), LayerKind::Project);
    if (user_dir) layers.emplace_back(*user_dir / "settings.managed.toml", LayerKind::User);
    for (const auto& [path, kind] : layers) apply_layer(cfg, load_layer(path, cfg.errors), kind);
    finalize_run_scripts(cfg);
    if (!cfg.run_scripts.empty()) {
        auto it = std::find_if(cfg.run_scripts.begin(), cfg.run_scripts.end(),
                               [](const ResolvedRunScript& s) { return s.is_default; });
        cfg.run_script = (it != cfg.run_scripts.end() ? *it : cfg.run_scripts.front()).resolved_command;
    } else {
        cfg.run_script.reset();
    }
    return cfg;
}

ResolvedConfig resolve_user(const Sources& sources) { return resolve("/", std::nullopt, sources); }

}  // namespace klavora::config
