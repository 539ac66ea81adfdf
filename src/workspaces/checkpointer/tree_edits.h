#pragma once
// File-system checks and git tree edits of a restore: never write through a symlink, never
// overwrite what stands where the checkpoint needs a folder, leave no empty folders behind.

#include "src/workspaces/checkpointer/parsers.h"
#include "src/workspaces/checkpointer/runner.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace klavora::checkpointer::snapshot {

// The safe plain form of a recorded exclude rule, or nullopt.
std::optional<std::string_view> script_sanitize(std::string_view rule);
// (blocking, others) of the untracked files, each in input order.
std::pair<std::vector<std::string>, std::vector<std::string>> split_blocking(const std::filesystem::path& root,
                                                                             const std::vector<std::string>& untracked,
                                                                             const std::vector<std::string>& new_paths);
// The new paths that cannot be written now. May remove folders that hold only empty folders.
std::vector<std::string> occupied_paths(const std::filesystem::path& root, const std::vector<std::string>& new_paths,
                                        const PathSet& free);
void remove_files(const std::filesystem::path& root, const std::vector<std::string>& paths);
bool remove_empty_tree(const std::filesystem::path& dir);
// The tree without the given paths. Throws runner::GitError.
std::string tree_without(const runner::Git& git, const std::filesystem::path& index, const std::string& tree,
                         const std::vector<std::string>& paths);
// Makes the runner's index and the workspace files the tree. Throws runner::GitError.
void read_tree_update(const runner::Git& git, const std::string& tree);

}  // namespace klavora::checkpointer::snapshot
