#include "src/ui_commands/git_commands/pr_feedback.h"

#include "src/base/error/error.h"
#include "src/base/text/utf8.h"
#include "src/storage/db/review.h"
#include "src/ui_commands/git_commands/checks.h"

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <limits>
#include <thread>
#include <unordered_map>

namespace klavora::git_commands {
namespace {

constexpr std::chrono::seconds kGraphqlLimit{30};
constexpr std::chrono::seconds kPrefixLimit{10};
constexpr int kMaxPages = 100;
constexpr std::int64_t kRunningWindowMs = 3600 * 1000;
constexpr const char* kAgents[] = {"claude", "chatgpt-codex-connector"};

constexpr std::string_view kThreadsQuery = R"(query($id: ID!, $cursor: String) {
  node(id: $id) {
    ... on PullRequest {
      reactionGroups {
        content
        reactors(first: 100) {
          totalCount
          edges {
            reactedAt
            node {
              __typename
              ... on Bot { login }
            }
          }
        }
      }
      commits(last: 1) {
        nodes { commit { oid committedDate } }
      }
      timelineItems(last: 1, itemTypes: [HEAD_REF_FORCE_PUSHED_EVENT]) {
        nodes {
          ... on HeadRefForcePushedEvent { createdAt }
        }
      }
      reviewThreads(first: 100, after: $cursor) {
        nodes {
          id
          isResolved
          isOutdated
          path
          line
          startLine
          startDiffSide
          diffSide
          comments(first: 100) {
            nodes {
              id
              body
              author { login avatarUrl }
              url
              createdAt
              updatedAt
              replyTo { id }
            }
            pageInfo { hasNextPage endCursor }
          }
        }
        pageInfo { hasNextPage endCursor }
      }
    }
  }
})";

constexpr std::string_view kThreadCommentsQuery = R"(query($id: ID!, $cursor: String) {
  node(id: $id) {
    ... on PullRequestReviewThread {
      comments(first: 100, after: $cursor) {
        nodes {
          id
          body
          author { login avatarUrl }
          url
          createdAt
          updatedAt
          replyTo { id }
        }
        pageInfo { hasNextPage endCursor }
      }
    }
  }
})";

constexpr std::string_view kGeneralCommentsQuery = R"(query($id: ID!, $cursor: String) {
  node(id: $id) {
    ... on PullRequest {
      comments(first: 100, after: $cursor) {
        nodes {
          id
          body
          author { login avatarUrl }
          url
          createdAt
          updatedAt
        }
        pageInfo { hasNextPage endCursor }
      }
    }
  }
})";

template <class T>
nlohmann::ordered_json opt(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(nullptr);
}

const Json* at(const Json& j, const char* pointer) {
    try {
        const Json& v = j.at(Json::json_pointer(pointer));
        return &v;
    } catch (const std::exception&) {
        return nullptr;
    }
}

OptText non_empty(const Json* v) {
    return v && v->is_string() && !v->get_ref<const std::string&>().empty() ? OptText(v->get<std::string>()) : std::nullopt;
}

std::optional<std::int64_t> int64_of(const Json* v) {
    if (!v) return std::nullopt;
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(v->get<std::uint64_t>());
    return std::nullopt;
}

void check_errors(const Json& response, std::string_view label) {
    auto errors = response.find("errors");
    if (errors != response.end() && errors->is_array() && !errors->empty())
        throw AppError::other(fmt::format("GitHub {} query failed: {}", label, errors->dump()));
}

struct Page {
    std::vector<GitPrReviewComment> comments;
    OptText end_cursor;
    bool has_next = false;
};

// "nodes" and "pageInfo" of a connection; `what` names it in the fixed texts.
void page_info(const Json& connection, std::string_view what, bool& has_next, OptText& cursor) {
    auto info = connection.find("pageInfo");
    if (info == connection.end() || !info->is_object()) throw AppError::other(fmt::format("GitHub returned no {} page info", what));
    auto next = info->find("hasNextPage");
    if (next == info->end() || !next->is_boolean())
        throw AppError::other(fmt::format("GitHub returned invalid {} page info", what));
    has_next = next->get<bool>();
    auto end = info->find("endCursor");
    cursor = end != info->end() ? non_empty(&*end) : std::nullopt;
    if (has_next && !cursor) throw AppError::other(fmt::format("GitHub {} pagination omitted its cursor", what));
}

