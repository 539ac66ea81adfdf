#pragma once
// The two versions of one file for the diff view, and the revert of one file.

#include "src/workspaces/workspace_changes/change_base.h"

#include <nlohmann/json_fwd.hpp>

namespace klavora::workspace_changes {

struct FileDiffContent {
    std::string old_text;
    std::string new_text;
    std::string status;  // "added", "deleted", "modified" or "conflicted"
    bool is_binary = false;
    std::string old_ref;
    std::string new_ref;
    bool truncated = false;
};

// {"oldText", "newText", "status", "isBinary", "oldRef", "newRef", "truncated"} in that order.
void to_json(nlohmann::ordered_json& j, const FileDiffContent& diff);
void to_json(nlohmann::json& j, const FileDiffContent& diff);

inline constexpr std::uint64_t kNeverShownBytes = 10 * 1024 * 1024;
inline constexpr std::uint64_t kAlwaysShownBytes = 300 * 1024;
inline constexpr std::uint64_t kShownChangedLines = 500;

// A relative path from outside that names something inside the workspace: not empty, not
// absolute, no ".." component and no symbolic link leading out (a link as the last component
// counts only with `follow_last`). Throws AppError "{label}: path is outside the workspace: {path}".
void check_workspace_path(const stdfs::path& folder, const std::string& path, std::string_view label,
                          bool follow_last = true);

// The bytes of "{revision}:./{path}", or nothing when git cannot show them.
std::optional<std::string> git_show_bytes(const stdfs::path& folder, const std::string& revision,
                                          const std::string& path);

struct DiffSide {
    std::string ref;
    std::optional<std::string> content;
};
// Side texts: "WORKTREE", "BASE", "HEAD", a full ref ("refs/...") or a checkpoint id.
DiffSide resolve_diff_side(const stdfs::path& folder, const std::string& path, const std::string& side,
                           const OptText& workspace_id, const db::Db& db = db::Db());

// Missing or unshowable content is reported through the result; only a path that leaves the
// workspace throws (AppError).
FileDiffContent file_diff(const stdfs::path& folder, const std::string& path, const std::string& old_side,
                          const std::string& new_side, const OptText& workspace_id, const db::Db& db = db::Db());

enum class RevertOutcome { Reverted, NotFound, Skipped };
std::string_view outcome_word(RevertOutcome outcome);  // "reverted", "not_found", "skipped"

// A tracked file back to HEAD (or out of the index), an untracked one deleted. Throws AppError
// when git cannot start or the file cannot be deleted.
RevertOutcome revert_file(const stdfs::path& folder, const std::string& path);

}  // namespace klavora::workspace_changes
