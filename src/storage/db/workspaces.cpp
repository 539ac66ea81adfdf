#include "src/storage/db/content.h"
#include "src/storage/db/db.h"
#include "src/storage/db/internal.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"
#include "src/storage/sqlite/statements.h"
#include "src/base/text/utf8.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

namespace klavora::db {

using sqlite::run;
using sqlite::sql;

namespace {

bool valid_mode(std::string_view mode) { return mode == "code" || mode == "klavora"; }
bool valid_scope(std::string_view scope) { return scope == "code" || scope == "klavora" || scope == "both"; }

// Maps the 30 single-lookup columns, or the 32 listing columns when `listing` (chat count and
// last activity after `updated_at`).
Workspace read_workspace(const sqlite::Stmt& s, bool listing) {
    Workspace w;
    int i = 0;
    w.id = s.text(i++);
    w.name = s.text(i++);
    w.project_id = s.text(i++);
    w.mode = s.text(i++);
    w.mode_scope = s.opt_text(i++);
    w.created_at = s.text(i++);
    w.updated_at = s.text(i++);
    if (listing) {
        w.chat_count = s.i64(i++);
        w.last_activity = s.text(i++);
    } else {
        w.last_activity = w.updated_at;
    }
    w.state = s.text(i++);
    w.manual_status = s.opt_text(i++);
    w.derived_status = s.text(i++);
    w.archived_at = s.opt_text(i++);
    w.archive_commit = s.opt_text(i++);
    w.archive_branch = s.opt_text(i++);
    w.archive_worktree_path = s.opt_text(i++);
    w.archive_context_path = s.opt_text(i++);
    w.directory_name = s.opt_text(i++);
    if (w.directory_name) w.city_name = cities::display_name(*w.directory_name);
    w.branch = s.opt_text(i++);
    w.placeholder_branch_name = s.opt_text(i++);
    w.user_set_branch_name = s.i64(i++) != 0;
    w.user_set_workspace_name = s.i64(i++) != 0;
    w.linked_workspace_ids = parse_json_string_array(s.opt_text(i++));
    w.linked_directory_paths = parse_json_string_array(s.opt_text(i++));
    w.intended_target_branch = s.opt_text(i++);
    w.initialization_parent_branch = s.opt_text(i++);
    w.pr_title = s.opt_text(i++);
    w.pr_description = s.opt_text(i++);
    w.editor_project_path = s.opt_text(i++);
    w.active_chat_id = s.opt_text(i++);
    w.position = s.i64(i++);
    w.pinned_position = s.i64(i++);
    return w;
}

std::vector<std::string> read_link_column(sqlite::Conn& conn, std::string_view id, std::string_view column) {
    auto value = sqlite::first(conn, fmt::format("read {}", column),
                               fmt::format("SELECT {} FROM workspaces WHERE id = ?1", column),
                               [](const sqlite::Stmt& s) { return s.opt_text(0); }, id);
    if (!value) throw AppError::other(fmt::format("No workspace has the id {:?}", std::string(id)));
    return parse_json_string_array(*value);
}

void write_link_column(sqlite::Conn& conn, std::string_view id, std::string_view column, const std::vector<std::string>& list) {
    run(conn, fmt::format("write {}", column), fmt::format("UPDATE workspaces SET {} = ?2 WHERE id = ?1", column), id,
        nlohmann::json(list).dump());
}

}  // namespace

WorkspaceStore Db::workspaces() const { return WorkspaceStore(*this); }

Workspace find_workspace_with_conn(sqlite::Conn& conn, std::string_view id) {
    auto w = sqlite::first(conn, "find_workspace",
                           "SELECT id, name, project_id, mode, mode_scope, created_at, updated_at, state, manual_status, "
                           "derived_status, archived_at, archive_commit, archive_branch, archive_worktree_path, "
                           "archive_context_path, directory_name, branch, placeholder_branch_name, user_set_branch_name, "
                           "user_set_workspace_name, linked_workspace_ids, linked_directory_paths, intended_target_branch, "
                           "initialization_parent_branch, pr_title, pr_description, editor_project_path, active_chat_id, "
                           "position, pinned_position FROM workspaces WHERE id = ?1",
                           [](const sqlite::Stmt& s) { return read_workspace(s, false); }, id);
    if (!w) throw AppError::other(fmt::format("No workspace has the id {:?}", std::string(id)));
    return *w;
}

std::vector<Workspace> list_workspaces_with_conn(sqlite::Conn& conn, const OptText& project_id) {
    return sqlite::collect(
        conn,
        "SELECT w.id, w.name, w.project_id, w.mode, w.mode_scope, w.created_at, w.updated_at, "
        "COALESCE(cc.count, 0) AS chat_count, MAX(w.updated_at, COALESCE(cc.last_chat, w.updated_at)) AS last_activity, "
        "w.state, w.manual_status, w.derived_status, w.archived_at, w.archive_commit, w.archive_branch, "
        "w.archive_worktree_path, w.archive_context_path, w.directory_name, w.branch, w.placeholder_branch_name, "
        "w.user_set_branch_name, w.user_set_workspace_name, w.linked_workspace_ids, w.linked_directory_paths, "
        "w.intended_target_branch, w.initialization_parent_branch, w.pr_title, w.pr_description, "
        "w.editor_project_path, w.active_chat_id, w.position, w.pinned_position "
        "FROM workspaces w LEFT JOIN (SELECT workspace_id, COUNT(*) AS count, MAX(updated_at) AS last_chat "
        "FROM chats GROUP BY workspace_id) cc ON cc.workspace_id = w.id "
        "WHERE (?1 IS NULL OR w.project_id = ?1) ORDER BY w.updated_at DESC",
        {"prepare list_workspaces", "query list_workspaces", "row list_workspaces"},
        [](const sqlite::Stmt& s) { return read_workspace(s, true); }, project_id);
}

Workspace WorkspaceStore::find_workspace(std::string_view id) const {
    auto c = read();
    return find_workspace_with_conn(*c, id);
}

std::vector<Workspace> WorkspaceStore::list_workspaces(const OptText& project_id) const {
    auto c = read();
    return list_workspaces_with_conn(*c, project_id);
}

OptText WorkspaceStore::chat_workspace_id(std::string_view chat_id) const {
    auto c = read();
    return sqlite::first(*c, "chat_workspace_id", "SELECT workspace_id FROM chats WHERE id = ?1", sqlite::col_text,
                         chat_id);
}

void WorkspaceStore::create_workspace(const CreateWorkspace& a) const {
    if (!valid_mode(a.mode)) throw labelled("unknown app mode", a.mode);
    if (a.mode_scope && !valid_scope(*a.mode_scope)) throw labelled("unknown mode scope", *a.mode_scope);
    auto c = write();
    sqlite::Tx tx(*c, "create_workspace begin");
    run(*c, "create_workspace",
        "INSERT INTO workspaces (id, name, project_id, mode, state, directory_name, branch, placeholder_branch_name, "
        "user_set_workspace_name, intended_target_branch, initialization_parent_branch, mode_scope, position) "
        "VALUES (?1, ?2, ?3, ?4, 'initializing', ?5, ?6, ?6, ?7, ?8, ?8, ?9, "
        "(SELECT COALESCE(MIN(position) - 1, -1) FROM workspaces WHERE project_id = ?3))",
        a.id, a.name, a.project_id, a.mode, a.directory_name, a.branch, a.user_set_name, a.intended_target_branch,
        a.mode_scope);
    if (a.directory_name) {
        std::string slug = cities::canonical_slug(*a.directory_name);
        int tier = a.tier == 255 ? cities::tier_for(slug) : a.tier;
        run(*c, "create city visit",
            "INSERT INTO city_visits (id, city_id, directory_name, tier, catalog_version, workspace_id, workspace_name, "
            "project_id) VALUES (?1, ?2, ?3, ?4, ?5, ?1, ?6, ?7)",
            a.id, slug, *a.directory_name, cities::tier_text(tier), kCityCatalogVersion, a.name, a.project_id);
    }
    tx.commit("create_workspace commit");
}

void WorkspaceStore::delete_workspace(std::string_view id) const {
    auto c = write();
    sqlite::Tx tx(*c, "delete_workspace begin");
    if (!sqlite::first(*c, "delete_workspace lookup", "SELECT 1 FROM workspaces WHERE id = ?1",
                       [](const sqlite::Stmt&) { return true; }, id))
        throw AppError::other("Workspace no longer exists");
    constexpr const char* kChats = "(SELECT id FROM chats WHERE workspace_id = ?1)";
    run(*c, "clear scheduled workspace targets",
        "UPDATE scheduled_task_runs SET workspace_id = NULL, chat_id = NULL, turn_id = NULL WHERE workspace_id = ?1", id);
    run(*c, "delete workspace messages", fmt::format("DELETE FROM chat_messages WHERE chat_id IN {}", kChats), id);
    run(*c, "delete workspace queue", fmt::format("DELETE FROM chat_queue WHERE chat_id IN {}", kChats), id);
    run(*c, "delete workspace computer use requests",
        fmt::format("DELETE FROM chat_computer_use_requests WHERE chat_id IN {}", kChats), id);
    run(*c, "delete workspace chats", "DELETE FROM chats WHERE workspace_id = ?1", id);
    run(*c, "delete workspace setup run", "DELETE FROM workspace_setup_runs WHERE workspace_id = ?1", id);
    run(*c, "delete workspace review comments", "DELETE FROM review_comments WHERE workspace_id = ?1", id);
    run(*c, "delete workspace github feedback", "DELETE FROM github_pr_feedback WHERE workspace_id = ?1", id);
    prune_workspace_link_refs(*c, id);
    ProjectStore::detach_workspace_city_visit(*c, id);
    run(*c, "delete_workspace", "DELETE FROM workspaces WHERE id = ?1", id);
    tx.commit("delete_workspace commit");
}

void WorkspaceStore::archive_workspace(std::string_view id, const OptText& commit, const OptText& branch,
                                       const OptText& worktree_path, const OptText& context_path) const {
    auto c = write();
    sqlite::Tx tx(*c, "archive_workspace tx");
    run(*c, "archive_workspace",
        "UPDATE workspaces SET state = 'archived', archived_at = datetime('now'), archive_commit = ?2, "
        "archive_branch = ?3, archive_worktree_path = ?4, archive_context_path = ?5 "
        "WHERE id = ?1 AND state != 'archived'",
        id, commit, branch, worktree_path, context_path);
    tx.commit("archive_workspace commit");
}

void WorkspaceStore::unarchive_workspace(std::string_view id) const {
    auto c = write();
    run(*c, "unarchive_workspace",
        "UPDATE workspaces SET state = 'ready', archived_at = NULL, archive_commit = NULL, archive_branch = NULL, "
        "archive_worktree_path = NULL, archive_context_path = NULL WHERE id = ?1",
        id);
}

void WorkspaceStore::rename_workspace(std::string_view id, std::string_view name, bool user_set) const {
    auto c = write();
    if (run(*c, "rename_workspace",
            "UPDATE workspaces SET name = ?2, user_set_workspace_name = MAX(user_set_workspace_name, ?3), "
            "updated_at = datetime('now') WHERE id = ?1",
            id, name, user_set) == 0)
        throw AppError::other("Workspace no longer exists");
}

bool WorkspaceStore::rename_workspace_if_auto(std::string_view id, std::string_view name) const {
    auto c = write();
    return run(*c, "rename_workspace_if_auto",
               "UPDATE workspaces SET name = ?2 WHERE id = ?1 AND user_set_workspace_name = 0 AND NOT EXISTS "
               "(SELECT 1 FROM automatic_project_titles t WHERE t.workspace_id = ?1 AND t.applied = 1)",
               id, name) > 0;
}

bool WorkspaceStore::lock_workspace_name(std::string_view id) const {
    auto c = write();
    return run(*c, "lock_workspace_name",
               "UPDATE workspaces SET user_set_workspace_name = 1 WHERE id = ?1 AND user_set_workspace_name = 0", id) > 0;
}

void WorkspaceStore::set_workspace_naming(std::string_view id, std::string_view directory_name, const OptText& branch,
                                          const OptText& placeholder, bool user_set_name, bool only_if_unnamed) const {
    auto c = write();
    sqlite::Tx tx(*c, "set_workspace_naming begin");
    auto changed = run(*c, "set_workspace_naming",
                       "UPDATE workspaces SET directory_name = ?2, branch = ?3, placeholder_branch_name = ?4, "
                       "user_set_workspace_name = MAX(user_set_workspace_name, ?5) "
                       "WHERE id = ?1 AND (?6 = 0 OR directory_name IS NULL)",
                       id, directory_name, branch, placeholder, user_set_name, only_if_unnamed);
    if (changed > 0) {
        struct Row {
            std::string name, project_id, created_at;
        };
        auto row = sqlite::first(*c, "read renamed city workspace",
                                 "SELECT name, project_id, created_at FROM workspaces WHERE id = ?1",
                                 [](const sqlite::Stmt& s) { return Row{s.text(0), s.text(1), s.text(2)}; }, id);
        if (row) {
            std::string slug = cities::canonical_slug(directory_name);
            run(*c, "sync city visit naming",
                "INSERT INTO city_visits (id, city_id, directory_name, tier, catalog_version, workspace_id, "
                "workspace_name, project_id, visited_at) VALUES (?1, ?2, ?3, ?4, ?5, ?1, ?6, ?7, ?8) "
                "ON CONFLICT(id) DO UPDATE SET "
                "tier = CASE WHEN city_visits.city_id = excluded.city_id THEN city_visits.tier ELSE excluded.tier END, "
                "catalog_version = CASE WHEN city_visits.city_id = excluded.city_id THEN city_visits.catalog_version "
                "ELSE excluded.catalog_version END, "
                "city_id = excluded.city_id, directory_name = excluded.directory_name, "
                "workspace_id = excluded.workspace_id, workspace_name = excluded.workspace_name, "
                "project_id = excluded.project_id, deleted_at = NULL",
                id, slug, directory_name, cities::tier_text(cities::tier_for(slug)), kCityCatalogVersion, row->name,
                row->project_id, row->created_at);
        }
    }
    tx.commit("set_workspace_naming commit");
}

void WorkspaceStore::mark_user_set_branch_name(std::string_view id) const {
    auto c = write();
    run(*c, "mark_user_set_branch_name", "UPDATE workspaces SET user_set_branch_name = 1 WHERE id = ?1", id);
}

void WorkspaceStore::set_workspace_branch(std::string_view id, std::string_view branch) const {
    auto c = write();
    run(*c, "set_workspace_branch", "UPDATE workspaces SET branch = ?2 WHERE id = ?1", id, branch);
}

void WorkspaceStore::set_workspace_branch_after_continue(std::string_view id, std::string_view branch) const {
    auto c = write();
    run(*c, "set_workspace_branch_after_continue",
        "UPDATE workspaces SET branch = ?2, placeholder_branch_name = ?2, pr_title = NULL, pr_description = NULL "
        "WHERE id = ?1",
        id, branch);
}

void WorkspaceStore::set_workspace_target_branch(std::string_view id, const OptText& branch) const {
    auto c = write();
    run(*c, "set_workspace_target_branch", "UPDATE workspaces SET intended_target_branch = ?2 WHERE id = ?1", id,
        branch);
}

void WorkspaceStore::set_workspace_pr_metadata(std::string_view id, const OptText& title,
                                               const OptText& description) const {
    auto c = write();
    run(*c, "set_workspace_pr_metadata", "UPDATE workspaces SET pr_title = ?2, pr_description = ?3 WHERE id = ?1", id,
        title, description);
}

void WorkspaceStore::set_workspace_state(std::string_view id, std::string_view state) const {
    auto c = write();
    run(*c, "set_workspace_state", "UPDATE workspaces SET state = ?2 WHERE id = ?1 AND state != 'archived'", id, state);
}

void WorkspaceStore::set_workspace_manual_status(std::string_view id, const OptText& status) const {
    auto c = write();
    run(*c, "set_workspace_manual_status",
        "UPDATE workspaces SET manual_status = ?2 WHERE id = ?1 AND manual_status IS NOT ?2", id, status);
}

bool WorkspaceStore::update_workspace_derived_status(std::string_view id, std::string_view status) const {
    auto c = write();
    return run(*c, "update_workspace_derived_status",
               "UPDATE workspaces SET derived_status = ?2 WHERE id = ?1 AND derived_status != ?2", id, status) > 0;
}

void WorkspaceStore::set_workspace_active_chat(std::string_view id, const OptText& chat_id) const {
    auto c = write();
    run(*c, "set_workspace_active_chat",
        "UPDATE workspaces SET active_chat_id = ?2 WHERE id = ?1 AND active_chat_id IS NOT ?2", id, chat_id);
}

void WorkspaceStore::set_workspace_mode_scope(std::string_view id, const OptText& scope) const {
    if (scope && !valid_scope(*scope)) throw labelled("unknown mode scope", *scope);
    auto c = write();
    sqlite::Tx tx(*c, "set_workspace_mode_scope begin");
    run(*c, "set_workspace_mode_scope update",
        "UPDATE workspaces SET mode_scope = ?2 WHERE id = ?1 AND mode_scope IS NOT ?2", id, scope);
    if (scope && *scope != "both") propagate_workspace_mode(*c, id, *scope);
    tx.commit("set_workspace_mode_scope commit");
}

void WorkspaceStore::propagate_workspace_mode(sqlite::Conn& conn, std::string_view id, std::string_view mode) {
    run(conn, "propagate_workspace_mode workspace", "UPDATE workspaces SET mode = ?2 WHERE id = ?1 AND mode != ?2", id,
        mode);
    run(conn, "propagate_workspace_mode blank chats",
        "UPDATE chats SET mode = ?2 WHERE workspace_id = ?1 AND mode != ?2 AND NOT EXISTS "
        "(SELECT 1 FROM chat_messages m WHERE m.chat_id = chats.id AND m.role = 'user')",
        id, mode);
    run(conn, "propagate_workspace_mode tasks",
        "UPDATE scheduled_tasks SET mode = ?2, updated_at = datetime('now') "
        "WHERE (target_workspace_id = ?1 OR reused_workspace_id = ?1) AND mode != ?2",
        id, mode);
}

void WorkspaceStore::reorder_workspaces(std::string_view project_id, const std::vector<std::string>& ids) const {
    auto c = write();
    sqlite::Tx tx(*c, "reorder_workspaces begin");
    auto count = sqlite::first(*c, "reorder_workspaces count", "SELECT COUNT(*) FROM workspaces WHERE project_id = ?1",
                               [](const sqlite::Stmt& s) { return s.i64(0); }, project_id)
                     .value_or(0);
    if (count != static_cast<std::int64_t>(ids.size()))
        throw AppError::other(
            fmt::format("reorder_workspaces expected {} ids for project {}, got {}", count, project_id, ids.size()));
    std::set<std::string> seen;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!seen.insert(ids[i]).second)
            throw AppError::other(fmt::format("reorder_workspaces contains duplicate id {}", ids[i]));
        auto owner = sqlite::first(*c, "reorder_workspaces lookup", "SELECT project_id FROM workspaces WHERE id = ?1",
                                   sqlite::col_text, ids[i]);
        if (!owner || *owner != project_id)
            throw AppError::other(fmt::format("workspace {} does not belong to project {}", ids[i], project_id));
        run(*c, "reorder_workspaces update", "UPDATE workspaces SET position = ?2 WHERE id = ?1 AND position != ?2",
            ids[i], static_cast<std::int64_t>(i));
    }
    tx.commit("reorder_workspaces commit");
}