Page parse_comments_connection(const Json& connection, std::string_view label) {
    Page page;
    auto nodes = connection.find("nodes");
    if (nodes == connection.end() || !nodes->is_array())
        throw AppError::other(fmt::format("GitHub returned invalid {} data", label));
    for (const auto& node : *nodes)
        if (!node.is_null()) page.comments.push_back(parse_feedback_comment(node, label));
    page_info(connection, label, page.has_next, page.end_cursor);
    return page;
}

bool is_agent(const Json& edge) {
    auto type = at(edge, "/node/__typename");
    auto login = at(edge, "/node/login");
    if (!type || *type != "Bot" || !login || !login->is_string()) return false;
    for (auto agent : kAgents)
        if (*login == agent) return true;
    return false;
}

std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string lossy_trim(std::string_view bytes) { return std::string(utf8::trim(utf8::lossy(bytes))); }

}  // namespace

void to_json(nlohmann::ordered_json& j, const GitPrReviewComment& c) {
    j = {{"id", c.id},
         {"body", c.body},
         {"authorLogin", opt(c.author_login)},
         {"authorAvatarUrl", opt(c.author_avatar_url)},
         {"url", opt(c.url)},
         {"createdAt", opt(c.created_at)},
         {"updatedAt", opt(c.updated_at)},
         {"replyToCommentId", opt(c.reply_to_comment_id)}};
}

void to_json(nlohmann::ordered_json& j, const GitPrReviewThread& t) {
    j = {{"id", t.id},
         {"isResolved", t.is_resolved},
         {"isOutdated", t.is_outdated},
         {"path", t.path},
         {"line", opt(t.line)},
         {"startLine", opt(t.start_line)},
         {"startDiffSide", opt(t.start_diff_side)},
         {"diffSide", opt(t.diff_side)},
         {"comments", t.comments}};
}

void to_json(nlohmann::ordered_json& j, const GitPrFeedbackSnapshot& s) {
    const char* review = s.agent_review == AgentReview::Running ? "running" : s.agent_review == AgentReview::Clean ? "clean" : "unknown";
    j = {{"threads", s.threads},
         {"generalComments", s.general_comments},
         {"agentReview", review},
         {"agentReviewHeadOid", opt(s.agent_review_head_oid)}};
}

Json run_feedback_graphql(const std::string& worktree, std::string_view query, const std::string& id,
                          const std::string& cursor) {
    // Variables and query each travel inside one "name=value" argument.
    auto flag = [](const std::string& value) { return value == "null" ? std::string("-F") : std::string("-f"); };
    std::vector<std::string> args = {"api",        "graphql",        flag(id), "id=" + id, flag(cursor), "cursor=" + cursor,
                                     "-f", "query=" + std::string(query)};
    auto run = gh(worktree, args, kGraphqlLimit);
    if (!run.success()) {
        auto message = out_message(run);
        throw AppError::other(message.empty() ? "Could not load GitHub PR feedback" : message);
    }
    try {
        return Json::parse(run.out);
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("Invalid GitHub response: {}", e.what()));
    }
}

GitPrReviewComment parse_feedback_comment(const Json& node, std::string_view label) {
    GitPrReviewComment c;
    auto id = non_empty(at(node, "/id"));
    if (!id) throw AppError::other(fmt::format("GitHub {} entry omitted its id", label));
    c.id = *id;
    auto body = at(node, "/body");
    if (!body || !body->is_string()) throw AppError::other(fmt::format("GitHub {} entry omitted its body", label));
    c.body = body->get<std::string>();
    c.author_login = non_empty(at(node, "/author/login"));
    c.author_avatar_url = non_empty(at(node, "/author/avatarUrl"));
    c.url = non_empty(at(node, "/url"));
    if (!c.url) throw AppError::other(fmt::format("GitHub {} entry omitted its URL", label));
    c.created_at = non_empty(at(node, "/createdAt"));
    if (!c.created_at) throw AppError::other(fmt::format("GitHub {} entry omitted its creation time", label));
    c.updated_at = non_empty(at(node, "/updatedAt"));
    if (!c.updated_at) throw AppError::other(fmt::format("GitHub {} entry omitted its update time", label));
    c.reply_to_comment_id = non_empty(at(node, "/replyTo/id"));
    return c;
}

