#pragma once
// Small helpers shared by the worktree sources.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::worktree::detail {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kLogTarget = "klavora::worktree";
// The canonical path, or the path unchanged when it cannot be made canonical.
stdfs::path canonical_or_same(const stdfs::path& p);
// Component-wise prefix test.
bool starts_with_path(const stdfs::path& path, const stdfs::path& prefix);
bool same_components(const stdfs::path& a, const stdfs::path& b);
// True when anything (a dangling symbolic link included) exists at the path.
bool entry_exists(const stdfs::path& p);
bool is_dir(const stdfs::path& p);
bool is_regular_file(const stdfs::path& p);
// Output lines without their "\n" or "\r\n".
template <typename F>
void for_each_line(std::string_view text, F&& f) {
    while (!text.empty()) {
        auto nl = text.find('\n');
        auto line = text.substr(0, nl);
        if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        f(line);
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
}
// The user data folder, or none when it cannot be resolved.
std::optional<stdfs::path> user_data();
// Last path component as UTF-8 text, or none when it is missing or not valid UTF-8.
std::optional<std::string> folder_name(const stdfs::path& p);

}  // namespace klavora::worktree::detail
