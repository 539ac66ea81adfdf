#pragma once
// Ignored files (local secrets, local settings) that a new worktree receives from the project
// root: which globs apply, which ignored files match them, and the copy itself.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::config {

namespace stdfs = std::filesystem;

inline constexpr std::uintmax_t kMaxIncludedFileBytes = 5242880;

// `.worktreeinclude` lines when it yields any, else the configured `fileIncludeGlobs` of the
// root (no project), else ".env*".
std::vector<std::string> resolve_include_globs(const stdfs::path& root);
// Lines of a `.worktreeinclude`: trimmed, blank and "#" lines dropped.
std::vector<std::string> include_lines(std::string_view text);

// Gitignore-syntax patterns rooted at a folder; later "!" lines re-include.
class GlobMatcher {
public:
    struct Rule;
    explicit GlobMatcher(const std::vector<std::string>& globs);
    ~GlobMatcher();
    GlobMatcher(GlobMatcher&&) noexcept;
    GlobMatcher& operator=(GlobMatcher&&) noexcept;
    // A file path relative to the root: the path itself or, failing a verdict, its nearest
    // parent folder with one decides.
    bool matches_file(std::string_view relative) const;

private:
    std::vector<Rule> rules_;
};

std::optional<GlobMatcher> build_glob_matcher(const stdfs::path& root, const std::vector<std::string>& globs);

// Untracked files that git ignores, relative to the root, in git's order. Throws
// std::runtime_error with git's error text.
std::vector<std::string> git_ls_ignored(const stdfs::path& root);

// At most `limit` + 1 matching candidates, so the caller can tell that more exist.
std::vector<std::string> matched_included_files(const stdfs::path& root, const std::vector<std::string>& globs,
                                                std::size_t limit);

// Copies matching regular text files of at most 5 MiB that the destination lacks; answers how
// many were copied. Never writes outside `destination` and never follows a link.
std::size_t copy_included_files(const stdfs::path& root, const stdfs::path& destination,
                                const std::vector<std::string>& globs);

}  // namespace klavora::config
