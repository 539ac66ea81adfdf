#pragma once
// A real chat.db in a temporary folder, filled through the stores, and the read ops run on it.

#include "src/storage/db/chats.h"
#include "src/storage/db/db.h"
#include "src/base/error/error.h"
#include "src/agents/agent_reads/turns.h"
#include "src/agents/agent_reads/agent_reads.h"
#include "src/storage/db/messages.h"
#include "src/storage/db/projects.h"
#include "src/storage/db/workspaces.h"

#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace klavora::agent_reads::test_support {

using Json = nlohmann::ordered_json;

struct ReadsDb {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    std::shared_ptr<db::PoolBundle> bundle;
    db::Db db;
    Context context;

    ReadsDb() {
        env.set("KLAVORA_APP_DATA", (tmp / "app").string());
        env.set("KLAVORA_DATA_DIR", (tmp / "data").string());
        env.set("HOME", (tmp / "home").string());
        std::filesystem::create_directories(tmp / "app");
        bundle = db::Db::open_file(tmp / "app" / "chat.db");
        db = db::Db(bundle);
        context.db = db;
    }

    void project(const std::string& id, const std::string& name = "Project",
                 const std::optional<std::string>& default_branch = std::nullopt) const {
        db.projects().create_project_with_automatic_title(
            db::NewProject{id, name, id, (tmp / "projects" / id).string(), "local_git", {}, default_branch, {}, {}, {}},
            false);
    }
    void workspace(const std::string& id, const std::string& project_id, const std::string& name = "Oslo") const {
        db::CreateWorkspace w;
        w.id = id;
        w.name = name;
        w.project_id = project_id;
        w.mode = "code";
        w.branch = "klavora/" + id;
        db.workspaces().create_workspace(w);
    }
    void chat(const std::string& id, const std::string& workspace_id, const std::string& title = "Chat",
              const std::optional<std::string>& origin = std::nullopt) const {
        db::UpsertChat c;
        c.id = id;
        c.title = title;
        c.mode = "code";
        c.workspace_id = workspace_id;
        c.agent_type = "codex";
        if (origin) c.origin = db::ChatOrigin{*origin, 1};
        db.chats().upsert_chat(c);
    }
    void message(const std::string& id, const std::string& chat_id, const std::string& role, const std::string& content,
                 std::optional<std::int64_t> started_at, std::optional<std::string> turn_id = std::nullopt,
                 std::optional<std::int64_t> seq = std::nullopt, std::optional<std::string> step_kind = std::nullopt,
                 bool partial = false) const {
        db::AppendMessage m;
        m.id = id;
        m.chat_id = chat_id;
        m.role = role;
        m.content = content;
        m.started_at = started_at;
        m.turn_id = std::move(turn_id);
        m.seq = seq;
        m.step_kind = std::move(step_kind);
        m.is_partial = partial;
        db.messages().append_message(m);
    }
    // A per-step turn: user row, one text step and, when `settled`, a final row.
    void turn(const std::string& chat_id, const std::string& turn, const std::string& user, const std::string& reply,
              std::int64_t started_at, bool settled = true) const {
        message(turn + ":user", chat_id, "user", user, started_at, turn);
        message(turn + ":s1", chat_id, "assistant", Json{{"type", "text"}, {"text", reply}}.dump(), started_at, turn, 1,
                "step");
        if (settled) message(turn + ":final", chat_id, "assistant", "{}", started_at, turn, 2, "final");
    }
    void exec(const std::string& sql) const { db.write()->exec(sql); }
    // Sets a chat's update time; changing run_status on the way keeps the touch trigger out.
    void touch(const std::string& chat_id, const std::string& updated_at) const {
        auto c = db.write();
        c->prepare("UPDATE chats SET updated_at = ?2, run_status = run_status || '~' WHERE id = ?1")
            .bind_all(chat_id, updated_at)
            .run();
        c->prepare("UPDATE chats SET run_status = substr(run_status, 1, length(run_status) - 1) WHERE id = ?1")
            .bind_all(chat_id)
            .run();
    }

    Json run(const std::string& op, const Json& args) const { return dispatch(context, op, args); }
    std::string error(const std::string& op, const Json& args) const {
        try {
            return "ok: " + run(op, args).dump();
        } catch (const AppError& e) {
            return e.what();
        }
    }
};

}  // namespace klavora::agent_reads::test_support
