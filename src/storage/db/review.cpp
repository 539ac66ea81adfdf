#include "src/storage/db/db.h"
#include "src/storage/db/review.h"
#include "src/storage/sqlite/statements.h"

namespace klavora::db {

using sqlite::run;
using sqlite::sql;

namespace {

ReviewComment read_comment(const sqlite::Stmt& s) {
    return ReviewComment{s.text(0),     s.text(1), s.opt_text(2), s.text(3), s.text(4),  s.i64(5),
                         s.opt_i64(6),  s.text(7), s.text(8),     s.text(9), s.text(10), s.text(11)};
}

GithubPrFeedbackRecord read_feedback(const sqlite::Stmt& s) {
    return GithubPrFeedbackRecord{s.text(0),      s.text(1),      s.text(2),      s.text(3),       s.opt_text(4),
                                  s.opt_text(5),  s.opt_text(6),  s.opt_i64(7),   s.opt_i64(8),    s.opt_text(9),
                                  s.opt_text(10), s.text(11),     s.opt_text(12), s.opt_text(13),  s.opt_text(14),
                                  s.opt_text(15), s.opt_text(16), s.i64(17) != 0, s.i64(18) != 0};
}

}  // namespace

ReviewStore Db::review() const { return ReviewStore(*this); }

void ReviewStore::add_review_comment(const ReviewComment& c) const {
    auto conn = write();
    // One statement, so the workspace cannot go between the check and the insert.
    if (run(*conn, "add_review_comment",
            "INSERT INTO review_comments (id, workspace_id, chat_session_id, file_path, rel_path, line, end_line, side, "
            "body, status, author) SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11 "
            "WHERE EXISTS (SELECT 1 FROM workspaces WHERE id = ?2)",
            c.id, c.workspace_id, c.chat_session_id, c.file_path, c.rel_path, c.line, c.end_line, c.side, c.body,
            c.status, c.author) == 0)
        throw AppError::other("Workspace no longer exists");
}

std::vector<ReviewComment> ReviewStore::list_review_comments(std::string_view workspace_id) const {
    auto c = read();
    return sqlite::collect(*c,
                           "SELECT id, workspace_id, chat_session_id, file_path, rel_path, line, end_line, side, body, "
                           "status, author, created_at FROM review_comments WHERE workspace_id = ?1 "
                           "AND status != 'hidden' ORDER BY created_at ASC",
                           {"prepare list_review_comments", "query list_review_comments", "row list_review_comments"},
                           read_comment, workspace_id);
}

void ReviewStore::update_review_comment(std::string_view id, std::string_view body) const {
    auto c = write();
    run(*c, "update_review_comment",
        "UPDATE review_comments SET body = ?2, status = 'pending' WHERE id = ?1 AND status != 'hidden'", id, body);
}

void ReviewStore::delete_review_comment(std::string_view id) const {
    auto c = write();
    run(*c, "delete_review_comment", "UPDATE review_comments SET status = 'hidden' WHERE id = ?1", id);
}

void ReviewStore::mark_review_comments_sent(const std::vector<std::string>& ids) const {
    if (ids.empty()) return;
    auto c = write();
    sqlite::Tx tx(*c, "mark_review_comments_sent begin");
    for (const auto& id : ids)
        run(*c, "mark_review_comments_sent", "UPDATE review_comments SET status = 'sent' WHERE id = ?1", id);
    tx.commit("mark_review_comments_sent commit");
}

void ReviewStore::reconcile_github_pr_feedback(std::string_view workspace_id, std::string_view pr_node_id,
                                               const std::vector<GithubPrFeedbackRecord>& records) const {
    auto c = write();
    sqlite::Tx tx(*c, "reconcile github feedback begin");
    sql("prepare github feedback seen set", [&] {
        c->exec("CREATE TEMP TABLE IF NOT EXISTS github_pr_feedback_seen (comment_id TEXT PRIMARY KEY) WITHOUT ROWID;"
                "DELETE FROM temp.github_pr_feedback_seen;");
    });
    run(*c, "prune previous github feedback PR",
        "DELETE FROM github_pr_feedback WHERE workspace_id = ?1 AND pr_node_id != ?2", workspace_id, pr_node_id);
    sqlite::Stmt seen = sql("prepare github feedback seen insert", [&] {
        return c->prepare("INSERT OR IGNORE INTO temp.github_pr_feedback_seen (comment_id) VALUES (?1)");
    });
    sqlite::Stmt upsert = sql("prepare github feedback upsert", [&] {
        return c->prepare(
            "INSERT INTO github_pr_feedback (workspace_id, pr_node_id, kind, comment_id, thread_id, reply_to_comment_id, "
            "file_path, line, start_line, start_diff_side, diff_side, body, author_login, author_avatar_url, remote_url, "
            "created_at, updated_at, is_resolved, is_outdated) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19) "
            "ON CONFLICT(workspace_id, pr_node_id, comment_id) DO UPDATE SET kind = excluded.kind, "
            "thread_id = excluded.thread_id, reply_to_comment_id = excluded.reply_to_comment_id, "
            "file_path = excluded.file_path, line = excluded.line, start_line = excluded.start_line, "
            "start_diff_side = excluded.start_diff_side, diff_side = excluded.diff_side, body = excluded.body, "
            "author_login = excluded.author_login, author_avatar_url = excluded.author_avatar_url, "
            "remote_url = excluded.remote_url, created_at = excluded.created_at, updated_at = excluded.updated_at, "
            "is_resolved = excluded.is_resolved, is_outdated = excluded.is_outdated "
            "WHERE kind IS NOT excluded.kind OR thread_id IS NOT excluded.thread_id "
            "OR reply_to_comment_id IS NOT excluded.reply_to_comment_id OR file_path IS NOT excluded.file_path "
            "OR line IS NOT excluded.line OR start_line IS NOT excluded.start_line "
            "OR start_diff_side IS NOT excluded.start_diff_side OR diff_side IS NOT excluded.diff_side "
            "OR body IS NOT excluded.body OR author_login IS NOT excluded.author_login "
            "OR author_avatar_url IS NOT excluded.author_avatar_url OR remote_url IS NOT excluded.remote_url "
            "OR created_at IS NOT excluded.created_at OR updated_at IS NOT excluded.updated_at "
            "OR is_resolved IS NOT excluded.is_resolved OR is_outdated IS NOT excluded.is_outdated");
    });
    for (const auto& r : records) {
        if (r.workspace_id != workspace_id || r.pr_node_id != pr_node_id)
            throw AppError::other("GitHub feedback reconciliation received a mismatched workspace or PR");
        sql("remember github feedback id", [&] {
            seen.bind(1, r.comment_id).run();
            seen.reset();
        });
        sql("upsert github feedback", [&] {
            upsert
                .bind_all(r.workspace_id, r.pr_node_id, r.kind, r.comment_id, r.thread_id, r.reply_to_comment_id,
                          r.file_path, r.line, r.start_line, r.start_diff_side, r.diff_side, r.body, r.author_login,
                          r.author_avatar_url, r.remote_url, r.created_at, r.updated_at, r.is_resolved, r.is_outdated)
                .run();
            upsert.reset();
        });
    }
    run(*c, "delete missing github feedback",
        "DELETE FROM github_pr_feedback WHERE workspace_id = ?1 AND pr_node_id = ?2 "
        "AND comment_id NOT IN (SELECT comment_id FROM temp.github_pr_feedback_seen)",
        workspace_id, pr_node_id);
    sql("clear github feedback seen set", [&] { c->exec("DELETE FROM temp.github_pr_feedback_seen"); });
    tx.commit("reconcile github feedback commit");
}

std::vector<GithubPrFeedbackRecord> list_github_pr_feedback_from_conn(sqlite::Conn& conn, std::string_view workspace_id,
                                                                      std::string_view pr_node_id) {
    return sqlite::collect(
        conn,
        "SELECT workspace_id, pr_node_id, kind, comment_id, thread_id, reply_to_comment_id, file_path, line, start_line, "
        "start_diff_side, diff_side, body, author_login, author_avatar_url, remote_url, created_at, updated_at, "
        "is_resolved, is_outdated FROM github_pr_feedback WHERE workspace_id = ?1 AND pr_node_id = ?2 "
        "ORDER BY COALESCE(created_at, ''), comment_id",
        {"prepare list_github_pr_feedback", "query list_github_pr_feedback", "row list_github_pr_feedback"},
        read_feedback, workspace_id, pr_node_id);
}

std::vector<GithubPrFeedbackRecord> ReviewStore::list_github_pr_feedback(std::string_view workspace_id,
                                                                         std::string_view pr_node_id) const {
    auto c = read();
    return list_github_pr_feedback_from_conn(*c, workspace_id, pr_node_id);
}

}  // namespace klavora::db
