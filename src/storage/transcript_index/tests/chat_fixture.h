#pragma once
// A chat.db stand-in with the columns the transcript index reads, and a small turn loader over it.

#include "src/storage/transcript_index/index_store.h"
#include "testsupport/temp_dir.h"

#include <sqlite3.h>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace klavora::transcript_index::test_support {

class ChatDb {
public:
    ChatDb() {
        conn_ = sqlite::Conn::open(dir_ / "chat.db", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, 0);
        conn_->exec(R"sql(
            PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;
            CREATE TABLE workspaces (id TEXT PRIMARY KEY, name TEXT NOT NULL DEFAULT 'Untitled', project_id TEXT);
            CREATE TABLE chats (id TEXT PRIMARY KEY, title TEXT NOT NULL DEFAULT 'Untitled',
                workspace_id TEXT NOT NULL, updated_at TEXT NOT NULL DEFAULT (datetime('now')),
                message_count INTEGER NOT NULL DEFAULT 0, run_status TEXT NOT NULL DEFAULT 'idle',
                messages_version INTEGER NOT NULL DEFAULT 0);
            CREATE TABLE chat_messages (id TEXT PRIMARY KEY, chat_id TEXT NOT NULL, role TEXT NOT NULL,
                content TEXT NOT NULL, turn_id TEXT, seq INTEGER, step_kind TEXT,
                created_at TEXT NOT NULL DEFAULT (datetime('now')));
            CREATE TRIGGER count_user AFTER INSERT ON chat_messages WHEN NEW.role = 'user' BEGIN
                UPDATE chats SET message_count = message_count + 1 WHERE id = NEW.chat_id; END;
            CREATE TRIGGER version_insert AFTER INSERT ON chat_messages BEGIN
                UPDATE chats SET messages_version = messages_version + 1 WHERE id = NEW.chat_id; END;
            CREATE TRIGGER version_delete AFTER DELETE ON chat_messages BEGIN
                UPDATE chats SET messages_version = messages_version + 1 WHERE id = OLD.chat_id; END;
            CREATE TRIGGER version_update AFTER UPDATE OF chat_id, content ON chat_messages BEGIN
                UPDATE chats SET messages_version = messages_version + 1 WHERE id IN (OLD.chat_id, NEW.chat_id); END;
        )sql");
    }

    ChatConn chat() const { return ChatConn{conn_.get(), nullptr}; }
    sqlite::Conn& conn() { return *conn_; }
    const std::filesystem::path& dir() const { return dir_.path(); }

    void workspace(const std::string& id, const std::string& name, const std::string& project = "p1") {
        conn_->prepare("INSERT INTO workspaces (id, name, project_id) VALUES (?1, ?2, ?3)")
            .bind(1, id).bind(2, name).bind(3, project).run();
    }
    void chat(const std::string& id, const std::string& title, const std::string& workspace = "w1",
              const std::string& updated_at = "2026-01-01 10:00:00", const std::string& status = "idle") {
        conn_->prepare("INSERT INTO chats (id, title, workspace_id, updated_at, run_status) VALUES (?1, ?2, ?3, ?4, ?5)")
            .bind(1, id).bind(2, title).bind(3, workspace).bind(4, updated_at).bind(5, status).run();
    }
    // One turn: a user row and, unless `reply` is empty, a text step and a final row.
    void turn(const std::string& chat_id, const std::string& turn_id, const std::string& user,
              const std::string& reply, const std::string& created_at = "2026-01-02 08:00:00") {
        insert(chat_id + "/" + turn_id + ":user", chat_id, "user", user, turn_id, 0, nullptr, created_at);
        if (reply.empty()) return;
        insert(chat_id + "/" + turn_id + ":s0", chat_id, "assistant", nlohmann::json{{"type", "text"}, {"text", reply}}.dump(), turn_id,
               1, "step", created_at);
        insert(chat_id + "/" + turn_id + ":final", chat_id, "assistant", "{}", turn_id, 2, "final", created_at);
    }
    void insert(const std::string& id, const std::string& chat_id, const std::string& role, const std::string& content,
                const std::string& turn_id, std::int64_t seq, const char* step_kind, const std::string& created_at) {
        auto st = conn_->prepare(
            "INSERT INTO chat_messages (id, chat_id, role, content, turn_id, seq, step_kind, created_at)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        st.bind(1, id).bind(2, chat_id).bind(3, role).bind(4, content).bind(5, turn_id).bind(6, seq);
        if (step_kind) st.bind(7, std::string_view(step_kind));
        else st.bind(7, std::nullopt);
        st.bind(8, created_at).run();
    }
    void touch(const std::string& chat_id, const std::string& updated_at) {
        conn_->prepare("UPDATE chats SET updated_at = ?2 WHERE id = ?1").bind(1, chat_id).bind(2, updated_at).run();
    }
    void remove_chat(const std::string& chat_id) {
        conn_->prepare("DELETE FROM chat_messages WHERE chat_id = ?1").bind(1, chat_id).run();
        conn_->prepare("DELETE FROM chats WHERE id = ?1").bind(1, chat_id).run();
    }

    // Folds user rows and text steps into turns, in row order; a final row settles a turn.
    static std::vector<TranscriptTurn> load_turns(const ChatConn& chat, const std::string& chat_id) {
        auto& conn = chat_sql(chat);
        auto st = conn.prepare(
            "SELECT role, content, turn_id, step_kind, created_at FROM chat_messages WHERE chat_id = ?1"
            " ORDER BY created_at, role = 'assistant', seq");
        st.bind(1, chat_id);
        std::vector<TranscriptTurn> turns;
        std::map<std::string, std::size_t> at;
        while (st.step()) {
            std::string key = st.text(2);
            auto [it, added] = at.emplace(key, turns.size());
            if (added) {
                turns.push_back({});
                turns.back().key = key;
                turns.back().created_at = st.text(4);
            }
            TranscriptTurn& t = turns[it->second];
            auto kind = st.opt_text(3);
            if (st.text(0) == "user") t.user = st.text(1);
            else if (kind && *kind == "final") t.interrupted = false;
            else t.assistant.push_back(nlohmann::json::parse(st.text(1)).value("text", ""));
        }
        return turns;
    }

    Sources sources() const {
        Sources s;
        s.read_conn = [this] { return chat(); };
        s.load_turns = &ChatDb::load_turns;
        return s;
    }

private:
    testsupport::TempDir dir_;
    std::unique_ptr<sqlite::Conn> conn_;
};

// Reads one digest row: built_from, text, text_lower, turn_count, revision.
struct DigestRow {
    std::string built_from, text, text_lower;
    std::int64_t turn_count = 0, revision = 0;
};

inline std::optional<DigestRow> read_digest(Index& index, const std::string& chat_id) {
    auto guard = index.lock();
    auto st = guard->prepare(
        "SELECT built_from, text, text_lower, turn_count, revision FROM chat_digests WHERE chat_id = ?1");
    st.bind(1, chat_id);
    if (!st.step()) return std::nullopt;
    return DigestRow{st.text(0), st.text(1), st.text(2), st.i64(3), st.i64(4)};
}

}  // namespace klavora::transcript_index::test_support