void WorkspaceStore::reorder_pinned_workspaces(const std::vector<std::string>& ids) const {
    auto c = write();
    sqlite::Tx tx(*c, "reorder_pinned_workspaces begin");
    std::set<std::string> seen;
    nlohmann::ordered_json membership = nlohmann::ordered_json::object();
    for (std::size_t n = 0; n < ids.size(); ++n) {
        if (!seen.insert(ids[n]).second)
            throw AppError::other(fmt::format("reorder_pinned_workspaces contains duplicate id {}", ids[n]));
        auto changed = run(*c, "reorder_pinned_workspaces update",
                           "UPDATE workspaces SET pinned_position = ?2 WHERE id = ?1 AND pinned_position != ?2", ids[n],
                           static_cast<std::int64_t>(n));
        if (changed == 0) {
            bool exists = sqlite::first(*c, "reorder_pinned_workspaces lookup", "SELECT 1 FROM workspaces WHERE id = ?1",
                                        [](const sqlite::Stmt&) { return true; }, ids[n])
                              .value_or(false);
            if (!exists) throw AppError::other(fmt::format("workspace {} does not exist", ids[n]));
        }
        membership[ids[n]] = true;
    }
    run(*c, "reorder_pinned_workspaces membership",
        "INSERT INTO settings (key, value) VALUES ('pinned_workspaces', ?1) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        membership.dump());
    tx.commit("reorder_pinned_workspaces commit");
}

void WorkspaceStore::add_workspace_link(std::string_view id, std::string_view other) const {
    if (id == other) throw AppError::other("cannot link a workspace to itself");
    auto c = write();
    auto list = read_link_column(*c, id, "linked_workspace_ids");
    if (std::find(list.begin(), list.end(), other) != list.end()) return;
    list.emplace_back(other);
    write_link_column(*c, id, "linked_workspace_ids", list);
}

void WorkspaceStore::remove_workspace_link(std::string_view id, std::string_view other) const {
    auto c = write();
    auto list = read_link_column(*c, id, "linked_workspace_ids");
    std::erase(list, std::string(other));
    write_link_column(*c, id, "linked_workspace_ids", list);
}

void WorkspaceStore::add_directory_link(std::string_view id, std::string_view path) const {
    std::string_view trimmed = utf8::trim(path);
    if (trimmed.empty()) throw AppError::other("directory path is empty");
    auto c = write();
    auto list = read_link_column(*c, id, "linked_directory_paths");
    if (std::find(list.begin(), list.end(), trimmed) != list.end()) return;
    list.emplace_back(trimmed);
    write_link_column(*c, id, "linked_directory_paths", list);
}

void WorkspaceStore::remove_directory_link(std::string_view id, std::string_view path) const {
    auto c = write();
    auto list = read_link_column(*c, id, "linked_directory_paths");
    std::erase(list, std::string(path));
    write_link_column(*c, id, "linked_directory_paths", list);
}

void WorkspaceStore::prune_workspace_link_refs(sqlite::Conn& tx, std::string_view removed_id) {
    std::string pattern = fmt::format("%\"{}\"%", removed_id);
    sqlite::Stmt s = sql("prune workspace links select", [&] {
        return tx.prepare("SELECT id, linked_workspace_ids FROM workspaces WHERE linked_workspace_ids LIKE ?1");
    });
    sql("prune workspace links query", [&] { s.bind(1, pattern); });
    auto rows = sqlite::collect_skipping(
        s, [](const sqlite::Stmt& row) { return std::make_pair(row.text(0), parse_json_string_array(row.opt_text(1))); });
    for (auto& [id, links] : rows) {
        std::erase(links, std::string(removed_id));
        write_link_column(tx, id, "linked_workspace_ids", links);
    }
}

std::optional<ChatEditorLink> WorkspaceStore::chat_editor_link(std::string_view chat_id) const {
    auto c = read();
    return sqlite::first(
        *c, "chat_editor_link",
        "SELECT c.workspace_id, c.editor_project_path, w.id IS NOT NULL, w.editor_project_path "
        "FROM chats c LEFT JOIN workspaces w ON w.id = c.workspace_id WHERE c.id = ?1",
        [](const sqlite::Stmt& s) { return ChatEditorLink{s.text(0), s.opt_text(1), s.i64(2) != 0, s.opt_text(3)}; }, chat_id);
}

ChatEditorProjectLinkUpdate WorkspaceStore::set_chat_editor_project_path(std::string_view chat_id,
                                                                         const OptText& workspace_id,
                                                                         const OptText& path) const {
    if (path && utf8::trim(*path).empty())
        throw AppError::other("set_chat_editor_project_path: empty project path");
    constexpr std::string_view kLabel = "set_chat_editor_project_path";
    auto c = write();
    sqlite::Tx tx(*c, kLabel, sqlite::Tx::Mode::Immediate);
    ChatEditorProjectLinkUpdate out;
    OptText chat_own;
    auto row = sqlite::first(*c, kLabel, "SELECT workspace_id, editor_project_path FROM chats WHERE id = ?1",
                             [](const sqlite::Stmt& s) { return std::make_pair(s.text(0), s.opt_text(1)); }, chat_id);
    bool found = row.has_value();
    if (found) {
        out.workspace_id = row->first;
        chat_own = row->second;
    } else if (workspace_id) {
        out.workspace_id = *workspace_id;
    } else {
        // A vanished chat without a workspace to fall back on leaves nothing to link.
        throw AppError::other(fmt::format("{}: chat {} no longer exists", kLabel, chat_id));
    }
    auto workspace = sqlite::first(*c, kLabel, "SELECT editor_project_path FROM workspaces WHERE id = ?1",
                                   [](const sqlite::Stmt& s) { return s.opt_text(0); }, out.workspace_id);
    if (!workspace) throw AppError::other(fmt::format("{}: workspace {} no longer exists", kLabel, out.workspace_id));
    const OptText& old_default = *workspace;
    bool change = false;
    OptText new_default, pin_value;
    if (path) {
        if (!old_default) {
            change = true;
            new_default = path;
            pin_value = std::string();
        } else if (*path != *old_default) {
            change = true;
            new_default = path;
            pin_value = old_default;
        }
    } else if (old_default) {
        OptText old_effective = found && chat_own ? (chat_own->empty() ? OptText() : chat_own) : old_default;
        if (old_effective && *old_effective == *old_default) {
            change = true;
            pin_value = old_default;
        }
    }
    if (change) {
        out.pinned_chat_ids = sqlite::collect(
            *c,
            "SELECT id FROM chats WHERE workspace_id = ?1 AND id != ?2 "
            "AND editor_project_path IS NULL AND message_count > 0 ORDER BY created_at, id",
            {kLabel, kLabel, kLabel}, sqlite::col_text, out.workspace_id, chat_id);
        for (const auto& id : out.pinned_chat_ids)
            run(*c, kLabel, "UPDATE chats SET editor_project_path = ?2 WHERE id = ?1", id, pin_value);
        if (!out.pinned_chat_ids.empty()) out.pinned_path = pin_value;
        run(*c, kLabel, "UPDATE workspaces SET editor_project_path = ?2 WHERE id = ?1", out.workspace_id, new_default);
        out.workspace_editor_project_path = new_default;
    } else {
        out.workspace_editor_project_path = old_default;
    }
    if (found) {
        std::string own = path ? *path : std::string();
        run(*c, kLabel, "UPDATE chats SET editor_project_path = ?2 WHERE id = ?1", chat_id, own);
        out.chat_linked = true;
        out.chat_editor_project_path = own;
    }
    for (auto& [id, value] : sqlite::collect(*c, "SELECT id, editor_project_path FROM chats WHERE workspace_id = ?1",
                                             {kLabel, kLabel, kLabel},
                                             [](const sqlite::Stmt& s) { return std::make_pair(s.text(0), s.opt_text(1)); },
                                             out.workspace_id))
        out.chat_links[id] = value;
    tx.commit(kLabel);
    return out;
}

}  // namespace klavora::db
