#include "src/workspaces/config/config_layer.h"
#include "src/workspaces/config/text.h"
#include "src/base/text/text.h"

#include <fmt/format.h>

using namespace klavora::config;

KLAVORA_RECORD_SPEC(RunScriptOptionsLayer, "RunScriptOptionsLayer", {opt<&RunScriptOptionsLayer::cwd>("cwd")})
KLAVORA_RECORD_SPEC(NamedRunScriptLayer, "NamedRunScriptLayer",
                    {opt<&NamedRunScriptLayer::command>("command"), opt<&NamedRunScriptLayer::args>("args"),
                     opt<&NamedRunScriptLayer::available_in>("available_in"),
                     opt<&NamedRunScriptLayer::is_default>("default"), opt<&NamedRunScriptLayer::icon>("icon"),
                     opt<&NamedRunScriptLayer::options>("options")})
KLAVORA_RECORD_SPEC(ScriptsLayer, "ScriptsLayer",
                    {opt<&ScriptsLayer::setup>("setup"), opt<&ScriptsLayer::run>("run"),
                     opt<&ScriptsLayer::archive>("archive"), opt<&ScriptsLayer::run_mode>("run_mode"),
                     opt<&ScriptsLayer::auto_run_after_setup>("auto_run_after_setup")})
KLAVORA_RECORD_SPEC(ClaudeCodeLayer, "ClaudeCodeLayer",
                    {opt<&ClaudeCodeLayer::default_effort_level>("default_effort_level"),
                     opt<&ClaudeCodeLayer::review_effort_level>("review_effort_level")})
KLAVORA_RECORD_SPEC(CodexLayer, "CodexLayer",
                    {opt<&CodexLayer::default_thinking_level>("default_thinking_level"),
                     opt<&CodexLayer::review_thinking_level>("review_thinking_level"),
                     opt<&CodexLayer::personality>("personality")})
KLAVORA_RECORD_SPEC(ModelsLayer, "ModelsLayer",
                    {opt<&ModelsLayer::default_model>("default"), opt<&ModelsLayer::review>("review"),
                     opt<&ModelsLayer::default_fast_mode>("default_fast_mode"),
                     opt<&ModelsLayer::default_plan_mode>("default_plan_mode"),
                     def<&ModelsLayer::claude_code>("claude_code"), def<&ModelsLayer::codex>("codex")})
KLAVORA_RECORD_SPEC(GitLayer, "GitLayer",
                    {opt<&GitLayer::delete_branch_on_archive>("delete_branch_on_archive"),
                     opt<&GitLayer::archive_on_merge>("archive_on_merge"),
                     opt<&GitLayer::worktree_push_auto_setup_remote>("worktree_push_auto_setup_remote"),
                     opt<&GitLayer::branch_prefix_type>("branch_prefix_type"),
                     opt<&GitLayer::branch_prefix>("branch_prefix")})
KLAVORA_RECORD_SPEC(PromptsLayer, "PromptsLayer",
                    {opt<&PromptsLayer::code_review>("code_review"), opt<&PromptsLayer::create_pr>("create_pr"),
                     opt<&PromptsLayer::fix_errors>("fix_errors"),
                     opt<&PromptsLayer::resolve_merge_conflicts>("resolve_merge_conflicts"),
                     opt<&PromptsLayer::rename_branch>("rename_branch"), opt<&PromptsLayer::general>("general")})
KLAVORA_RECORD_SPEC(ConfigLayer, "ConfigLayer",
                    {def<&ConfigLayer::scripts>("scripts"), def<&ConfigLayer::models>("models"),
                     def<&ConfigLayer::git>("git"), def<&ConfigLayer::prompts>("prompts"),
                     opt<&ConfigLayer::environment_variables>("environment_variables"),
                     opt<&ConfigLayer::environment_variable_files>("environment_variable_files"),
                     opt<&ConfigLayer::file_include_globs>("file_include_globs"),
                     opt<&ConfigLayer::claude_code_executable_path>("claude_code_executable_path"),
                     opt<&ConfigLayer::codex_executable_path>("codex_executable_path"),
                     opt<&ConfigLayer::bedrock_region>("bedrock_region"),
                     opt<&ConfigLayer::vertex_project_id>("vertex_project_id"),
                     opt<&ConfigLayer::ssh_key_path>("ssh_key_path"),
                     opt<&ConfigLayer::enterprise_data_privacy>("enterprise_data_privacy"),
                     opt<&ConfigLayer::tool_approvals_enabled>("tool_approvals_enabled")})

namespace klavora::config {
namespace {

using dispatch::DecodeError;

bool all_strings(const Json& array) {
    for (const auto& e : array) {
        if (!e.is_string()) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> opt_string_or_seq(const Json& value) {
    std::vector<std::string> out;
    if (value.is_array() && all_strings(value)) {
        for (const auto& e : value) {
            std::string t(text::trim_ascii(e.get_ref<const std::string&>()));
            if (!t.empty()) out.push_back(std::move(t));
        }
        return out;
    }
    if (value.is_string()) {
        return trimmed_lines(value.get_ref<const std::string&>());
    }
    throw DecodeError("data did not match any variant of untagged enum SeqOrString");
}

StringOrSeq StringOrSeq::decode(const Json& value) { return StringOrSeq{opt_string_or_seq(value)}; }

AnyTable AnyTable::decode(const Json& value) {
    if (!value.is_object()) dispatch::decode::invalid_type(value, "a map");
    return AnyTable{value};
}

AvailableInLayer AvailableInLayer::decode(const Json& value) {
    if (value.is_string()) return AvailableInLayer{{value.get<std::string>()}};
    if (value.is_array() && all_strings(value)) return AvailableInLayer{value.get<std::vector<std::string>>()};
    throw DecodeError("data did not match any variant of untagged enum AvailableInLayer");
}

ScriptsRunLayer ScriptsRunLayer::decode(const Json& value) {
    ScriptsRunLayer out;
    if (value.is_string()) {
        out.command = value.get<std::string>();
        return out;
    }
    if (!value.is_object()) throw DecodeError("scripts.run must be a string or table");
    for (const auto& [name, entry] : value.items()) {
        NamedRunScriptLayer script;
        // A bare string is refused: a named script is always a table with a `command`.
        if (!entry.is_object()) dispatch::decode::invalid_type(entry, "struct NamedRunScriptLayer");
        script = dispatch::decode::value<NamedRunScriptLayer>(entry);
        out.named.emplace_back(name, std::move(script));
    }
    return out;
}

ConfigLayer layer_from_document(const Json& document) { return dispatch::decode::value<ConfigLayer>(document); }

}  // namespace klavora::config
