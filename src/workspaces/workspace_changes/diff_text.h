#pragma once
// The plain-text view of a workspace's changes that agents read.

#include "src/workspaces/workspace_changes/change_base.h"

namespace klavora::workspace_changes {

inline constexpr std::size_t kDiffTextLimit = 1'000'000;
// How long the pull-request query may take: the workspace-diff summary and an agent's diff request.
inline constexpr std::chrono::seconds kSummaryPrLimit{4};
inline constexpr std::chrono::seconds kRequestPrLimit{15};

// With `summary`: one line per changed file and a closing count. With `file`: that file's diff
// (or its content when it is new and untracked). Otherwise the whole diff plus the untracked text
// files. `limit` bounds the pull-request query of the summary form. Never fails: an empty text
// stands for nothing to show.
std::string workspace_diff_text_bounded(const stdfs::path& folder, bool summary, const OptText& file,
                                        const OptText& workspace_id, std::chrono::milliseconds limit,
                                        const db::Db& db = db::Db());

// The summary lines of a change list (empty for an empty list).
std::string summary_text(const std::vector<FileChange>& changes);
// Cuts a text longer than the limit at a character boundary and says so at its end.
std::string bound_diff_text(std::string text, std::size_t limit = kDiffTextLimit);

}  // namespace klavora::workspace_changes