std::pair<AgentReview, OptText> parse_agent_review_state(const Json& response, std::int64_t now,
                                                         std::optional<std::int64_t>* thumbs_up_out) {
    auto node = at(response, "/data/node");
    if (!node || !node->is_object()) return {AgentReview::Unknown, std::nullopt};
    auto head_oid = non_empty(at(*node, "/commits/nodes/0/commit/oid"));
    auto committed = at(*node, "/commits/nodes/0/commit/committedDate");
    auto head_time = committed && committed->is_string() ? rfc3339_millis(committed->get<std::string>()) : std::nullopt;
    auto groups = node->find("reactionGroups");
    if (!head_time || groups == node->end() || !groups->is_array()) return {AgentReview::Unknown, std::nullopt};
    if (auto forced = at(*node, "/timelineItems/nodes/0/createdAt"); forced && forced->is_string())
        if (auto t = rfc3339_millis(forced->get<std::string>()); t && *t > *head_time) head_time = t;
    auto reaction_time = [&](std::string_view content) {
        std::optional<std::int64_t> latest;
        for (const auto& g : *groups) {
            if (!g.is_object() || g.value("content", "") != content) continue;
            auto edges = at(g, "/reactors/edges");
            if (!edges || !edges->is_array()) continue;
            for (const auto& e : *edges) {
                if (!is_agent(e)) continue;
                auto when = at(e, "/reactedAt");
                auto t = when && when->is_string() ? rfc3339_millis(when->get<std::string>()) : std::nullopt;
                if (t && *t >= *head_time && (!latest || *t > *latest)) latest = t;
            }
        }
        return latest;
    };
    auto eyes = reaction_time("EYES");
    auto thumbs = reaction_time("THUMBS_UP");
    if (thumbs_up_out) *thumbs_up_out = thumbs;
    if (eyes && now - *eyes <= kRunningWindowMs) return {AgentReview::Running, head_oid};
    for (const auto& g : *groups) {
        if (!g.is_object() || g.value("content", "") != "EYES") continue;
        auto total = at(g, "/reactors/totalCount");
        bool complete = total && total->is_number_integer() && int64_of(total) && *int64_of(total) >= 0 && *int64_of(total) <= 100;
        if (!complete) return {AgentReview::Unknown, head_oid};
    }
    if (!eyes) return {thumbs ? AgentReview::Clean : AgentReview::Unknown, head_oid};
    return {thumbs && *thumbs >= *eyes ? AgentReview::Clean : AgentReview::Unknown, head_oid};
}

