#pragma once
// Registers the git actions of the user interface: fetch, pull, push, commit and push, the branch
// commands and the pull-request commands, with the pull-request feedback cache.

#include "src/host/dispatch/command.h"
#include "src/storage/db/db.h"
#include "src/ui_commands/git_commands/runners.h"

#include <functional>
#include <string>

namespace klavora::git_commands {

struct ActionServices {
    Services git;
    // Whether a folder sent as "workspacePath" is one the application owns (a project folder or a
    // worktree of one). Empty: the database's projects and the workspaces folder decide.
    std::function<bool(const std::string& folder)> known_folder;
};

void add_action_commands(dispatch::CommandTable& table, ActionServices services, db::Db db = db::Db());

}  // namespace klavora::git_commands
