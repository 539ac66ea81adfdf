#pragma once
// What a workspace's changes are measured against, and the change lists built on it.

#include "src/workspaces/workspace_changes/change_list.h"

#include "src/storage/db/db.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace klavora::workspace_changes {

using OptText = std::optional<std::string>;

inline constexpr std::string_view kCheckpointRefPrefix = "refs/klavora-checkpoints/";

// The merge base of HEAD with the workspace's target branch (or the repository's default
// branch), or that branch's ref name, or "HEAD" when there is none. `db` defaults to the
// process-wide pools; an unreadable workspace or project falls back to the repository default.
std::string resolve_change_base(const stdfs::path& folder, const OptText& workspace_id, const db::Db& db = db::Db());
// As above, preferring the base branch of the branch's open pull request; `limit` bounds the
// pull-request query only.
std::string pr_aware_base_bounded(const stdfs::path& folder, const OptText& workspace_id,
                                  std::chrono::milliseconds limit, const db::Db& db = db::Db());
// Forgets the cached default branch of the folder (after its target branch changed).
void invalidate_change_base(const stdfs::path& folder);

std::vector<FileChange> workspace_changes(const stdfs::path& folder, const OptText& workspace_id,
                                          const db::Db& db = db::Db());
std::vector<FileChange> workspace_changes_after_pr_merge(const stdfs::path& folder, const OptText& merge_commit,
                                                         const OptText& expected_branch, const OptText& workspace_id,
                                                         const db::Db& db = db::Db());

// The paths a checkpoint left out when it was saved (the checkpoint store answers this).
using SkippedPaths = std::function<std::vector<std::string>(const stdfs::path& folder, const std::string& id)>;
// Changes between two checkpoints, or a checkpoint and "current" (HEAD). Deletions of files that
// the later checkpoint skipped when it was saved are hidden.
std::vector<FileChange> diff_summary(const stdfs::path& folder, const std::string& earlier, const std::string& later);
// As above, asking `skipped_paths` instead of the checkpoint store.
std::vector<FileChange> diff_summary(const stdfs::path& folder, const std::string& earlier, const std::string& later,
                                     const SkippedPaths& skipped_paths);

}  // namespace klavora::workspace_changes
