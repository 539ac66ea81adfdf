#pragma once
// The review feedback of a pull request: its review threads with all their comments, its general
// comments, and whether an AI review agent is reviewing or has passed its current head. Read from
// GitHub's GraphQL API through `gh`, kept in the local database as the last known-good copy, and
// shown with paths relative to the workspace folder.

#include "src/storage/db/db.h"
#include "src/ui_commands/git_commands/runners.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace klavora::git_commands {

using Json = nlohmann::json;

struct GitPrReviewComment {
    std::string id, body;
    OptText author_login, author_avatar_url, url, created_at, updated_at, reply_to_comment_id;
    bool operator==(const GitPrReviewComment&) const = default;
};
void to_json(nlohmann::ordered_json& j, const GitPrReviewComment& c);

struct GitPrReviewThread {
    std::string id;
    bool is_resolved = false, is_outdated = false;
    std::string path;
    std::optional<std::int64_t> line, start_line;
    OptText start_diff_side, diff_side;
    std::vector<GitPrReviewComment> comments;
    bool operator==(const GitPrReviewThread&) const = default;
};
void to_json(nlohmann::ordered_json& j, const GitPrReviewThread& t);

enum class AgentReview { Unknown, Running, Clean };

struct GitPrFeedbackSnapshot {
    std::vector<GitPrReviewThread> threads;
    std::vector<GitPrReviewComment> general_comments;
    AgentReview agent_review = AgentReview::Unknown;
    OptText agent_review_head_oid;
};
// {"threads", "generalComments", "agentReview", "agentReviewHeadOid"}
void to_json(nlohmann::ordered_json& j, const GitPrFeedbackSnapshot& s);

struct FeedbackThreads {
    std::vector<GitPrReviewThread> threads;
    AgentReview agent_review = AgentReview::Unknown;
    OptText head_oid;
};

// The GraphQL call with the variables "id" and "cursor" ("null" sends a JSON null). Throws AppError.
Json run_feedback_graphql(const std::string& worktree, std::string_view query, const std::string& id,
                          const std::string& cursor);
FeedbackThreads fetch_all_feedback_threads(const std::string& worktree, const std::string& pr_node_id);
std::vector<GitPrReviewComment> fetch_all_general_pr_comments(const std::string& worktree, const std::string& pr_node_id);
GitPrReviewComment parse_feedback_comment(const Json& node, std::string_view label);
// The agent state and the head commit from the first page of the thread query; "now" in
// milliseconds since the epoch.
std::pair<AgentReview, OptText> parse_agent_review_state(const Json& response, std::int64_t now_ms,
                                                         std::optional<std::int64_t>* thumbs_up_ms = nullptr);

std::vector<db::GithubPrFeedbackRecord> feedback_records(const std::string& workspace_id, const std::string& pr_node_id,
                                                         const std::vector<GitPrReviewThread>& threads,
                                                         const std::vector<GitPrReviewComment>& general);
GitPrFeedbackSnapshot snapshot_from_feedback_records(const std::vector<db::GithubPrFeedbackRecord>& records);
// a//b/./c under the prefix apps/web/ ... -> relative to the workspace folder.
std::string feedback_path_relative_to_workspace(std::string_view path, std::string_view prefix);
void make_feedback_paths_workspace_relative(const Services& s, const std::string& worktree,
                                            std::vector<GitPrReviewThread>& threads);

// Keeps overlapping syncs of one workspace from writing out of order: only the newest one writes.
class PrFeedbackSyncCoordinator {
public:
    std::uint64_t begin(const std::string& workspace_id);
    void finish(const std::string& workspace_id, std::uint64_t generation);
    bool is_latest(const std::string& workspace_id, std::uint64_t generation) const;

private:
    std::uint64_t counter_ = 0;
    std::map<std::string, std::set<std::uint64_t>> active_;
    std::map<std::string, std::uint64_t> latest_;
};

// The process-wide coordinator and its mutex.
std::pair<PrFeedbackSyncCoordinator&, std::mutex&> pr_feedback_sync_coordinator();

// The command bodies. The sync's generation was begun by the caller; the body finishes it.
GitPrFeedbackSnapshot git_pr_feedback_sync(const Services& s, const db::Db& db, const std::string& worktree,
                                           const std::string& workspace_id, const std::string& pr_node_id,
                                           std::uint64_t generation);
GitPrFeedbackSnapshot git_pr_feedback_list(const Services& s, const db::Db& db, const std::string& worktree,
                                           const std::string& workspace_id, const std::string& pr_node_id);
std::vector<GitPrReviewThread> git_pr_review_threads(const Services& s, const std::string& worktree,
                                                     const std::string& pr_node_id);

}  // namespace klavora::git_commands