FeedbackThreads fetch_all_feedback_threads(const std::string& worktree, const std::string& pr_node_id) {
    FeedbackThreads out;
    std::optional<std::int64_t> thumbs_up;
    std::string cursor = "null";
    for (int page = 1;; ++page) {
        auto response = run_feedback_graphql(worktree, kThreadsQuery, pr_node_id, cursor);
        if (page == 1) std::tie(out.agent_review, out.head_oid) = parse_agent_review_state(response, now_ms(), &thumbs_up);
        check_errors(response, "review threads");
        auto connection = at(response, "/data/node/reviewThreads");
        if (!connection || connection->is_null()) throw AppError::other("GitHub returned no review-thread data");
        auto nodes = connection->find("nodes");
        if (nodes == connection->end() || !nodes->is_array()) throw AppError::other("GitHub returned invalid review-thread data");
        struct Pending {
            GitPrReviewThread thread;
            Page comments;
        };
        std::vector<Pending> threads;
        for (const auto& node : *nodes) {
            if (node.is_null()) continue;
            Pending p;
            auto id = non_empty(at(node, "/id"));
            if (!id) throw AppError::other("GitHub review thread omitted its id");
            p.thread.id = *id;
            auto path = non_empty(at(node, "/path"));
            if (!path) throw AppError::other("GitHub review thread omitted its path");
            p.thread.path = *path;
            auto comments = node.find("comments");
            if (comments == node.end()) throw AppError::other("GitHub review thread omitted comments");
            p.comments = parse_comments_connection(*comments, "review comments");
            auto resolved = node.find("isResolved");
            if (resolved == node.end() || !resolved->is_boolean())
                throw AppError::other("GitHub review thread omitted its resolved state");
            p.thread.is_resolved = resolved->get<bool>();
            auto outdated = node.find("isOutdated");
            if (outdated == node.end() || !outdated->is_boolean())
                throw AppError::other("GitHub review thread omitted its outdated state");
            p.thread.is_outdated = outdated->get<bool>();
            p.thread.line = int64_of(at(node, "/line"));
            p.thread.start_line = int64_of(at(node, "/startLine"));
            p.thread.start_diff_side = non_empty(at(node, "/startDiffSide"));
            p.thread.diff_side = non_empty(at(node, "/diffSide"));
            threads.push_back(std::move(p));
        }
        bool has_next = false;
        OptText end_cursor;
        page_info(*connection, "review-thread", has_next, end_cursor);
        for (auto& p : threads) {
            auto comments = std::move(p.comments.comments);
            bool more = p.comments.has_next;
            OptText comment_cursor = p.comments.end_cursor;
            for (int extra = 1; more; ++extra) {
                auto r = run_feedback_graphql(worktree, kThreadCommentsQuery, p.thread.id, *comment_cursor);
                check_errors(r, "review comments");
                auto conn = at(r, "/data/node/comments");
                if (!conn || conn->is_null()) throw AppError::other("GitHub returned no review-comment data");
                auto next = parse_comments_connection(*conn, "review comments");
                for (auto& c : next.comments) comments.push_back(std::move(c));
                more = next.has_next;
                comment_cursor = next.end_cursor;
                if (extra == kMaxPages) throw AppError::other("GitHub review-comment pagination exceeded 100 pages");
            }
            p.thread.comments = std::move(comments);
            out.threads.push_back(std::move(p.thread));
        }
        if (!has_next) break;
        if (page == kMaxPages) throw AppError::other("GitHub review-thread pagination exceeded 100 pages");
        cursor = *end_cursor;
    }
    if (out.agent_review == AgentReview::Clean) {
        for (const auto& t : out.threads) {
            if (t.comments.empty() || !t.comments[0].author_login) continue;
            const auto& login = *t.comments[0].author_login;
            if (login != kAgents[0] && login != kAgents[1]) continue;
            auto created = t.comments[0].created_at ? rfc3339_millis(*t.comments[0].created_at) : std::nullopt;
            bool open = !t.is_resolved && !t.is_outdated;
            if (open || (created && thumbs_up && *created > *thumbs_up)) {
                out.agent_review = AgentReview::Unknown;
                break;
            }
        }
    }
    return out;
}

std::vector<GitPrReviewComment> fetch_all_general_pr_comments(const std::string& worktree, const std::string& pr_node_id) {
    std::vector<GitPrReviewComment> out;
    std::string cursor = "null";
    for (int page = 1;; ++page) {
        auto response = run_feedback_graphql(worktree, kGeneralCommentsQuery, pr_node_id, cursor);
        check_errors(response, "general PR comments");
        auto connection = at(response, "/data/node/comments");
        if (!connection || connection->is_null()) throw AppError::other("GitHub returned no general PR-comment data");
        auto parsed = parse_comments_connection(*connection, "general PR comments");
        for (auto& c : parsed.comments) {
            c.reply_to_comment_id.reset();
            out.push_back(std::move(c));
        }
        if (!parsed.has_next) break;
        if (page == kMaxPages) throw AppError::other("GitHub general PR-comment pagination exceeded 100 pages");
        cursor = *parsed.end_cursor;
    }
    return out;
}

