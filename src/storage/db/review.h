#pragma once
// Review comments and pull-request feedback of chat.db.

#include "src/storage/db/db.h"

#include <string_view>
#include <vector>

namespace klavora::db {

class ReviewStore : StoreBase {
public:
    using StoreBase::StoreBase;

    void add_review_comment(const ReviewComment& comment) const;
    std::vector<ReviewComment> list_review_comments(std::string_view workspace_id) const;
    void update_review_comment(std::string_view id, std::string_view body) const;
    void delete_review_comment(std::string_view id) const;
    void mark_review_comments_sent(const std::vector<std::string>& ids) const;
    void reconcile_github_pr_feedback(std::string_view workspace_id, std::string_view pr_node_id,
                                      const std::vector<GithubPrFeedbackRecord>& records) const;
    std::vector<GithubPrFeedbackRecord> list_github_pr_feedback(std::string_view workspace_id,
                                                                std::string_view pr_node_id) const;
};

std::vector<GithubPrFeedbackRecord> list_github_pr_feedback_from_conn(sqlite::Conn& conn, std::string_view workspace_id,
                                                                      std::string_view pr_node_id);

}  // namespace klavora::db
