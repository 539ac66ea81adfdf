#include "src/storage/db/db.h"
#include "src/storage/db/queue.h"
#include "src/storage/sqlite/statements.h"

#include <map>
#include <set>
#include <nlohmann/json.hpp>

namespace klavora::db {

QueueStore Db::queue() const { return QueueStore(*this); }

using sqlite::run;
using sqlite::sql;

std::vector<QueuedMessage> QueueStore::load_chat_queue(std::string_view chat_id) const {
    auto c = read();
    return sqlite::collect(
        *c,
        "SELECT id, chat_id, position, text, attachments, model_id, effort, plan_mode, agent_type, auto_mode, fast_mode, "
        "codex_personality, created_at, updated_at, acp_agent_id, origin FROM chat_queue WHERE chat_id = ?1 "
        "ORDER BY position ASC, created_at ASC, id ASC",
        {"prepare load_chat_queue", "query load_chat_queue", "row load_chat_queue"},
        [](const sqlite::Stmt& s) {
            QueuedMessage q;
            q.id = s.text(0);
            q.chat_id = s.text(1);
            q.position = s.i64(2);
            q.text = s.text(3);
            q.attachments = s.text(4);
            q.model_id = s.text(5);
            q.effort = s.text(6);
            q.plan_mode = s.i64(7) != 0;
            q.agent_type = s.text(8);
            q.auto_mode = s.i64(9) != 0;
            q.fast_mode = s.i64(10) != 0;
            q.codex_personality = s.opt_text(11);
            q.created_at = s.text(12);
            q.updated_at = s.text(13);
            q.acp_agent_id = s.opt_text(14);
            q.origin = sqlite::tolerant([&] { return s.opt_text(15); });
            return q;
        },
        chat_id);
}

void QueueStore::replace_chat_queue(std::string_view chat_id, const std::vector<QueuedMessageForSave>& items) const {
    auto c = write();
    sqlite::Tx tx(*c, "replace_chat_queue begin");
    std::map<std::string, std::pair<std::string, bool>> previous;
    {
        sqlite::Stmt s = sql("replace_chat_queue read", [&] {
            sqlite::Stmt st = c->prepare("SELECT id, created_at, origin IS NOT NULL AND json_type(origin, '$.pendingAck') "
                                 "IS NOT NULL FROM chat_queue WHERE chat_id = ?1");
            st.bind(1, chat_id);
            return st;
        });
        auto rows = sqlite::collect_skipping(s, [](const sqlite::Stmt& row) {
            return std::make_pair(row.text(0), std::make_pair(row.text(1), row.boolean(2)));
        });
        for (auto& [id, entry] : rows) previous[id] = entry;
    }
    run(*c, "replace_chat_queue delete", "DELETE FROM chat_queue WHERE chat_id = ?1", chat_id);
    if (items.empty()) {
        run(*c, "replace_chat_queue clear pause", "UPDATE chats SET queue_paused_at = NULL WHERE id = ?1", chat_id);
    } else {
        bool exists = sqlite::first(*c, "replace_chat_queue chat lookup", "SELECT 1 FROM chats WHERE id = ?1",
                                    [](const sqlite::Stmt&) { return true; }, chat_id)
                          .value_or(false);
        if (!exists) throw labelled("cannot queue messages for missing chat", chat_id);
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto& item = items[i];
            OptText created;
            OptText origin = item.origin;
            if (auto it = previous.find(item.id); it != previous.end()) {
                created = it->second.first;
                bool held = it->second.second;
                // A save never puts a hold on a row that the core released.
                if (!held && origin && origin->find("pendingAck") != std::string::npos) {
                    auto value = nlohmann::ordered_json::parse(*origin, nullptr, false);
                    if (value.is_object()) {
                        value.erase("pendingAck");
                        origin = value.dump();
                    }
                }
            }
            run(*c, "replace_chat_queue insert",
                "INSERT INTO chat_queue (id, chat_id, position, text, attachments, model_id, effort, plan_mode, "
                "agent_type, auto_mode, fast_mode, codex_personality, acp_agent_id, origin, created_at) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, COALESCE(?15, datetime('now')))",
                item.id, chat_id, static_cast<std::int64_t>(i), item.text, item.attachments, item.model_id, item.effort,
                item.plan_mode, item.agent_type, item.auto_mode, item.fast_mode, item.codex_personality,
                item.acp_agent_id, origin, created);
        }
    }
    tx.commit("replace_chat_queue commit");
}

void QueueStore::set_chat_queue_paused(std::string_view chat_id, bool paused) const {
    auto c = write();
    if (paused)
        run(*c, "set_chat_queue_paused",
            "UPDATE chats SET queue_paused_at = COALESCE(queue_paused_at, datetime('now')) WHERE id = ?1 "
            "AND EXISTS (SELECT 1 FROM chat_queue q WHERE q.chat_id = ?1)",
            chat_id);
    else
        run(*c, "set_chat_queue_paused", "UPDATE chats SET queue_paused_at = NULL WHERE id = ?1", chat_id);
}

bool QueueStore::clear_queue_hold(std::string_view chat_id, std::string_view queue_id) const {
    auto c = write();
    return run(*c, "clear queue hold",
               "UPDATE chat_queue SET origin = json_remove(origin, '$.pendingAck') WHERE id = ?1 AND chat_id = ?2 "
               "AND origin IS NOT NULL AND json_type(origin, '$.pendingAck') IS NOT NULL",
               queue_id, chat_id) > 0;
}

