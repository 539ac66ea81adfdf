#include "src/ui_commands/review_commands/review_commands_args.h"

using namespace klavora::review_commands;

KLAVORA_RECORD_SPEC(ReviewCommentAddArgs, "ReviewCommentAddArgs",
                    {req<&ReviewCommentAddArgs::id>("id"),
                     req<&ReviewCommentAddArgs::workspace_id>("workspaceId"),
                     opt<&ReviewCommentAddArgs::chat_session_id>("chatSessionId"),
                     req<&ReviewCommentAddArgs::file_path>("filePath"),
                     req<&ReviewCommentAddArgs::rel_path>("relPath"),
                     req<&ReviewCommentAddArgs::line>("line"),
                     opt<&ReviewCommentAddArgs::end_line>("endLine"),
                     req<&ReviewCommentAddArgs::side>("side"),
                     req<&ReviewCommentAddArgs::body>("body")})
KLAVORA_RECORD_SPEC(ReviewCommentUpdateArgs, "ReviewCommentUpdateArgs",
                    {req<&ReviewCommentUpdateArgs::id>("id"),
                     req<&ReviewCommentUpdateArgs::body>("body")})
