#include "src/agents/agent_reads/shared.h"
#include "src/agents/agent_reads/agent_reads.h"
#include "src/storage/db/scheduled.h"
#include "src/storage/db/workspaces.h"

#include "src/storage/db/content.h"
#include "src/base/error/error.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>

namespace klavora::agent_reads {
namespace {

constexpr std::size_t kProjectLimit = 100;
constexpr std::uint64_t kWorkspaceLimitDefault = 50;
constexpr std::uint64_t kWorkspaceLimitMax = 100;
constexpr int kStatusChatLimit = 50;
constexpr std::string_view kForeignWorkspaceNote = "diff is only reported for this chat's own workspace";

std::optional<std::string> scratch_project_id(sqlite::Conn& conn) {
    try {
        sqlite::Stmt st = conn.prepare("SELECT value FROM settings WHERE key = ?1");
        st.bind(1, "scheduled_scratch_project_id");
        if (!st.step()) return std::nullopt;
        auto value = nlohmann::json::parse(st.text(0), nullptr, false);
        if (value.is_string()) return value.get<std::string>();
    } catch (const sqlite::SqlError&) {
        // No readable setting: there is no scheduled-tasks project.
    }
    return std::nullopt;
}

std::set<std::string> scheduled_only(sqlite::Conn& conn) {
    try {
        auto ids = db::scheduled_run_workspace_ids_with_conn(conn);
        return {ids.begin(), ids.end()};
    } catch (const AppError&) {
        return {};
    }
}

}  // namespace

DefaultBranches default_branches(sqlite::Conn& conn) {
    DefaultBranches out;
    try {
        sqlite::Stmt st = conn.prepare("SELECT id, default_branch FROM projects");
        each_readable(st, [&](const sqlite::Stmt& row) { out[row.text(0)] = row.opt_text(1); });
    } catch (const sqlite::SqlError&) {
        // Without the table every workspace answers without a default branch.
    }
    return out;
}

Json workspace_json(const db::Workspace& w, const DefaultBranches& branches, const std::set<std::string>& scheduled,
                    const Caller& caller) {
    Json target = nullptr;
    if (w.intended_target_branch && !utf8::trim(*w.intended_target_branch).empty()) {
        target = *w.intended_target_branch;
    } else if (auto it = branches.find(w.project_id); it != branches.end() && it->second) {
        target = *it->second;
    }
    Json out = Json::object();
    out["id"] = w.id;
    out["name"] = w.name;
    out["projectId"] = w.project_id;
    out["state"] = w.state;
    out["derivedStatus"] = w.manual_status ? *w.manual_status : w.derived_status;
    out["branch"] = opt_json(w.branch);
    out["targetBranch"] = std::move(target);
    out["lastActivity"] = w.last_activity;
    out["chatCount"] = w.chat_count;
    out["isThisWorkspace"] = caller.workspace_id && *caller.workspace_id == w.id;
    out["scheduledOnly"] = scheduled.count(w.id) > 0;
    return out;
}

Json list_projects_with_conn(sqlite::Conn& conn) {
    auto scratch = scratch_project_id(conn);
    std::map<std::string, std::int64_t> counts;
    try {
        sqlite::Stmt st = conn.prepare(
            "SELECT project_id, COUNT(*) FROM workspaces WHERE state != 'archived' GROUP BY project_id");
        each_readable(st, [&](const sqlite::Stmt& row) { counts[row.text(0)] = row.i64(1); });
    } catch (const sqlite::SqlError& e) {
        throw labelled("list_projects counts", e.what());
    }
    Json projects = Json::array();
    try {
        sqlite::Stmt st = conn.prepare(
            "SELECT id, name, source, path, mode_scope FROM projects WHERE id != ?2"
            " ORDER BY position ASC, created_at ASC LIMIT ?1");
        st.bind(1, static_cast<std::int64_t>(kProjectLimit + 1));
        st.bind(2, scratch.value_or(""));
        each_readable(st, [&](const sqlite::Stmt& row) {
            Json entry = Json::object();
            std::string id = row.text(0);
            entry["id"] = id;
            entry["name"] = row.text(1);
            entry["source"] = row.text(2);
            entry["path"] = row.text(3);
            entry["modeScope"] = row.text(4);
            auto count = counts.find(id);
            entry["workspaceCount"] = count == counts.end() ? 0 : count->second;
            projects.push_back(std::move(entry));
        });
    } catch (const sqlite::SqlError& e) {
        throw labelled("list_projects", e.what());
    }
    bool truncated = projects.size() > kProjectLimit;
    if (truncated) projects.erase(projects.begin() + kProjectLimit, projects.end());
    return Json{{"projects", std::move(projects)}, {"truncated", truncated}};
}

Json list_workspaces_with_conn(sqlite::Conn& conn, const Caller& caller, const Json& args) {
    auto project_id = args::text(args, "projectId");
    bool include_archived = args::flag(args, "includeArchived");
    auto limit = args::count(args, "limit", kWorkspaceLimitDefault, kWorkspaceLimitMax);
    auto scheduled = scheduled_only(conn);
    auto branches = default_branches(conn);
    auto workspaces = db::list_workspaces_with_conn(conn, project_id);
    if (!include_archived)
        std::erase_if(workspaces, [](const db::Workspace& w) { return w.state == "archived"; });
    std::stable_sort(workspaces.begin(), workspaces.end(),
                     [](const db::Workspace& a, const db::Workspace& b) { return a.last_activity > b.last_activity; });
    Json list = Json::array();
    for (std::size_t i = 0; i < workspaces.size() && i < limit; ++i)
        list.push_back(workspace_json(workspaces[i], branches, scheduled, caller));
    return Json{{"workspaces", std::move(list)}, {"truncated", workspaces.size() > limit}};
}

std::pair<Json, std::optional<DiffTarget>> workspace_status_with_conn(sqlite::Conn& conn, const Caller& caller,
                                                                      const Json& args) {
    auto chosen = args::text(args, "workspaceId");
    if (!chosen) chosen = caller.workspace_id;
    if (!chosen) throw AppError::other("no workspace: pass workspaceId");
    db::Workspace w = db::find_workspace_with_conn(conn, *chosen);
    w.chat_count = 0;
    w.last_activity = w.updated_at;
    try {
        sqlite::Stmt st = conn.prepare("SELECT COUNT(*), MAX(updated_at) FROM chats WHERE workspace_id = ?1");
        st.bind(1, *chosen);
        if (st.step()) {
            std::int64_t count = st.i64(0);
            auto latest = st.opt_text(1);
            w.chat_count = count;
            if (latest && *latest > w.last_activity) w.last_activity = *latest;
        }
    } catch (const sqlite::SqlError&) {
        w.chat_count = 0;
        w.last_activity = w.updated_at;
    }
    Json out = workspace_json(w, default_branches(conn), scheduled_only(conn), caller);

    Json chats = Json::array();
    try {
        sqlite::Stmt st = conn.prepare(
            "SELECT id, title, run_status, context_used_percent, editor_project_path FROM chats"
            " WHERE workspace_id = ?1 ORDER BY updated_at DESC LIMIT ?2");
        st.bind(1, *chosen);
        st.bind(2, kStatusChatLimit);
        each_readable(st, [&](const sqlite::Stmt& row) {
            Json chat = Json::object();
            chat["id"] = row.text(0);
            chat["title"] = row.text(1);
            chat["runStatus"] = row.text(2);
            chat["contextUsedPercent"] = finite_number(row, 3);
            chat["editorProjectPath"] = opt_json(db::effective_editor_project_link(row.opt_text(4), w.editor_project_path));
            chats.push_back(std::move(chat));
        });
    } catch (const sqlite::SqlError& e) {
        throw labelled("workspace_status chats", e.what());
    }

    std::optional<DiffTarget> target;
    bool own = caller.workspace_id && *caller.workspace_id == *chosen;
    if (own && caller.cwd) target = DiffTarget{*caller.cwd, *chosen};

    Json linked = Json::array();
    for (const auto& id : w.linked_workspace_ids) {
        try {
            db::Workspace other = db::find_workspace_with_conn(conn, id);
            linked.push_back(Json{{"id", other.id}, {"name", other.name}, {"branch", opt_json(other.branch)}});
        } catch (const AppError&) {
            // A linked workspace deleted since is left out of the list.
        }
    }
    out["prTitle"] = opt_json(w.pr_title);
    out["editorProjectPath"] = opt_json(w.editor_project_path);
    out["linkedWorkspaceIds"] = w.linked_workspace_ids;
    out["linkedWorkspaces"] = std::move(linked);
    out["linkedDirectoryPaths"] = w.linked_directory_paths;
    out["chats"] = std::move(chats);
    out["diff"] = nullptr;
    out["note"] = own ? Json(nullptr) : Json(kForeignWorkspaceNote);
    return {std::move(out), std::move(target)};
}

}  // namespace klavora::agent_reads
