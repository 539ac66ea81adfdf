#include "src/ui_commands/chat_commands/workspace_commands.h"

#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/ui_commands/chat_commands/project_rules.h"
#include "src/agents/chat_title_generation/chat_title_generation.h"
#include "src/storage/db/db.h"
#include "src/base/error/error.h"
#include "src/workspaces/git_names/branch_name.h"
#include "src/workspaces/worktree/naming.h"
#include "src/workspaces/worktree/removal.h"
#include "src/base/uuid/uuid.h"
#include "src/base/text/text.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <set>

namespace klavora::chat_commands {
nlohmann::ordered_json workspace_create(const db::Db& db, const CreateWorkspaceArgs& args,
                                        const worktree::AccountLookup& account) {
    if (args.mode != "code" && args.mode != "klavora") throw AppError::other(fmt::format("unknown app mode: {}", args.mode));
    std::optional<std::string> base;
    if (args.base_branch && !text::trim_ascii(*args.base_branch).empty())
        base = git_names::checked_branch_name(text::trim_ascii(*args.base_branch), "baseBranch");
    auto project = db.projects().find_project(args.project_id);
    db::CreateWorkspace row;
    row.id = uuid::v4();
    row.project_id = project.id;
    row.mode = args.mode;
    std::lock_guard lock(worktree::naming_lock());
    auto name = std::string(text::trim_ascii(args.name));
    if (project.source == "folder") {
        row.name = name.empty() ? "Workspace" : name;
    } else {
        std::set<std::string> in_use, taken;
        for (const auto& w : db.workspaces().list_workspaces(std::nullopt)) {
            if (!w.directory_name) continue;
            if (w.state != "archived") in_use.insert(*w.directory_name);
            taken.insert(*w.directory_name);
        }
        for (auto& n : db.projects().list_city_visit_directory_names()) taken.insert(std::move(n));
        auto naming = worktree::pick_workspace_naming(project.path, project.id, project.slug, in_use, taken, account);
        row.directory_name = naming.directory_name;
        row.branch = naming.branch;
        row.tier = static_cast<int>(naming.tier);
        row.name = name.empty() ? cities::display_name(naming.directory_name) : name;
        row.intended_target_branch = base ? base : project.default_branch;
    }
    row.user_set_name = !name.empty();
    if (project.mode_scope != "both" && project.mode_scope != args.mode) row.mode_scope = "both";
    db.workspaces().create_workspace(row);
    std::optional<worktree::CityRarity> rarity;
    if (row.directory_name) rarity = worktree::city_rarity_for(db, *row.directory_name);
    return {{"workspace", db.workspaces().find_workspace(row.id)},
            {"rarity", rarity ? nlohmann::ordered_json(*rarity) : nullptr}};
}

bool workspace_rename(const db::Db& db, std::string_view id, std::string_view raw, bool user_set) {
    auto name = text::trim_ascii(raw);
    if (name.empty()) throw AppError::other("workspace name is empty");
    if (user_set) {
        db.workspaces().rename_workspace(id, name, true);
        return true;
    }
    return db.workspaces().rename_workspace_if_auto(id, name);
}

void workspace_delete(const db::Db& db, std::string_view id, const worktree::AccountLookup& account) {
    std::vector<stdfs::path> paths;
    for (const auto& p : db.projects().list_projects()) paths.emplace_back(p.path);
    std::optional<db::Workspace> w;
    try {
        w = db.workspaces().find_workspace(id);
    } catch (const AppError&) {
        throw AppError::other("Workspace no longer exists");  // before any folder is touched
    }
    worktree::remove_for_workspace(db, id, paths, account);
    worktree::purge_parked_files(id);
    if (w && w->state == "archived") {
        try {
            worktree::purge_archived_for_workspace(db, id, db.projects().find_project(w->project_id).path,
                                                   w->archive_branch);
        } catch (const AppError&) {
            // The workspace is deleted; archived refs left behind are only disk space.
        }
    }
    db.workspaces().delete_workspace(id);
}

void workspace_set_manual_status(const db::Db& db, const WorkspaceManualStatusArgs& args) {
    auto status = args.status ? text::trim_ascii(*args.status) : std::string_view();
    if (status.empty()) return db.workspaces().set_workspace_manual_status(args.workspace_id, std::nullopt);
    validate_workspace_progress_status(status);
    db.workspaces().set_workspace_manual_status(args.workspace_id, std::string(status));
}

bool workspace_update_derived_status(const db::Db& db, const WorkspaceDerivedStatusArgs& args) {
    auto status = text::trim_ascii(args.status);
    validate_workspace_progress_status(status);
    return db.workspaces().update_workspace_derived_status(args.workspace_id, status);
}

void workspace_set_pr_metadata(const db::Db& db, const WorkspacePrMetadataArgs& args) {
    auto title = args.pr_title ? text::trim_ascii(*args.pr_title) : std::string_view();
    std::optional<std::string> description;
    if (args.pr_description && !text::trim_ascii(*args.pr_description).empty()) description = args.pr_description;
    db.workspaces().set_workspace_pr_metadata(
        args.workspace_id, title.empty() ? std::nullopt : std::optional<std::string>(title), description);
}

}  // namespace klavora::chat_commands
