#pragma once
// Read-only facts about projects, workspaces, chats and transcripts that agents ask for through
// the workspace bridge. Each request borrows one pooled read connection; nothing is written.

#include "src/storage/db/db.h"
#include "src/storage/db/workspaces.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace klavora::transcript_index {
struct ChatConn;
}

namespace klavora::agent_reads {

using Json = nlohmann::ordered_json;

// The chat an agent request comes from.
struct Caller {
    std::string chat_id;
    std::optional<std::string> workspace_id;
    std::optional<std::string> cwd;

    // Fails with "missing chatSessionId" or "resolve caller: ...".
    static Caller resolve(sqlite::Conn& conn, const Json& args);
};

// Where the diff summary of `zem_workspace_status` is taken: the caller's working directory.
struct DiffTarget {
    std::string cwd;
    std::string workspace_id;
};

// How the diff summary is produced; the defaults run git in the working directory.
struct DiffOptions {
    std::function<bool(const std::string& cwd)> git_unavailable;
    // Returns the stat summary text (one "+N -M" line per file, then "{n} file(s) changed").
    std::function<std::string(const std::string& cwd, const std::string& workspace_id)> producer;
    std::chrono::milliseconds wait{9000};
};

struct Context {
    db::Db db;
    DiffOptions diff;
    // The search body; the application's transcript index when empty.
    std::function<Json(const transcript_index::ChatConn&, const Json& args)> search;
};

// The bridge's entry: answers the op or throws AppError with the text for the agent.
Json dispatch(std::string_view op, const Json& args);
Json dispatch(const Context& context, std::string_view op, const Json& args);

Json whoami_with_conn(sqlite::Conn& conn, const Caller& caller);
Json origin_json(const std::optional<std::string>& origin_chat_id);
// The chat's own editor project unless empty (unlinked), else the workspace's.
std::optional<std::string> chat_editor_project(const sqlite::Stmt& row, int chat_col, int workspace_col);

using DefaultBranches = std::unordered_map<std::string, std::optional<std::string>>;

Json list_projects_with_conn(sqlite::Conn& conn);
Json list_workspaces_with_conn(sqlite::Conn& conn, const Caller& caller, const Json& args);
std::pair<Json, std::optional<DiffTarget>> workspace_status_with_conn(sqlite::Conn& conn, const Caller& caller,
                                                                      const Json& args);
Json attach_workspace_diff(Json status, const std::optional<DiffTarget>& target, const DiffOptions& options = {});
Json workspace_json(const db::Workspace& workspace, const DefaultBranches& branches,
                    const std::set<std::string>& scheduled_only, const Caller& caller);
DefaultBranches default_branches(sqlite::Conn& conn);
std::optional<std::tuple<std::int64_t, std::int64_t, std::int64_t>> parse_stat_summary(std::string_view text);
// The stat summary of the working tree against HEAD, from the git program; empty when unchanged.
std::string git_stat_summary(const std::string& cwd, std::chrono::milliseconds bound);

Json list_chats_with_conn(sqlite::Conn& conn, const Caller& caller, const Json& args);
Json read_chat_with_conn(sqlite::Conn& conn, const Json& args);

}  // namespace klavora::agent_reads
