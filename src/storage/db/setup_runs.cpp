#include "src/storage/db/setup_runs.h"
#include "src/storage/sqlite/statements.h"

namespace klavora::db {

using sqlite::run;

SetupRunStore Db::setup_runs() const { return SetupRunStore(*this); }

std::optional<SetupRun> SetupRunStore::find_setup_run(std::string_view workspace_id) const {
    auto c = read();
    return sqlite::first(*c, "find_setup_run",
                         "SELECT workspace_id, project_id, command, status, exit_code, output, started_at, ended_at, "
                         "run_id FROM workspace_setup_runs WHERE workspace_id = ?1",
                         [](const sqlite::Stmt& s) {
                             return SetupRun{s.text(0),     s.opt_text(8), s.text(1), s.text(2),    s.text(3),
                                             s.opt_i64(4),  s.text(5),     s.text(6), s.opt_text(7)};
                         },
                         workspace_id);
}

void SetupRunStore::setup_run_start(std::string_view workspace_id, std::string_view project_id,
                                    std::string_view command, std::string_view run_id) const {
    auto c = write();
    sqlite::Tx tx(*c, "setup_run_start begin");
    run(*c, "setup_run_start",
        "INSERT INTO workspace_setup_runs (workspace_id, project_id, command, run_id, status, exit_code, output, "
        "started_at, ended_at) VALUES (?1, ?2, ?3, ?4, 'running', NULL, '', datetime('now'), NULL) "
        "ON CONFLICT(workspace_id) DO UPDATE SET project_id = excluded.project_id, run_id = excluded.run_id, "
        "command = excluded.command, status = 'running', exit_code = NULL, output = '', "
        "started_at = datetime('now'), ended_at = NULL",
        workspace_id, project_id, command, run_id);
    run(*c, "setup_run_start workspace",
        "UPDATE workspaces SET state = 'setting_up' WHERE id = ?1 AND state != 'archived' AND EXISTS "
        "(SELECT 1 FROM workspace_setup_runs s WHERE s.workspace_id = ?1 AND s.run_id = ?2 AND s.status = 'running')",
        workspace_id, run_id);
    tx.commit("setup_run_start commit");
}

bool SetupRunStore::setup_run_finish(std::string_view workspace_id, std::string_view status, const OptInt& exit_code,
                                     std::string_view output, std::string_view run_id) const {
    auto c = write();
    sqlite::Tx tx(*c, "setup_run_finish begin");
    bool changed = run(*c, "setup_run_finish",
                       "UPDATE workspace_setup_runs SET status = ?2, exit_code = ?3, output = ?4, "
                       "ended_at = datetime('now') WHERE workspace_id = ?1 AND run_id = ?5",
                       workspace_id, status, exit_code, output, run_id) > 0;
    if (changed)
        run(*c, "setup_run_finish workspace",
            "UPDATE workspaces SET state = 'ready' WHERE id = ?1 AND state != 'archived'", workspace_id);
    tx.commit("setup_run_finish commit");
    return changed;
}

void SetupRunStore::setup_run_release_workspace(std::string_view workspace_id, std::string_view run_id) const {
    auto c = write();
    run(*c, "setup_run_release_workspace",
        "UPDATE workspaces SET state = 'ready' WHERE id = ?1 AND state != 'archived' AND EXISTS "
        "(SELECT 1 FROM workspace_setup_runs s WHERE s.workspace_id = ?1 AND s.run_id = ?2)",
        workspace_id, run_id);
}

void SetupRunStore::setup_run_release_unstarted_workspace(std::string_view workspace_id) const {
    auto c = write();
    run(*c, "setup_run_release_unstarted_workspace",
        "UPDATE workspaces SET state = 'ready' WHERE id = ?1 AND state != 'archived' AND NOT EXISTS "
        "(SELECT 1 FROM workspace_setup_runs s WHERE s.workspace_id = ?1 AND s.status = 'running')",
        workspace_id);
}

void SetupRunStore::delete_setup_run(std::string_view workspace_id) const {
    auto c = write();
    run(*c, "delete_setup_run", "DELETE FROM workspace_setup_runs WHERE workspace_id = ?1", workspace_id);
}

}  // namespace klavora::db
