#pragma once
// The stored form of a checkpoint: id rule, ref name, commit message with its key lines, and
// the records of files left out of a checkpoint.

#include "src/workspaces/checkpointer/runner.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::checkpointer::snapshot {

inline constexpr std::string_view kRefPrefix = "refs/klavora-checkpoints/";
inline constexpr std::string_view kAuthorName = "Klavora";
inline constexpr std::string_view kAuthorEmail = "checkpoints@klavora.invalid";

inline std::string ref_for(std::string_view id) { return std::string(kRefPrefix) + std::string(id); }

bool is_valid_id(std::string_view id);

std::string render_message(std::string_view id, const std::optional<std::string>& head, std::string_view index_tree,
                           std::string_view worktree_tree, std::string_view created,
                           const std::vector<std::string>& rules, const std::vector<std::string>& records);

// The "Exclude: " record of a left-out file, or nullopt when the path cannot have one.
std::optional<std::string> large_record(std::string_view path);
// The path a record stands for, or nullopt when the text is not a record.
std::optional<std::string> large_record_path(std::string_view record);
// Sorts one "Exclude: " value of a read message into rules or large-file paths.
void record_exclude(std::string_view value, std::vector<std::string>& rules, std::vector<std::string>& large);

// The git failure for output that cannot be read.
runner::GitError unexpected(std::string_view command);
// `git write-tree` with the runner's index; the tree id.
std::string write_tree(const runner::Git& git);

}  // namespace klavora::checkpointer::snapshot
