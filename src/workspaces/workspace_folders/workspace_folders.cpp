#include "src/workspaces/workspace_folders/workspace_folders.h"

#include "platform/fs/fs.h"
#include "src/storage/app_home/app_home.h"

#include <filesystem>

namespace klavora::workspace_folders {

bool known_workspace_folder(const db::Db& db, const std::string& folder) {
    std::error_code ec;
    if (folder.empty() || !std::filesystem::is_directory(folder, ec)) return false;
    try {
        if (platform::fs::is_within(app_home::user_data() / "projects", folder)) return true;
    } catch (const std::exception&) {
    }
    try {
        for (const auto& project : db.list_projects())
            if (!project.path.empty() && platform::fs::is_within(project.path, folder)) return true;
    } catch (const std::exception&) {
    }
    return false;
}

bool is_known(const FolderCheck& check, const db::Db& db, const std::string& folder) {
    return check ? check(folder) : known_workspace_folder(db, folder);
}

}  // namespace klavora::workspace_folders