std::vector<db::GithubPrFeedbackRecord> feedback_records(const std::string& workspace_id, const std::string& pr_node_id,
                                                         const std::vector<GitPrReviewThread>& threads,
                                                         const std::vector<GitPrReviewComment>& general) {
    std::vector<db::GithubPrFeedbackRecord> out;
    auto base = [&](const GitPrReviewComment& c, const char* kind) {
        db::GithubPrFeedbackRecord r;
        r.workspace_id = workspace_id;
        r.pr_node_id = pr_node_id;
        r.kind = kind;
        r.comment_id = c.id;
        r.body = c.body;
        r.author_login = c.author_login;
        r.author_avatar_url = c.author_avatar_url;
        r.remote_url = c.url;
        r.created_at = c.created_at;
        r.updated_at = c.updated_at;
        return r;
    };
    for (const auto& t : threads)
        for (const auto& c : t.comments) {
            auto r = base(c, "review");
            r.thread_id = t.id;
            r.reply_to_comment_id = c.reply_to_comment_id;
            r.file_path = t.path;
            r.line = t.line;
            r.start_line = t.start_line;
            r.start_diff_side = t.start_diff_side;
            r.diff_side = t.diff_side;
            r.is_resolved = t.is_resolved;
            r.is_outdated = t.is_outdated;
            out.push_back(std::move(r));
        }
    for (const auto& c : general) out.push_back(base(c, "general"));
    return out;
}

GitPrFeedbackSnapshot snapshot_from_feedback_records(const std::vector<db::GithubPrFeedbackRecord>& records) {
    GitPrFeedbackSnapshot s;
    std::unordered_map<std::string, std::size_t> position;
    for (const auto& r : records) {
        GitPrReviewComment c{r.comment_id,  r.body,       r.author_login, r.author_avatar_url,
                             r.remote_url, r.created_at, r.updated_at,   r.reply_to_comment_id};
        if (r.kind == "general") {
            s.general_comments.push_back(std::move(c));
            continue;
        }
        if (!r.thread_id || !r.file_path) continue;
        auto [it, added] = position.try_emplace(*r.thread_id, s.threads.size());
        if (added) {
            GitPrReviewThread t;
            t.id = *r.thread_id;
            t.is_resolved = r.is_resolved;
            t.is_outdated = r.is_outdated;
            t.path = *r.file_path;
            t.line = r.line;
            t.start_line = r.start_line;
            t.start_diff_side = r.start_diff_side;
            t.diff_side = r.diff_side;
            s.threads.push_back(std::move(t));
        }
        s.threads[it->second].comments.push_back(std::move(c));
    }
    return s;
}

std::string feedback_path_relative_to_workspace(std::string_view path, std::string_view prefix) {
    auto split = [](std::string_view s) {
        std::vector<std::string_view> parts;
        while (true) {
            auto slash = s.find('/');
            auto part = s.substr(0, slash);
            if (!part.empty() && part != ".") parts.push_back(part);
            if (slash == std::string_view::npos) break;
            s.remove_prefix(slash + 1);
        }
        return parts;
    };
    auto p = split(path), q = split(prefix);
    std::size_t j = 0;
    while (j < p.size() && j < q.size() && p[j] == q[j]) ++j;
    std::string out;
    for (std::size_t k = j; k < q.size(); ++k) out += (out.empty() ? "" : "/") + std::string("..");
    for (std::size_t k = j; k < p.size(); ++k) out += (out.empty() ? "" : "/") + std::string(p[k]);
    return out.empty() ? "." : out;
}

void make_feedback_paths_workspace_relative(const Services& s, const std::string& worktree,
                                            std::vector<GitPrReviewThread>& threads) {
    if (threads.empty()) return;
    Finished run;
    try {
        run = git(s, worktree, {"rev-parse", "--show-prefix"}, kPrefixLimit);
    } catch (const AppError&) {
        return;
    }
    if (!run.success()) return;
    auto prefix = lossy_trim(run.out);
    if (prefix.empty()) return;
    for (auto& t : threads) t.path = feedback_path_relative_to_workspace(t.path, prefix);
}

std::uint64_t PrFeedbackSyncCoordinator::begin(const std::string& workspace_id) {
    if (counter_ != std::numeric_limits<std::uint64_t>::max()) ++counter_;
    active_[workspace_id].insert(counter_);
    latest_[workspace_id] = counter_;
    return counter_;
}

