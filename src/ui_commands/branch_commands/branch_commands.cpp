#include "src/ui_commands/branch_commands/branch_commands.h"

#include "src/storage/db/db.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/workspaces/worktree/branches.h"
#include "src/workspaces/worktree/location.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <vector>

using namespace klavora::branch_commands;

KLAVORA_RECORD_SPEC(SuggestBranchArgs, "SuggestBranchArgs",
                    {req<&SuggestBranchArgs::chat_id>("chatId"), req<&SuggestBranchArgs::workspace_id>("workspaceId"),
                     req<&SuggestBranchArgs::user_message>("userMessage"), opt<&SuggestBranchArgs::provider>("provider"),
                     req<&SuggestBranchArgs::model>("model"), opt<&SuggestBranchArgs::cwd>("cwd"),
                     opt<&SuggestBranchArgs::project_root>("projectRoot"),
                     opt<&SuggestBranchArgs::custom_prompt_rename_branch>("customPromptRenameBranch")})
KLAVORA_RECORD_SPEC(ApplyBranchSuggestionArgs, "ApplyBranchSuggestionArgs",
                    {req<&ApplyBranchSuggestionArgs::workspace_id>("workspaceId"),
                     req<&ApplyBranchSuggestionArgs::segment>("segment")})

namespace klavora::branch_commands {
namespace {

constexpr std::string_view kLogTarget = "klavora::branch_commands";

nlohmann::ordered_json opt_json(const OptText& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::optional<PlaceholderState> placeholder_check(const db::Db& db, std::string_view workspace_id,
                                                  const worktree::AccountLookup& account) {
    try {
        auto w = db.workspaces().find_workspace(workspace_id);
        if (w.user_set_branch_name || !w.placeholder_branch_name) return std::nullopt;
        auto prefix = worktree::branch_prefix_for_workspace_id(db, workspace_id, account);
        std::vector<std::filesystem::path> folders;
        for (const auto& p : db.projects().list_projects()) folders.emplace_back(p.path);
        auto current = worktree::current_branch_for_workspace(db, workspace_id, folders, account);
        if (current != w.placeholder_branch_name) return std::nullopt;
        return PlaceholderState{*w.placeholder_branch_name, prefix};
    } catch (const AppError&) {
        return std::nullopt;
    }
}

std::optional<EnvMap> suggestion_environment(const SuggestBranchArgs& args, const EnvResolver& resolver) {
    if (args.provider != std::string("acp") || !args.cwd) return std::nullopt;
    if (!resolver) return std::nullopt;
    try {
        return resolver(args.project_root.value_or(*args.cwd), *args.cwd);
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("suggest_branch environment: {}", e.what()));
        return std::nullopt;
    }
}

std::string suggest_branch_line(const SuggestBranchArgs& args, std::string_view placeholder_branch, const OptText& prefix,
                                const std::optional<EnvMap>& env) {
    nlohmann::ordered_json vars = nullptr;
    if (env) {
        vars = nlohmann::ordered_json::object();
        for (const auto& [k, v] : *env) vars[k] = v;  // std::map: ascending byte order
    }
    nlohmann::ordered_json line = {{"type", "suggest_branch"},
                                   {"id", args.chat_id},
                                   {"workspaceId", args.workspace_id},
                                   {"prompt", args.user_message},
                                   {"provider", opt_json(args.provider)},
                                   {"model", args.model},
                                   {"cwd", opt_json(args.cwd)},
                                   {"placeholderBranch", placeholder_branch},
                                   {"branchPrefix", opt_json(prefix)},
                                   {"customPromptRenameBranch", opt_json(args.custom_prompt_rename_branch)},
                                   {"environmentVariables", vars}};
    return line.dump();
}

}  // namespace klavora::branch_commands
