#include "src/db/internal.h"
#include "src/db/util.h"

#include <cctype>
#include <chrono>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace klavora::db {

using detail::run;
using detail::sql;

namespace cities {

std::string canonical_slug(std::string_view name) {
    auto pos = name.rfind("-v");
    if (pos == std::string_view::npos || pos + 2 == name.size()) return std::string(name);
    for (std::size_t i = pos + 2; i < name.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(name[i]))) return std::string(name);
    return std::string(name.substr(0, pos));
}

int tier_for(std::string_view) {
    // The catalogue itself belongs to the city module; until it is linked here every city
    // counts as outside it.
    return 255;
}

std::string_view tier_text(int tier) {
    switch (tier) {
    case 0: return "mythic";
    case 1: return "legendary";
    case 2: return "rare";
    case 3: return "uncommon";
    case 4: return "common";
    default: return "legacy";
    }
}

std::string display_name(std::string_view directory_name) {
    std::string slug = canonical_slug(directory_name);
    std::string out;
    bool start = true;
    for (char c : slug) {
        if (c == '-') {
            out += ' ';
            start = true;
            continue;
        }
        out += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        start = false;
    }
    if (slug.size() != directory_name.size()) out += fmt::format(" (visit {})", directory_name.substr(slug.size() + 2));
    return out;
}

}  // namespace cities

namespace automatic_project_titles {

void mark(Conn& tx, std::string_view project_id) {
    run(tx, "mark automatic project title", "INSERT INTO automatic_project_titles (project_id) VALUES (?1)", project_id);
}

void adopt(Conn& tx, std::string_view chat_id, std::string_view title) {
    struct Target {
        std::string project_id, workspace_id;
        bool pending;
    };
    auto target = detail::first(
        tx, "adopt automatic title target",
        "SELECT t.project_id, t.workspace_id, t.project_pending FROM automatic_project_titles t "
        "JOIN chats c ON c.id = t.chat_id JOIN workspaces w ON w.id = c.workspace_id "
        "WHERE t.chat_id = ?1 AND t.applied = 0 AND t.workspace_id = w.id AND w.project_id = t.project_id",
        [](const Stmt& s) { return Target{s.text(0), s.text(1), s.boolean(2)}; }, chat_id);
    if (!target) return;
    if (target->pending) {
        std::string name(title);
        std::string lower;
        for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "scheduled") name = "Scheduled task";
        run(tx, "adopt automatic project title", "UPDATE projects SET name = ?2 WHERE id = ?1", target->project_id,
            name);
    }
    run(tx, "adopt automatic workspace title",
        "UPDATE workspaces SET name = ?2 WHERE id = ?1 AND user_set_workspace_name = 0", target->workspace_id, title);
    run(tx, "finish automatic title",
        "UPDATE automatic_project_titles SET applied = 1, project_pending = 0 WHERE project_id = ?1",
        target->project_id);
}

bool bind(Conn& conn, std::string_view project_id, std::string_view workspace_id, std::string_view chat_id) {
    Tx tx(conn, "bind automatic title begin", Tx::Mode::Immediate);
    auto row = detail::first(conn, "bind automatic title owner",
                             "SELECT applied FROM automatic_project_titles WHERE project_id = ?1",
                             [](const Stmt& s) { return s.boolean(0); }, project_id);
    if (!row || *row) {
        tx.commit("bind automatic title workspace");
        return false;
    }
    auto belongs = detail::first(
        conn, "bind automatic title owner",
        "SELECT EXISTS (SELECT 1 FROM workspaces w JOIN chats c ON c.workspace_id = w.id "
        "WHERE w.id = ?2 AND w.project_id = ?1 AND c.id = ?3)",
        detail::col_bool, project_id, workspace_id, chat_id);
    if (!belongs.value_or(false)) throw AppError::other("Automatic title target does not belong to this project");
    run(conn, "bind automatic title workspace",
        "UPDATE automatic_project_titles SET workspace_id = ?2, chat_id = ?3 WHERE project_id = ?1", project_id,
        workspace_id, chat_id);
    tx.commit("bind automatic title workspace");
    return true;
}

std::optional<TitleTarget> applied_target(Conn& conn, std::string_view chat_id) {
    return detail::first(
        conn, "automatic title target",
        "SELECT project_id, workspace_id FROM automatic_project_titles WHERE chat_id = ?1 AND applied = 1",
        [](const Stmt& s) { return TitleTarget{s.text(0), s.text(1)}; }, chat_id);
}

}  // namespace automatic_project_titles

namespace chat_title_generation {

void enqueue(Conn& tx, std::string_view chat_id, std::string_view prompt, const OptText& initial_title,
             std::int64_t now_ms) {
    if (initial_title) {
        run(tx, "chat title recovery",
            "INSERT OR IGNORE INTO chat_title_generation (chat_id, state, prompt, expected_title, next_attempt_at) "
            "SELECT id, 'pending', ?2, title, ?4 FROM chats WHERE id = ?1 AND (title = ?3 OR lower(title) = 'untitled')",
            chat_id, prompt, *initial_title, now_ms);
    }
    run(tx, "chat title recovery",
        "UPDATE chat_title_generation SET attempts = 0, "
        "request_id = CASE WHEN next_attempt_at > ?2 THEN request_id ELSE NULL END, "
        "next_attempt_at = MAX(next_attempt_at, ?2) "
        "WHERE chat_id = ?1 AND state = 'pending' AND attempts >= 3",
        chat_id, now_ms);
}

std::int64_t now_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ms < 0 ? 0 : ms;
}

}  // namespace chat_title_generation

namespace codex_remote_project {

void initialize(Conn& tx) {
    auto present = detail::first(tx, "read Codex Remote project",
                                 "SELECT EXISTS (SELECT 1 FROM settings WHERE key = 'codex_remote_fallback_project_id')",
                                 detail::col_bool);
    if (present.value_or(false)) return;
    auto id = detail::first(tx, "find legacy Codex Remote project",
                            "SELECT id FROM projects WHERE source = 'scratch' AND name = 'Codex Remote' "
                            "ORDER BY position ASC, created_at ASC LIMIT 1",
                            detail::col_text);
    std::string value = id ? nlohmann::json(*id).dump() : "null";
    run(tx, "initialize Codex Remote project identity",
        "INSERT INTO settings (key, value) VALUES ('codex_remote_fallback_project_id', ?1)", value);
}

}  // namespace codex_remote_project

}  // namespace klavora::db
