#include "src/ui_commands/git_commands/git_commands_args.h"

using namespace klavora::git_commands;
using klavora::dispatch::decode::def;
using klavora::dispatch::decode::opt;
using klavora::dispatch::decode::req;

KLAVORA_RECORD_SPEC(GitRevertFileArgs, "GitRevertFileArgs",
                    {req<&GitRevertFileArgs::workspace_path>("workspacePath"),
                     req<&GitRevertFileArgs::rel_path>("relPath")})
KLAVORA_RECORD_SPEC(GitFileDiffArgs, "GitFileDiffArgs",
                    {req<&GitFileDiffArgs::workspace_path>("workspacePath"), req<&GitFileDiffArgs::rel_path>("relPath"),
                     req<&GitFileDiffArgs::old_ref>("oldRef"), req<&GitFileDiffArgs::new_ref>("newRef"),
                     opt<&GitFileDiffArgs::workspace_id>("workspaceId")})
KLAVORA_RECORD_SPEC(GitWorkspaceChangesArgs, "GitWorkspaceChangesArgs",
                    {req<&GitWorkspaceChangesArgs::workspace_path>("workspacePath"),
                     opt<&GitWorkspaceChangesArgs::workspace_id>("workspaceId"),
                     def<&GitWorkspaceChangesArgs::merged_pr>("mergedPr"),
                     opt<&GitWorkspaceChangesArgs::merged_pr_head_ref_oid>("mergedPrHeadRefOid"),
                     opt<&GitWorkspaceChangesArgs::merged_pr_baseline_branch>("mergedPrBaselineBranch")})
