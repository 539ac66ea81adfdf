#pragma once
// Argument records of the git mutation, branch and pull-request commands.

#include "src/host/dispatch/decode.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klavora::git_commands {

struct GitCommitArgs {
    std::string workspace_path;
    std::string message;
    bool add_all = false;
};

struct GitRenameBranchArgs {
    std::string workspace_path;
    std::string workspace_id;
    std::string new_branch;
};

struct GitContinueArgs {
    std::string workspace_id;
    std::string workspace_path;
};

struct GitChangeTargetBranchArgs {
    std::string workspace_id;
    std::string workspace_path;
    std::string target;
};

struct GitCreatePrWebArgs {
    std::string workspace_path;
    std::optional<std::string> base_branch;
};

struct GitUpdatePrMetadataArgs {
    std::string workspace_path;
    std::uint32_t pr_number = 0;
    std::string title;
    std::string body;
};

struct GitPrNumberArgs {
    std::string workspace_path;
    std::optional<std::uint32_t> pr_number;
};

struct GitMergePrArgs {
    std::string workspace_path;
    std::string method;
};

// The same fields serve the feedback list and the feedback sync.
struct GitPrFeedbackArgs {
    std::string workspace_id;
    std::string workspace_path;
    std::string pr_node_id;
};

struct GitPrReviewThreadsArgs {
    std::string workspace_path;
    std::string pr_node_id;
};

}  // namespace klavora::git_commands

KLAVORA_DECODE_RECORD(klavora::git_commands::GitCommitArgs);
KLAVORA_DECODE_RECORD(klavora::git_commands::GitRenameBranchArgs);
KLAVORA_DECODE_RECORD(klavora::git_commands::GitContinueArgs);
KLAVORA_DECODE_RECORD(klavora::git_commands::GitChangeTargetBranchArgs);
KLAVORA_DECODE_RECORD(klavora::git_commands::GitCreatePrWebArgs);
KLAVORA_DECODE_RECORD(klavora::git_commands::GitUpdatePrMetadataArgs);
KLAVORA_DECODE_RECORD(klavora::git_commands::GitPrNumberArgs);
KLAVORA_DECODE_RECORD(klavora::git_commands::GitMergePrArgs);
KLAVORA_DECODE_RECORD(klavora::git_commands::GitPrFeedbackArgs);
KLAVORA_DECODE_RECORD(klavora::git_commands::GitPrReviewThreadsArgs);
