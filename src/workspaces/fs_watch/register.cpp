#include "src/workspaces/fs_watch/register.h"

#include "src/workspaces/fs_watch/fs_watcher.h"

namespace klavora::fs_watch {

void add_commands(dispatch::CommandTable& t, workspace_folders::FolderCheck known) {
    t.add_task("fs_watch_root", [known](dispatch::Call& c) -> dispatch::Json {
        auto root = watch_root_argument(c.arg<std::optional<std::string>>("path"));
        // Only a folder the application owns is watched; none stops watching.
        if (root) workspace_folders::require_known_folder(known, db::Db(), *root, "fs_watch_root");
        auto watcher = c.state<FsWatcher>("state");
        watcher->set_root(&c.app().events(), root);
        return dispatch::Json();
    });
}

}  // namespace klavora::fs_watch
