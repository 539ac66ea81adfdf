#include "src/workspaces/workspace_folders/workspace_folders.h"

#include "platform/fs/fs.h"
#include "src/base/error/error.h"
#include "src/storage/app_home/app_home.h"
#include "src/storage/db/projects.h"

#include <fmt/format.h>

namespace klavora::workspace_folders {

namespace stdfs = std::filesystem;

bool known_workspace_folder(const db::Db& db, const std::string& folder) {
    std::error_code ec;
    if (folder.empty() || !stdfs::is_directory(folder, ec)) return false;
    try {
        if (platform::fs::is_within(app_home::user_data() / "projects", folder)) return true;
    } catch (const std::exception&) {
        // Without the data folder only the projects' folders are known.
    }
    try {
        for (const auto& project : db.projects().list_projects())
            if (!project.path.empty() && platform::fs::is_within(project.path, folder)) return true;
    } catch (const std::exception&) {
        // Without the project list the folder is not known.
    }
    return false;
}

bool is_known(const FolderCheck& check, const db::Db& db, const std::string& folder) {
    return check ? check(folder) : known_workspace_folder(db, folder);
}

std::optional<stdfs::path> known_path(const FolderCheck& check, const db::Db& db, const std::string& path) {
    // Relative paths would depend on the process's working folder: never ours to resolve.
    if (path.empty() || !stdfs::path(path).is_absolute()) return std::nullopt;
    std::error_code ec;
    auto resolved = stdfs::weakly_canonical(path, ec);
    if (ec) return std::nullopt;
    // The path itself or the nearest folder it lies in that the application owns.
    for (auto folder = resolved;; folder = folder.parent_path()) {
        if (is_known(check, db, folder.string())) return resolved;
        if (folder == folder.root_path() || folder.parent_path() == folder) return std::nullopt;
    }
}

stdfs::path require_known_path(const FolderCheck& check, const db::Db& db, const std::string& path, std::string_view label) {
    if (auto known = known_path(check, db, path)) return *known;
    throw AppError::other(fmt::format("{}: not inside a workspace or project folder: {}", label, path));
}

void require_known_folder(const FolderCheck& check, const db::Db& db, const std::string& folder, std::string_view label) {
    if (!is_known(check, db, folder))
        throw AppError::other(fmt::format("{}: not a workspace or project folder: {}", label, folder));
}

}  // namespace klavora::workspace_folders