void PrFeedbackSyncCoordinator::finish(const std::string& workspace_id, std::uint64_t generation) {
    auto it = active_.find(workspace_id);
    if (it == active_.end()) return;
    it->second.erase(generation);
    if (it->second.empty()) {
        active_.erase(it);
        latest_.erase(workspace_id);
    }
}

bool PrFeedbackSyncCoordinator::is_latest(const std::string& workspace_id, std::uint64_t generation) const {
    auto it = latest_.find(workspace_id);
    return it != latest_.end() && it->second == generation;
}

std::pair<PrFeedbackSyncCoordinator&, std::mutex&> pr_feedback_sync_coordinator() {
    static PrFeedbackSyncCoordinator coordinator;
    static std::mutex mutex;
    return {coordinator, mutex};
}

GitPrFeedbackSnapshot git_pr_feedback_sync(const Services& s, const db::Db& db, const std::string& worktree,
                                           const std::string& workspace_id, const std::string& pr_node_id,
                                           std::uint64_t generation) {
    // Both fetches at once; a worker that dies is reported, never thrown past this point.
    auto threads_job = std::async(std::launch::async, [&] { return fetch_all_feedback_threads(worktree, pr_node_id); });
    auto general_job = std::async(std::launch::async, [&] { return fetch_all_general_pr_comments(worktree, pr_node_id); });
    std::optional<AppError> failure;
    FeedbackThreads fetched;
    std::vector<GitPrReviewComment> general;
    std::optional<std::vector<db::GithubPrFeedbackRecord>> records;
    try {
        fetched = threads_job.get();
    } catch (const AppError& e) {
        failure = e;
    } catch (const std::exception&) {
        failure = AppError::other("GitHub review-thread worker panicked");
    }
    try {
        general = general_job.get();
        if (!failure) records = feedback_records(workspace_id, pr_node_id, fetched.threads, general);
    } catch (const AppError&) {
        // The cached general comments stand in; nothing is written.
        try {
            general = snapshot_from_feedback_records(db.review().list_github_pr_feedback(workspace_id, pr_node_id))
                          .general_comments;
        } catch (const std::exception&) {
            general.clear();
        }
    } catch (const std::exception&) {
        if (!failure) failure = AppError::other("GitHub PR-comment worker panicked");
    }
    std::optional<AppError> store_failure;
    bool latest = false;
    {
        auto [coordinator, mutex] = pr_feedback_sync_coordinator();
        std::lock_guard lock(mutex);
        latest = coordinator.is_latest(workspace_id, generation);
        if (latest && records && !failure) {
            try {
                db.review().reconcile_github_pr_feedback(workspace_id, pr_node_id, *records);
            } catch (const std::exception& e) {
                store_failure = AppError::other(e.what());
            }
        }
        coordinator.finish(workspace_id, generation);
    }
    if (failure) throw *failure;
    if (store_failure) throw *store_failure;
    GitPrFeedbackSnapshot snapshot{std::move(fetched.threads), std::move(general), fetched.agent_review, fetched.head_oid};
    if (!latest) {
        snapshot.agent_review = AgentReview::Unknown;
        snapshot.agent_review_head_oid.reset();
    }
    make_feedback_paths_workspace_relative(s, worktree, snapshot.threads);
    return snapshot;
}

GitPrFeedbackSnapshot git_pr_feedback_list(const Services& s, const db::Db& db, const std::string& worktree,
                                           const std::string& workspace_id, const std::string& pr_node_id) {
    std::vector<db::GithubPrFeedbackRecord> records;
    try {
        records = db.review().list_github_pr_feedback(workspace_id, pr_node_id);
    } catch (const AppError&) {
        throw;
    } catch (const std::exception& e) {
        throw AppError::other(e.what());
    }
    auto snapshot = snapshot_from_feedback_records(records);
    make_feedback_paths_workspace_relative(s, worktree, snapshot.threads);
    return snapshot;
}

std::vector<GitPrReviewThread> git_pr_review_threads(const Services& s, const std::string& worktree,
                                                     const std::string& pr_node_id) {
    auto threads = fetch_all_feedback_threads(worktree, pr_node_id).threads;
    make_feedback_paths_workspace_relative(s, worktree, threads);
    return threads;
}

}  // namespace klavora::git_commands
