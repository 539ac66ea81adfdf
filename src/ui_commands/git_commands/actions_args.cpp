#include "src/ui_commands/git_commands/actions_args.h"

using namespace klavora::git_commands;

KLAVORA_RECORD_SPEC(GitCommitArgs, "GitCommitArgs",
                    {req<&GitCommitArgs::workspace_path>("workspacePath"), req<&GitCommitArgs::message>("message"),
                     req<&GitCommitArgs::add_all>("addAll")})
KLAVORA_RECORD_SPEC(GitRenameBranchArgs, "GitRenameBranchArgs",
                    {req<&GitRenameBranchArgs::workspace_path>("workspacePath"),
                     req<&GitRenameBranchArgs::workspace_id>("workspaceId"),
                     req<&GitRenameBranchArgs::new_branch>("newBranch")})
KLAVORA_RECORD_SPEC(GitContinueArgs, "GitContinueArgs",
                    {req<&GitContinueArgs::workspace_id>("workspaceId"),
                     req<&GitContinueArgs::workspace_path>("workspacePath")})
KLAVORA_RECORD_SPEC(GitChangeTargetBranchArgs, "GitChangeTargetBranchArgs",
                    {req<&GitChangeTargetBranchArgs::workspace_id>("workspaceId"),
                     req<&GitChangeTargetBranchArgs::workspace_path>("workspacePath"),
                     req<&GitChangeTargetBranchArgs::target>("target")})
KLAVORA_RECORD_SPEC(GitCreatePrWebArgs, "GitCreatePrWebArgs",
                    {req<&GitCreatePrWebArgs::workspace_path>("workspacePath"),
                     opt_def<&GitCreatePrWebArgs::base_branch>("baseBranch")})
KLAVORA_RECORD_SPEC(GitUpdatePrMetadataArgs, "GitUpdatePrMetadataArgs",
                    {req<&GitUpdatePrMetadataArgs::workspace_path>("workspacePath"),
                     req<&GitUpdatePrMetadataArgs::pr_number>("prNumber"), req<&GitUpdatePrMetadataArgs::title>("title"),
                     req<&GitUpdatePrMetadataArgs::body>("body")})
KLAVORA_RECORD_SPEC(GitPrNumberArgs, "GitPrNumberArgs",
                    {req<&GitPrNumberArgs::workspace_path>("workspacePath"),
                     opt_def<&GitPrNumberArgs::pr_number>("prNumber")})
KLAVORA_RECORD_SPEC(GitMergePrArgs, "GitMergePrArgs",
                    {req<&GitMergePrArgs::workspace_path>("workspacePath"), req<&GitMergePrArgs::method>("method")})
KLAVORA_RECORD_SPEC(GitPrFeedbackArgs, "GitPrFeedbackArgs",
                    {req<&GitPrFeedbackArgs::workspace_id>("workspaceId"),
                     req<&GitPrFeedbackArgs::workspace_path>("workspacePath"),
                     req<&GitPrFeedbackArgs::pr_node_id>("prNodeId")})
KLAVORA_RECORD_SPEC(GitPrReviewThreadsArgs, "GitPrReviewThreadsArgs",
                    {req<&GitPrReviewThreadsArgs::workspace_path>("workspacePath"),
                     req<&GitPrReviewThreadsArgs::pr_node_id>("prNodeId")})
