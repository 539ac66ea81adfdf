#include "src/storage/db/content.h"
#include "src/storage/db/db.h"
#include "src/storage/db/internal.h"
#include "src/storage/db/projects.h"
#include "src/storage/sqlite/statements.h"

#include <nlohmann/json.hpp>
#include <set>

namespace klavora::db {

using sqlite::run;
using sqlite::sql;

namespace {

constexpr const char* kProjectColumns =
    "id, name, slug, path, setup_script, run_script, source, remote_url, default_branch, github_owner, github_name, "
    "icon, mode_scope, created_at, updated_at";

Project read_project(const sqlite::Stmt& s) {
    return Project{s.text(0),     s.text(1),     s.text(2),     s.text(3),      s.opt_text(4),
                   s.opt_text(5), s.text(6),     s.opt_text(7), s.opt_text(8),  s.opt_text(9),
                   s.opt_text(10), s.opt_text(11), s.text(12),  s.text(13),     s.text(14)};
}

CityVisit read_visit(const sqlite::Stmt& s) {
    return CityVisit{s.text(0),     s.text(1), s.text(2),     s.text(3), s.i64(4),
                     s.opt_text(5), s.text(6), s.opt_text(7), s.text(8), s.opt_text(9)};
}

bool valid_scope(std::string_view scope) { return scope == "code" || scope == "klavora" || scope == "both"; }

std::pair<std::string, std::vector<std::string>> read_link_row(const sqlite::Stmt& s) {
    return {s.text(0), parse_json_string_array(s.opt_text(1))};
}

}  // namespace

ProjectStore Db::projects() const { return ProjectStore(*this); }

Project ProjectStore::find_project(std::string_view id) const {
    auto c = read();
    auto p = sqlite::first(*c, "find_project", fmt::format("SELECT {} FROM projects WHERE id = ?1", kProjectColumns),
                           read_project, id);
    if (!p) throw AppError::other(fmt::format("No project has the id {:?}", std::string(id)));
    return *p;
}

std::vector<Project> ProjectStore::list_projects() const {
    auto c = read();
    return sqlite::collect(*c, fmt::format("SELECT {} FROM projects ORDER BY position ASC, created_at ASC", kProjectColumns),
                           {"prepare list_projects", "query list_projects", "row list_projects"}, read_project);
}

void ProjectStore::insert_project_with_tx(sqlite::Conn& tx, const NewProject& p, bool automatic_title) {
    run(tx, "create_project",
        "INSERT INTO projects (id, name, slug, path, source, remote_url, default_branch, github_owner, github_name, "
        "icon, position) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, "
        "(SELECT COALESCE(MIN(position), 0) - 1 FROM projects))",
        p.id, p.name, p.slug, p.path, p.source, p.remote_url, p.default_branch, p.github_owner, p.github_name, p.icon);
    if (automatic_title) automatic_project_titles::mark(tx, p.id);
}

void ProjectStore::create_project_with_automatic_title(const NewProject& project, bool automatic_title) const {
    auto c = write();
    sqlite::Tx tx(*c, "create_project begin");
    insert_project_with_tx(*c, project, automatic_title);
    tx.commit("create_project commit");
}

void ProjectStore::rename_project(std::string_view id, std::string_view name) const {
    auto c = write();
    if (run(*c, "rename_project", "UPDATE projects SET name = ?2 WHERE id = ?1", id, name) == 0)
        throw AppError::other("Project no longer exists");
}

void ProjectStore::reorder_projects(const std::vector<std::string>& ids) const {
    auto c = write();
    sqlite::Tx tx(*c, "reorder_projects begin");
    for (std::size_t i = 0; i < ids.size(); ++i)
        run(*c, "reorder_projects update", "UPDATE projects SET position = ?2 WHERE id = ?1 AND position != ?2", ids[i],
            static_cast<std::int64_t>(i));
    auto stored = sqlite::first(*c, "read scheduled project id",
                                "SELECT value FROM settings WHERE key = 'scheduled_scratch_project_id'",
                                [](const sqlite::Stmt& s) { return s.opt_text(0); });
    if (stored && *stored) {
        auto value = nlohmann::json::parse(**stored, nullptr, false);
        if (value.is_string()) {
            std::string scheduled = value.get<std::string>();
            if (std::find(ids.begin(), ids.end(), scheduled) != ids.end())
                run(*c, "record scheduled project placement",
                    "INSERT INTO settings (key, value) VALUES ('scheduled_project_placed_last', ?1) "
                    "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                    value.dump());
        }
    }
    tx.commit("reorder_projects commit");
}

void ProjectStore::set_project_icon(std::string_view id, const OptText& icon) const {
    auto c = write();
    run(*c, "set_project_icon", "UPDATE projects SET icon = ?2 WHERE id = ?1 AND icon IS NOT ?2", id, icon);
}

void ProjectStore::set_project_icon_if_absent(std::string_view id, std::string_view icon) const {
    auto c = write();
    run(*c, "set_project_icon_if_absent", "UPDATE projects SET icon = ?2 WHERE id = ?1 AND icon IS NULL", id, icon);
}

void ProjectStore::set_project_mode_scope(std::string_view id, std::string_view scope) const {
    if (!valid_scope(scope)) throw labelled("unknown mode scope", scope);
    auto c = write();
    sqlite::Tx tx(*c, "set_project_mode_scope begin");
    run(*c, "set_project_mode_scope", "UPDATE projects SET mode_scope = ?2 WHERE id = ?1 AND mode_scope != ?2", id,
        scope);
    run(*c, "set_project_mode_scope reset workspaces",
        "UPDATE workspaces SET mode_scope = NULL WHERE project_id = ?1 AND mode_scope IS NOT NULL", id);
    tx.commit("set_project_mode_scope commit");
}

void ProjectStore::set_project_setup_script(std::string_view id, const OptText& script) const {
    auto c = write();
    run(*c, "set_project_setup_script", "UPDATE projects SET setup_script = ?2 WHERE id = ?1", id, script);
}

void ProjectStore::set_project_run_script(std::string_view id, const OptText& script) const {
    auto c = write();
    run(*c, "set_project_run_script", "UPDATE projects SET run_script = ?2 WHERE id = ?1", id, script);
}

void ProjectStore::set_project_default_branch(std::string_view id, std::string_view branch) const {
    auto c = write();
    run(*c, "set_project_default_branch", "UPDATE projects SET default_branch = ?2 WHERE id = ?1", id, branch);
}

void ProjectStore::set_scratch_project_remote(std::string_view id, std::string_view remote_url,
                                              std::string_view default_branch, const OptText& github_owner,
                                              const OptText& github_name) const {
    auto c = write();
    run(*c, "set_scratch_project_remote",
        "UPDATE projects SET remote_url = ?2, default_branch = COALESCE(default_branch, ?3), "
        "github_owner = COALESCE(github_owner, ?4), github_name = COALESCE(github_name, ?5) "
        "WHERE id = ?1 AND source = 'scratch' AND remote_url IS NULL",
        id, remote_url, default_branch, github_owner, github_name);
}

void ProjectStore::delete_project(std::string_view id) const {
    auto c = write();
    sqlite::Tx tx(*c, "delete_project begin");
    if (!sqlite::first(*c, "delete_project lookup", "SELECT 1 FROM projects WHERE id = ?1",
                       [](const sqlite::Stmt&) { return true; }, id))
        throw AppError::other("Project no longer exists");
    delete_project_rows(*c, id);
    tx.commit("delete_project commit");
}

void ProjectStore::delete_project_rows(sqlite::Conn& tx, std::string_view id) {
    constexpr const char* kChats =
        "(SELECT c.id FROM chats c JOIN workspaces w ON w.id = c.workspace_id WHERE w.project_id = ?1)";
    constexpr const char* kWorkspaces = "(SELECT id FROM workspaces WHERE project_id = ?1)";
    run(tx, "clear scheduled project targets",
        fmt::format("UPDATE scheduled_task_runs SET workspace_id = NULL, chat_id = NULL, turn_id = NULL "
                    "WHERE workspace_id IN {}", kWorkspaces), id);
    run(tx, "delete project messages", fmt::format("DELETE FROM chat_messages WHERE chat_id IN {}", kChats), id);
    run(tx, "delete project queue", fmt::format("DELETE FROM chat_queue WHERE chat_id IN {}", kChats), id);
    run(tx, "delete project computer use requests",
        fmt::format("DELETE FROM chat_computer_use_requests WHERE chat_id IN {}", kChats), id);
    run(tx, "delete project chats", fmt::format("DELETE FROM chats WHERE workspace_id IN {}", kWorkspaces), id);
    run(tx, "delete project setup runs",
        fmt::format("DELETE FROM workspace_setup_runs WHERE workspace_id IN {}", kWorkspaces), id);
    run(tx, "delete project review comments",
        fmt::format("DELETE FROM review_comments WHERE workspace_id IN {}", kWorkspaces), id);
    run(tx, "delete project github feedback",
        fmt::format("DELETE FROM github_pr_feedback WHERE workspace_id IN {}", kWorkspaces), id);

    std::set<std::string> removed;
    {
        sqlite::Stmt s = sql("prune project links ids", [&] { return tx.prepare("SELECT id FROM workspaces WHERE project_id = ?1"); });
        sql("prune project links id query", [&] { s.bind(1, id); });
        for (auto& workspace : sqlite::collect_skipping(s, sqlite::col_text)) removed.insert(std::move(workspace));
    }
    if (!removed.empty()) {
        sqlite::Stmt s = sql("prune project links select", [&] {
            return tx.prepare("SELECT id, linked_workspace_ids FROM workspaces WHERE project_id != ?1 "
                              "AND linked_workspace_ids IS NOT NULL AND linked_workspace_ids NOT IN ('', '[]')");
        });
        sql("prune project links query", [&] { s.bind(1, id); });
        for (auto& [workspace, links] : sqlite::collect_skipping(s, read_link_row)) {
            auto kept = links;
            std::erase_if(kept, [&](const std::string& l) { return removed.count(l) > 0; });
            if (kept.size() == links.size()) continue;
            run(tx, "prune project links write", "UPDATE workspaces SET linked_workspace_ids = ?2 WHERE id = ?1",
                workspace, nlohmann::json(kept).dump());
        }
    }
    detach_project_city_visits(tx, id);
    run(tx, "delete project workspaces", "DELETE FROM workspaces WHERE project_id = ?1", id);
    run(tx, "delete_project", "DELETE FROM projects WHERE id = ?1", id);
}

bool ProjectStore::bind_automatic_project_title(std::string_view project_id, std::string_view workspace_id,
                                                std::string_view chat_id) const {
    auto c = write();
    return automatic_project_titles::bind(*c, project_id, workspace_id, chat_id);
}

std::optional<TitleTarget> ProjectStore::automatic_project_title_target(std::string_view chat_id) const {
    auto c = read();
    return automatic_project_titles::applied_target(*c, chat_id);
}

std::vector<CityVisit> ProjectStore::list_city_visits() const {
    auto c = read();
    return sqlite::collect(*c,
                           "SELECT id, city_id, directory_name, tier, catalog_version, workspace_id, workspace_name, "
                           "project_id, visited_at, deleted_at FROM city_visits ORDER BY visited_at ASC, id ASC",
                           {"prepare list_city_visits", "query list_city_visits", "row list_city_visits"}, read_visit);
}

std::vector<std::string> ProjectStore::list_city_visit_directory_names() const {
    auto c = read();
    return sqlite::collect(*c, "SELECT directory_name FROM city_visits",
                           {"prepare city visit names", "query city visit names", "row city visit names"},
                           sqlite::col_text);
}

void ProjectStore::detach_project_city_visits(sqlite::Conn& tx, std::string_view project_id) {
    run(tx, "detach deleted project city visits",
        "UPDATE city_visits SET "
        "workspace_name = COALESCE((SELECT w.name FROM workspaces w WHERE w.id = city_visits.workspace_id), workspace_name), "
        "workspace_id = NULL, project_id = NULL, deleted_at = COALESCE(deleted_at, datetime('now')) "
        "WHERE project_id = ?1 OR workspace_id IN (SELECT id FROM workspaces WHERE project_id = ?1)",
        project_id);
}

void ProjectStore::detach_workspace_city_visit(sqlite::Conn& tx, std::string_view workspace_id) {
    run(tx, "detach deleted city visit",
        "UPDATE city_visits SET "
        "workspace_name = COALESCE((SELECT w.name FROM workspaces w WHERE w.id = city_visits.workspace_id), workspace_name), "
        "workspace_id = NULL, deleted_at = COALESCE(deleted_at, datetime('now')) WHERE workspace_id = ?1",
        workspace_id);
}

}  // namespace klavora::db
