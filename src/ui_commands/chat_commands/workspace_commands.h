#pragma once
// The steps of the workspace commands, as plain blocking functions over the database handle.

#include "src/ui_commands/chat_commands/chat_commands_args.h"
#include "src/storage/db/records.h"
#include "src/workspaces/worktree/branches.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace klavora::db {
class Db;
}

namespace klavora::chat_commands {

// `account` is the signed-in GitHub account a "github_username" branch prefix is made from.
nlohmann::ordered_json workspace_create(const db::Db& db, const CreateWorkspaceArgs& args,
                                        const worktree::AccountLookup& account);
bool workspace_rename(const db::Db& db, std::string_view id, std::string_view name, bool user_set);
void workspace_delete(const db::Db& db, std::string_view id, const worktree::AccountLookup& account);
void workspace_set_manual_status(const db::Db& db, const WorkspaceManualStatusArgs& args);
bool workspace_update_derived_status(const db::Db& db, const WorkspaceDerivedStatusArgs& args);
void workspace_set_pr_metadata(const db::Db& db, const WorkspacePrMetadataArgs& args);

}  // namespace klavora::chat_commands
