#pragma once
// Small git queries shared by the change lists and the diffs. Every call starts plain "git" from
// the search path with "-C" and the workspace folder in front, and waits for it without a limit.


#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::workspace_changes {

namespace stdfs = std::filesystem;

// One finished git run. `started` is false when git could not be started (`spawn_error` says why).
struct GitRun {
    bool started = false;
    bool success = false;  // exited with status 0
    std::string out;
    std::string err;
    std::string spawn_error;
};

// Runs git -C <folder> <args>. With `literal_paths`, pathspecs are taken literally, so a path
// from outside cannot smuggle in pathspec magic.
GitRun run_git(const stdfs::path& folder, const std::vector<std::string>& args, bool literal_paths = false);

// The standard output (invalid UTF-8 replaced) when git exits with 0; nothing otherwise.
std::optional<std::string> git_output(const stdfs::path& folder, const std::vector<std::string>& args);
bool ref_exists(const stdfs::path& folder, const std::string& name);
bool is_git_work_tree(const stdfs::path& folder);
// Unmerged paths relative to the folder; empty when git fails.
std::vector<std::string> conflicted_files(const stdfs::path& folder);

// Undoes git's C-style quoting of a path ("\"a\\tb\"" -> "a<TAB>b"); other texts are unchanged.
std::string unquote_git_path(std::string_view text);

// True when both paths canonicalise and `path` lies under `folder` (whole components).
bool path_inside_workspace(const stdfs::path& folder, const stdfs::path& path);
// Canonical forms compared when both resolve, the given paths otherwise; component-wise.
bool paths_equal(const stdfs::path& a, const stdfs::path& b);

// Lines ending at "\n" with a trailing "\r" dropped; empty lines left out.
std::vector<std::string_view> non_empty_lines(std::string_view text);
// An unsigned decimal with an optional leading "+"; nothing when it does not read.
std::optional<std::uint64_t> parse_count(std::string_view text);

}  // namespace klavora::workspace_changes
