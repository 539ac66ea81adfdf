#pragma once
// Asking the agent sidecar for a branch name for a workspace still on its placeholder branch, the
// branch prefix of a workspace, and applying a suggested name.

#include "src/host/dispatch/decode.h"
#include "src/workspaces/worktree/branches.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace klavora::db {
class Db;
}

namespace klavora::branch_commands {

using OptText = std::optional<std::string>;
using EnvMap = std::map<std::string, std::string>;

struct SuggestBranchArgs {
    std::string chat_id, workspace_id, user_message;
    OptText provider;
    std::string model;
    OptText cwd, project_root, custom_prompt_rename_branch;
};

struct ApplyBranchSuggestionArgs {
    std::string workspace_id, segment;
};

struct PlaceholderState {
    std::string placeholder;
    OptText prefix;
};

// The environment configured for a project root and a working folder. The program hands the
// configuration module's resolver to the commands; without one no environment is sent.
using EnvResolver = std::function<EnvMap(const std::filesystem::path& root, const std::filesystem::path& cwd)>;

// None unless the workspace is still on its placeholder branch (and the user did not name it).
std::optional<PlaceholderState> placeholder_check(const db::Db& db, std::string_view workspace_id,
                                                  const worktree::AccountLookup& account);
// The compact "suggest_branch" line for the sidecar.
std::string suggest_branch_line(const SuggestBranchArgs& args, std::string_view placeholder_branch, const OptText& prefix,
                                const std::optional<EnvMap>& env);
// The environment sent with a suggestion: only for the "acp" provider with a working folder.
std::optional<EnvMap> suggestion_environment(const SuggestBranchArgs& args, const EnvResolver& resolver);

}  // namespace klavora::branch_commands

KLAVORA_DECODE_RECORD(klavora::branch_commands::SuggestBranchArgs);
KLAVORA_DECODE_RECORD(klavora::branch_commands::ApplyBranchSuggestionArgs);
