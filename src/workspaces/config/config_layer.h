#pragma once
// One configuration layer (settings.toml, settings.local.toml or settings.managed.toml): what it
// sets, every value optional. Decoded from the file's parsed document, tables as JSON objects in
// file order; keys a layer does not name are ignored at every level.

#include "src/host/dispatch/decode.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace klavora::config {

using Json = dispatch::Json;
using OptText = std::optional<std::string>;
using OptBool = std::optional<bool>;

// A string of lines or an array of strings, each entry trimmed and blank ones dropped. An empty
// list is a value, unlike an absent key.
struct StringOrSeq {
    std::vector<std::string> items;
    static StringOrSeq decode(const Json& value);
};
// Throws dispatch::DecodeError("data did not match any variant of untagged enum SeqOrString").
std::vector<std::string> opt_string_or_seq(const Json& value);

// A table of any values, kept as written.
struct AnyTable {
    Json entries = Json::object();
    static AnyTable decode(const Json& value);
};

// Where a run script is offered: a string or an array of strings.
struct AvailableInLayer {
    std::vector<std::string> places;
    static AvailableInLayer decode(const Json& value);
};

struct RunScriptOptionsLayer {
    OptText cwd;
};

struct NamedRunScriptLayer {
    OptText command;
    std::optional<std::vector<std::string>> args;
    std::optional<AvailableInLayer> available_in;
    OptBool is_default;
    OptText icon;
    std::optional<RunScriptOptionsLayer> options;
};

// `scripts.run`: one command, or named run scripts in file order.
struct ScriptsRunLayer {
    OptText command;
    std::vector<std::pair<std::string, NamedRunScriptLayer>> named;
    static ScriptsRunLayer decode(const Json& value);
};

struct ScriptsLayer {
    OptText setup;
    std::optional<ScriptsRunLayer> run;
    OptText archive;
    OptText run_mode;
    OptBool auto_run_after_setup;
};

struct ClaudeCodeLayer {
    OptText default_effort_level;
    OptText review_effort_level;
};

struct CodexLayer {
    OptText default_thinking_level;
    OptText review_thinking_level;
    OptText personality;
};

struct ModelsLayer {
    OptText default_model;
    OptText review;
    OptBool default_fast_mode;
    OptBool default_plan_mode;
    ClaudeCodeLayer claude_code;
    CodexLayer codex;
};

struct GitLayer {
    OptBool delete_branch_on_archive;
    OptBool archive_on_merge;
    OptBool worktree_push_auto_setup_remote;
    OptText branch_prefix_type;
    OptText branch_prefix;
};

struct PromptsLayer {
    OptText code_review;
    OptText create_pr;
    OptText fix_errors;
    OptText resolve_merge_conflicts;
    OptText rename_branch;
    OptText general;
};

struct ConfigLayer {
    ScriptsLayer scripts;
    ModelsLayer models;
    GitLayer git;
    PromptsLayer prompts;
    std::optional<AnyTable> environment_variables;
    std::optional<StringOrSeq> environment_variable_files;
    std::optional<StringOrSeq> file_include_globs;
    OptText claude_code_executable_path;
    OptText codex_executable_path;
    OptText bedrock_region;
    OptText vertex_project_id;
    OptText ssh_key_path;
    OptBool enterprise_data_privacy;
    OptBool tool_approvals_enabled;
};

// The whole layer or one DecodeError; no part of a failed layer is used.
ConfigLayer layer_from_document(const Json& document);

}  // namespace klavora::config

KLAVORA_DECODE_RECORD(klavora::config::RunScriptOptionsLayer);
KLAVORA_DECODE_RECORD(klavora::config::NamedRunScriptLayer);
KLAVORA_DECODE_RECORD(klavora::config::ScriptsLayer);
KLAVORA_DECODE_RECORD(klavora::config::ClaudeCodeLayer);
KLAVORA_DECODE_RECORD(klavora::config::CodexLayer);
KLAVORA_DECODE_RECORD(klavora::config::ModelsLayer);
KLAVORA_DECODE_RECORD(klavora::config::GitLayer);
KLAVORA_DECODE_RECORD(klavora::config::PromptsLayer);
KLAVORA_DECODE_RECORD(klavora::config::ConfigLayer);
