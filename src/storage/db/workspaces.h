#pragma once
// Workspaces of chat.db: naming, branches, state, links and editor-project links.

#include "src/storage/db/db.h"

namespace klavora::db {

struct CreateWorkspace {
    std::string id, name, project_id, mode;
    OptText directory_name, branch;
    int tier = 255;  // 0..4, or 255 for "look it up"
    bool user_set_name = false;
    OptText intended_target_branch, mode_scope;
};

class WorkspaceStore : StoreBase {
public:
    using StoreBase::StoreBase;

    Workspace find_workspace(std::string_view id) const;
    std::vector<Workspace> list_workspaces(const OptText& project_id) const;
    OptText chat_workspace_id(std::string_view chat_id) const;
    void create_workspace(const CreateWorkspace& args) const;
    void delete_workspace(std::string_view id) const;
    void archive_workspace(std::string_view id, const OptText& commit, const OptText& branch,
                           const OptText& worktree_path, const OptText& context_path) const;
    void unarchive_workspace(std::string_view id) const;
    void rename_workspace(std::string_view id, std::string_view name, bool user_set) const;
    bool rename_workspace_if_auto(std::string_view id, std::string_view name) const;
    bool lock_workspace_name(std::string_view id) const;
    void set_workspace_naming(std::string_view id, std::string_view directory_name, const OptText& branch,
                              const OptText& placeholder, bool user_set_name, bool only_if_unnamed) const;
    void mark_user_set_branch_name(std::string_view id) const;
    void set_workspace_branch(std::string_view id, std::string_view branch) const;
    void set_workspace_branch_after_continue(std::string_view id, std::string_view branch) const;
    void set_workspace_target_branch(std::string_view id, const OptText& branch) const;
    void set_workspace_pr_metadata(std::string_view id, const OptText& title, const OptText& description) const;
    void set_workspace_state(std::string_view id, std::string_view state) const;
    void set_workspace_manual_status(std::string_view id, const OptText& status) const;
    bool update_workspace_derived_status(std::string_view id, std::string_view status) const;
    void set_workspace_active_chat(std::string_view id, const OptText& chat_id) const;
    void set_workspace_mode_scope(std::string_view id, const OptText& scope) const;
    static void propagate_workspace_mode(sqlite::Conn& conn, std::string_view id, std::string_view mode);
    void reorder_workspaces(std::string_view project_id, const std::vector<std::string>& ids) const;
    void reorder_pinned_workspaces(const std::vector<std::string>& ids) const;

    // Workspace links and editor-project links.
    void add_workspace_link(std::string_view id, std::string_view other) const;
    void remove_workspace_link(std::string_view id, std::string_view other) const;
    void add_directory_link(std::string_view id, std::string_view path) const;
    void remove_directory_link(std::string_view id, std::string_view path) const;
    static void prune_workspace_link_refs(sqlite::Conn& tx, std::string_view removed_id);
    std::optional<ChatEditorLink> chat_editor_link(std::string_view chat_id) const;
    // The chat's own workspace wins; `workspace_id` is used only when the chat does not exist.
    ChatEditorProjectLinkUpdate set_chat_editor_project_path(std::string_view chat_id, const OptText& workspace_id,
                                                             const OptText& path) const;
};

Workspace find_workspace_with_conn(sqlite::Conn& conn, std::string_view id);
std::vector<Workspace> list_workspaces_with_conn(sqlite::Conn& conn, const OptText& project_id);

}  // namespace klavora::db
