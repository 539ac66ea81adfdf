#include "src/workspaces/fs_watch/register.h"

#include "src/workspaces/fs_watch/fs_watcher.h"

namespace klavora::fs_watch {

void add_commands(dispatch::CommandTable& t) {
    t.add_task("fs_watch_root", [](dispatch::Call& c) -> dispatch::Json {
        auto watcher = c.state<FsWatcher>("state");
        watcher->set_root(&c.app().events(), watch_root_argument(c.arg<std::optional<std::string>>("path")));
        return dispatch::Json();
    });
}

}  // namespace klavora::fs_watch