bool QueueStore::restore_queue_hold(std::string_view chat_id, std::string_view queue_id) const {
    auto c = write();
    return run(*c, "restore queue hold",
               "UPDATE chat_queue SET origin = json_set(origin, '$.pendingAck', json('true')) "
               "WHERE id = ?1 AND chat_id = ?2 AND origin IS NOT NULL",
               queue_id, chat_id) > 0;
}

HeldQueueCleanup QueueStore::delete_held_queue_rows(std::string_view chat_id,
                                                    const std::vector<std::string>& ids) const {
    auto c = write();
    sqlite::Tx tx(*c, "delete held rows begin");
    HeldQueueCleanup out;
    for (const auto& id : ids) {
        if (run(*c, "delete held row",
                "DELETE FROM chat_queue WHERE chat_id = ?1 AND id = ?2 AND origin IS NOT NULL "
                "AND json_type(origin, '$.pendingAck') IS NOT NULL",
                chat_id, id) > 0) {
            out.deleted_ids.push_back(id);
            continue;
        }
        bool acknowledged = sqlite::first(*c, "read acknowledged queue row",
                                          "SELECT EXISTS(SELECT 1 FROM chat_queue WHERE chat_id = ?1 AND id = ?2 "
                                          "AND origin IS NOT NULL AND json_type(origin, '$.pendingAck') IS NULL)",
                                          sqlite::col_bool, chat_id, id)
                                .value_or(false);
        if (acknowledged) out.acknowledged_ids.push_back(id);
    }
    tx.commit("delete held rows commit");
    return out;
}

void QueueStore::set_remote_control(std::string_view chat_id, bool enabled, const OptText& name) const {
    auto c = write();
    run(*c, "set_remote_control", "UPDATE chats SET remote_control_enabled = ?2, remote_control_name = ?3 WHERE id = ?1",
        chat_id, enabled, enabled ? name : OptText());
}

std::vector<RemoteControlChat> QueueStore::list_remote_control_enabled() const {
    auto c = read();
    return sqlite::collect(*c,
                           "SELECT id, workspace_id, remote_control_name FROM chats WHERE remote_control_enabled = 1 "
                           "ORDER BY updated_at DESC",
                           {"prepare list_remote_control_enabled", "query list_remote_control_enabled",
                            "row list_remote_control_enabled"},
                           [](const sqlite::Stmt& s) { return RemoteControlChat{s.text(0), s.text(1), s.opt_text(2)}; });
}

ChatRemoteSyncBaseline QueueStore::chat_remote_sync_baseline(std::string_view chat_id) const {
    constexpr const char* kSettled =
        "chat_id = ?1 AND role = 'assistant' AND is_partial = 0 AND (step_kind IS NULL OR step_kind = 'final')";
    auto c = read();
    ChatRemoteSyncBaseline out;
    out.latest_activity_ms =
        sqlite::first(*c, "query chat_remote_sync_baseline latest",
                      fmt::format("SELECT MAX(COALESCE(ended_at, started_at, CAST(strftime('%s', created_at) AS INTEGER) "
                                  "* 1000)) FROM chat_messages WHERE {}",
                                  kSettled),
                      [](const sqlite::Stmt& s) { return s.opt_i64(0); }, chat_id)
            .value_or(std::nullopt);
    auto ids = sqlite::collect(*c,
                               fmt::format("SELECT provider_message_id FROM chat_messages WHERE {} AND "
                                           "provider_message_id IS NOT NULL AND provider_message_id != '' "
                                           "ORDER BY created_at ASC",
                                           kSettled),
                               {"prepare chat_remote_sync_baseline ids", "query chat_remote_sync_baseline ids",
                                "row chat_remote_sync_baseline id"},
                               sqlite::col_text, chat_id);
    std::set<std::string> seen;
    for (auto& id : ids)
        if (seen.insert(id).second) out.provider_message_ids.push_back(std::move(id));
    return out;
}

ChatStartupTasksResult QueueStore::run_chat_startup_tasks() const {
    auto c = write();
    sqlite::Tx tx(*c, "run_chat_startup_tasks begin");
    ChatStartupTasksResult out;
    out.reset_chat_ids = sqlite::collect(
        *c, "SELECT id FROM chats WHERE run_status IN ('working', 'cancelling')",
        {"run_chat_startup_tasks select running", "run_chat_startup_tasks query running",
         "run_chat_startup_tasks row running"},
        sqlite::col_text);
    run(*c, "run_chat_startup_tasks reset running",
        "UPDATE chats SET run_status = 'idle' WHERE run_status IN ('working', 'cancelling')");
    constexpr const char* kQueued =
        "queue_paused_at IS NULL AND EXISTS (SELECT 1 FROM chat_queue q WHERE q.chat_id = chats.id)";
    out.paused_queue_chat_ids = sqlite::collect(
        *c, fmt::format("SELECT id FROM chats WHERE {}", kQueued),
        {"run_chat_startup_tasks select queued", "run_chat_startup_tasks query queued",
         "run_chat_startup_tasks row queued"},
        sqlite::col_text);
    run(*c, "run_chat_startup_tasks pause queued",
        fmt::format("UPDATE chats SET queue_paused_at = COALESCE(queue_paused_at, datetime('now')) WHERE {}", kQueued));
    tx.commit("run_chat_startup_tasks commit");
    return out;
}

}  // namespace klavora::db
