#include "src/ui_commands/review_commands/register.h"

#include "src/host/dispatch/command_helpers.h"
#include "src/storage/db/review.h"
#include "src/ui_commands/review_commands/review_commands_args.h"

#include <nlohmann/json.hpp>

namespace klavora::review_commands {
namespace {

using dispatch::Call;
using dispatch::Json;
using dispatch::PoolJob;

constexpr const char* kDbJoin = dispatch::kDbTaskJoin;

db::ReviewComment new_comment(const ReviewCommentAddArgs& a) {
    db::ReviewComment c;
    c.id = a.id;
    c.workspace_id = a.workspace_id;
    c.chat_session_id = a.chat_session_id;
    c.file_path = a.file_path;
    c.rel_path = a.rel_path;
    c.line = a.line;
    c.end_line = a.end_line;
    c.side = a.side == "old" ? "old" : "new";
    c.body = a.body;
    c.status = "pending";
    c.author = "user";
    return c;
}

}  // namespace

void add_commands(dispatch::CommandTable& t, db::Db db) {
    t.add_task_pool("review_comment_add", kDbJoin, [db](Call& c) -> PoolJob {
        return [db, comment = new_comment(c.arg<ReviewCommentAddArgs>("args"))] {
            return db.review().add_review_comment(comment), Json(nullptr);
        };
    });
    t.add_task_pool("review_comments_list", kDbJoin, [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("workspaceId")] { return Json(db.review().list_review_comments(id)); };
    });
    t.add_task_pool("review_comment_update", kDbJoin, [db](Call& c) -> PoolJob {
        return [db, a = c.arg<ReviewCommentUpdateArgs>("args")] {
            return db.review().update_review_comment(a.id, a.body), Json(nullptr);
        };
    });
    t.add_task_pool("review_comment_delete", kDbJoin, [db](Call& c) -> PoolJob {
        return [db, id = c.arg<std::string>("id")] { return db.review().delete_review_comment(id), Json(nullptr); };
    });
    t.add_task_pool("review_comments_mark_sent", kDbJoin, [db](Call& c) -> PoolJob {
        return [db, ids = c.arg<std::vector<std::string>>("ids")] {
            return db.review().mark_review_comments_sent(ids), Json(nullptr);
        };
    });
}

}  // namespace klavora::review_commands
