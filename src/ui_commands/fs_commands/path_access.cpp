#include "src/ui_commands/fs_commands/path_access.h"

#include "platform/fs/fs.h"
#include "src/base/error/error.h"
#include "src/storage/app_home/app_home.h"
#include "src/ui_commands/fs_commands/attachments.h"

#include <fmt/format.h>

#include <cstdlib>
#include <optional>

namespace klavora::fs_commands {
namespace {

namespace stdfs = std::filesystem;

bool inside(const stdfs::path& root, const stdfs::path& resolved) {
    try {
        return platform::fs::is_within(root, resolved);
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<stdfs::path> resolved_absolute(const std::string& path) {
    if (path.empty() || !stdfs::path(path).is_absolute()) return std::nullopt;
    std::error_code ec;
    auto resolved = stdfs::weakly_canonical(path, ec);
    if (ec) return std::nullopt;
    return resolved;
}

bool in_paste_cache(const stdfs::path& resolved) {
    try {
        return inside(paste_cache_dir(), resolved);
    } catch (const std::exception&) {
        return false;
    }
}

// Inside the home folder with no hidden component on the way (no ~/.ssh, ~/.config ...).
bool in_visible_home(const stdfs::path& resolved) {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return false;
    std::error_code ec;
    auto root = stdfs::canonical(home, ec);
    if (ec || root == root.root_path() || !inside(root, resolved)) return false;
    for (const auto& part : resolved.lexically_relative(root))
        if (part.string().starts_with('.') && part != ".") return false;
    return true;
}

}  // namespace

void ChosenPaths::add(const stdfs::path& path) {
    std::error_code ec;
    auto resolved = stdfs::weakly_canonical(path, ec);
    std::lock_guard lock(mutex_);
    paths_.push_back(ec ? path : resolved);
}

bool ChosenPaths::covers(const stdfs::path& resolved) const {
    std::lock_guard lock(mutex_);
    for (const auto& p : paths_)
        if (inside(p, resolved)) return true;
    return false;
}

stdfs::path PathAccess::workspace_file(const std::string& path, std::string_view label) const {
    if (auto resolved = resolved_absolute(path); resolved && in_paste_cache(*resolved)) return *resolved;
    return workspace_folders::require_known_path(known, db::Db(), path, label);
}

stdfs::path PathAccess::user_file(const std::string& path, std::string_view label) const {
    if (auto resolved = resolved_absolute(path); resolved && chosen->covers(*resolved)) return *resolved;
    return workspace_file(path, label);
}

void PathAccess::require_listable(const std::string& folder, std::string_view label) const {
    if (auto resolved = resolved_absolute(folder)) {
        bool user_data = false;
        try {
            user_data = inside(app_home::user_data(), *resolved);
        } catch (const std::exception&) {
            // Without the data folder the other rules below decide.
        }
        if (user_data || in_visible_home(*resolved) || chosen->covers(*resolved)) return;
        if (workspace_folders::known_path(known, db::Db(), folder)) return;
    }
    throw AppError::other(fmt::format("{}: folder is not open to the page: {}", label, folder));
}

}  // namespace klavora::fs_commands
