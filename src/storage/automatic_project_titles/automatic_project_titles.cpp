#include "src/storage/automatic_project_titles/automatic_project_titles.h"

#include "src/storage/sqlite/statements.h"

namespace klavora::automatic_project_titles {

using sqlite::first;
using sqlite::run;

void mark(sqlite::Conn& tx, std::string_view project_id) {
    run(tx, "mark automatic project title", "INSERT INTO automatic_project_titles (project_id) VALUES (?1)", project_id);
}

bool bind(sqlite::Conn& conn, std::string_view project_id, std::string_view workspace_id, std::string_view chat_id) {
    sqlite::Tx tx(conn, "bind automatic title begin", sqlite::Tx::Mode::Immediate);
    struct Owner {
        std::optional<std::string> chat_id;
        bool applied;
    };
    auto owner = first(conn, "bind automatic title owner",
                       "SELECT chat_id, applied FROM automatic_project_titles WHERE project_id = ?1",
                       [](const sqlite::Stmt& s) { return Owner{s.opt_text(0), s.boolean(1)}; }, project_id);
    if (!owner || owner->applied) return false;
    bool in_project = first(conn, "bind automatic title workspace",
                            "SELECT EXISTS(SELECT 1 FROM workspaces WHERE id = ?1 AND project_id = ?2)",
                            sqlite::col_bool, workspace_id, project_id)
                          .value_or(false);
    struct ChatRow {
        std::string workspace_id;
        std::int64_t message_count;
    };
    auto chat = first(conn, "bind automatic title chat", "SELECT workspace_id, message_count FROM chats WHERE id = ?1",
                      [](const sqlite::Stmt& s) { return ChatRow{s.text(0), s.i64(1)}; }, chat_id);
    if (!in_project || (chat && chat->workspace_id != workspace_id))
        throw AppError::other("Automatic title target does not belong to this project");
    if (owner->chat_id != chat_id) {
        bool previous_spoke = first(conn, "bind automatic title previous chat",
                                    "SELECT EXISTS(SELECT 1 FROM chats WHERE id = ?1 AND message_count > 0)",
                                    sqlite::col_bool, owner->chat_id)
                                  .value_or(false);
        // The title source is fixed once a conversation has begun.
        if (previous_spoke || (chat && chat->message_count > 0)) return false;
    }
    run(conn, "bind automatic title update",
        "UPDATE automatic_project_titles SET workspace_id = ?2, chat_id = ?3 WHERE project_id = ?1", project_id,
        workspace_id, chat_id);
    tx.commit("bind automatic title commit");
    return true;
}

void adopt(sqlite::Conn& tx, std::string_view chat_id, std::string_view title) {
    struct Target {
        std::string project_id, workspace_id;
        bool project_pending;
    };
    auto target = first(tx, "adopt automatic title target",
                        "SELECT a.project_id, a.workspace_id, a.project_pending\n"
                        "         FROM automatic_project_titles a\n"
                        "         JOIN chats c ON c.id = a.chat_id AND c.workspace_id = a.workspace_id\n"
                        "         JOIN workspaces w ON w.id = a.workspace_id AND w.project_id = a.project_id\n"
                        "         JOIN projects p ON p.id = a.project_id\n"
                        "         WHERE a.chat_id = ?1 AND a.applied = 0",
                        [](const sqlite::Stmt& s) { return Target{s.text(0), s.text(1), s.i64(2) == 1}; }, chat_id);
    if (!target) return;
    if (target->project_pending) {
        std::string name(title);
        bool reserved = name.size() == 9 && std::equal(name.begin(), name.end(), "scheduled", [](char a, char b) {
                            return std::tolower(static_cast<unsigned char>(a)) == b;
                        });
        if (reserved) name = "Scheduled task";
        run(tx, "adopt automatic project title", "UPDATE projects SET name = ?2 WHERE id = ?1", target->project_id, name);
    }
    run(tx, "adopt automatic workspace title",
        "UPDATE workspaces SET name = ?2 WHERE id = ?1 AND user_set_workspace_name = 0", target->workspace_id, title);
    run(tx, "finish automatic title",
        "UPDATE automatic_project_titles SET applied = 1, project_pending = 0 WHERE project_id = ?1",
        target->project_id);
}

std::optional<TitleTarget> applied_target(sqlite::Conn& conn, std::string_view chat_id) {
    return first(conn, "automatic title target",
                 "SELECT project_id, workspace_id FROM automatic_project_titles WHERE chat_id = ?1 AND applied = 1",
                 [](const sqlite::Stmt& s) { return TitleTarget{s.text(0), s.text(1)}; }, chat_id);
}

}  // namespace klavora::automatic_project_titles
