#pragma once
// What a checkpoint leaves out (the exclude rules), how untracked files are listed, and how they
// are staged into a scratch index.

#include "src/workspaces/checkpointer/runner.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::checkpointer::snapshot {

inline constexpr std::string_view kExcludeFile = ".context/checkpointer-exclude";
inline constexpr std::string_view kKeptDirRule = ".context/restore-kept";
inline constexpr std::size_t kMaxRules = 256;

struct NormalizedRule {
    enum class Kind { Nothing, Refused, Rule };
    Kind kind = Kind::Nothing;
    std::string value;  // the reason (Refused) or the rule (Rule)
};

NormalizedRule normalize_rule(std::string_view line, bool comments);
void push_rule(std::vector<std::string>& rules, std::string_view raw, const NormalizedRule& result);
// "media" followed by the rules of the workspace's exclude file. Never fails.
std::vector<std::string> configured_excludes(const std::filesystem::path& workspace);
std::vector<std::string> with_kept_dir(std::vector<std::string> rules);

// Untracked, not ignored, not excluded paths, each followed by a NUL byte. Throws runner::GitError.
std::string untracked_files(const runner::Git& git, const std::vector<std::string>& rules, bool with_patterns);
// Stages the listed files into the runner's index. Unreadable files are left out (their records
// appended to `records`); then the list actually staged is returned. Throws runner::GitError.
std::optional<std::vector<std::string>> add_untracked_files(const std::filesystem::path& workspace,
                                                            const runner::Git& git, std::string_view untracked,
                                                            std::vector<std::string>& records);

}  // namespace klavora::checkpointer::snapshot
