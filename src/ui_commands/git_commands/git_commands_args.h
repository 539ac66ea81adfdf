#pragma once
// Argument records of the workspace change commands, decoded whole before any git work starts.

#include "src/host/dispatch/decode.h"

#include <optional>
#include <string>

namespace klavora::git_commands {

using OptText = std::optional<std::string>;

struct GitRevertFileArgs {
    std::string workspace_path;
    std::string rel_path;
};

struct GitFileDiffArgs {
    std::string workspace_path;
    std::string rel_path;
    std::string old_ref;
    std::string new_ref;
    OptText workspace_id;
};

struct GitWorkspaceChangesArgs {
    std::string workspace_path;
    OptText workspace_id;
    bool merged_pr = false;
    OptText merged_pr_head_ref_oid;
    OptText merged_pr_baseline_branch;
};

}  // namespace klavora::git_commands

KLAVORA_DECODE_RECORD(klavora::git_commands::GitRevertFileArgs);
KLAVORA_DECODE_RECORD(klavora::git_commands::GitFileDiffArgs);
KLAVORA_DECODE_RECORD(klavora::git_commands::GitWorkspaceChangesArgs);
