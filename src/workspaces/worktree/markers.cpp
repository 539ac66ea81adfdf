#include "src/workspaces/worktree/markers.h"

#include "src/storage/app_home/app_home.h"
#include "src/base/logging/logging.h"
#include "src/workspaces/worktree/util.h"

#include "platform/fs/fs.h"
#include "src/base/text/utf8.h"

#include <fmt/format.h>

namespace klavora::worktree {

using detail::kLogTarget;

bool is_plain_path_segment(std::string_view text) {
    return !text.empty() && text != "." && text != ".." && text.find('/') == std::string_view::npos &&
           text.find('\0') == std::string_view::npos;
}

std::optional<stdfs::path> in_place_root() {
    try {
        return app_home::app_data() / "in-place";
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<stdfs::path> in_place_marker(const stdfs::path& root, std::string_view kind, std::string_view id) {
    if (id.size() > 128 || !is_plain_path_segment(id)) return std::nullopt;
    return root / std::string(kind) / std::string(id);
}

void write_in_place_marker(const stdfs::path& root, std::string_view kind, std::string_view id) {
    auto marker = in_place_marker(root, kind, id);
    if (!marker || detail::is_regular_file(*marker)) return;
    std::error_code ec;
    stdfs::create_directories(marker->parent_path(), ec);
    try {
        platform::fs::atomic_write(*marker, "");
    } catch (const std::exception& e) {
        logging::warn(kLogTarget, fmt::format("in-place marker {}: {}", marker->string(), e.what()));
    }
}

bool in_place_marker_exists(const std::optional<stdfs::path>& root, std::string_view kind, std::string_view id) {
    if (!root) return false;
    auto marker = in_place_marker(*root, kind, id);
    return marker && detail::is_regular_file(*marker);
}

void mark_project_in_place(std::string_view project_id) {
    if (auto root = in_place_root()) write_in_place_marker(*root, kProjectsKind, project_id);
}

std::optional<std::string> read_workspace_marker(const stdfs::path& folder) {
    std::string text;
    try {
        text = platform::fs::read_file(folder / ".context" / ".workspace-id", 4096);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    auto id = utf8::trim(text);
    if (id.empty()) return std::nullopt;
    return std::string(id);
}

void write_workspace_marker(const stdfs::path& folder, std::string_view workspace_id) {
    std::error_code ec;
    stdfs::create_directories(folder / ".context", ec);
    platform::fs::atomic_write(folder / ".context" / ".workspace-id", workspace_id);
}

bool is_worktree_dir(const stdfs::path& folder) {
    return detail::is_dir(folder) && detail::entry_exists(folder / ".git");
}

}  // namespace klavora::worktree
