#pragma once
// Branch names received from callers or read from the database reach git as arguments; a name git
// itself would refuse (or one that reads as an option) is refused before it gets there.

#include <string>
#include <string_view>

namespace klavora::git_names {

// True when `name` is a branch name by `git check-ref-format --branch` rules: no leading "-", not
// "HEAD", no "..", "@{", "//", control characters, spaces or any of ~^:?*[\, no component starting
// with "." or ending with ".lock", not ending with "/" or ".".
bool is_valid_branch_name(std::string_view name);

// `name` when it is a valid branch name; else throws AppError "<label>: not a valid branch name: ...".
std::string checked_branch_name(std::string_view name, std::string_view label);

}  // namespace klavora::git_names
