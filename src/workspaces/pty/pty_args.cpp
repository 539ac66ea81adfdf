#include "src/workspaces/pty/pty_args.h"

using namespace klavora::pty;

KLAVORA_RECORD_SPEC(OpenArgs, "OpenArgs",
                    {req<&OpenArgs::id>("id"), req<&OpenArgs::rows>("rows"), req<&OpenArgs::cols>("cols"),
                     def<&OpenArgs::initial_visible>("initialVisible"), opt<&OpenArgs::cwd>("cwd"),
                     opt<&OpenArgs::snapshot_key>("snapshotKey"), opt<&OpenArgs::command>("command"),
                     opt<&OpenArgs::workspace_id>("workspaceId"), opt<&OpenArgs::source_kind>("sourceKind"),
                     opt<&OpenArgs::project_root>("projectRoot")})
KLAVORA_RECORD_SPEC(WriteArgs, "WriteArgs", {req<&WriteArgs::id>("id"), req<&WriteArgs::data>("data")})
KLAVORA_RECORD_SPEC(ResizeArgs, "ResizeArgs",
                    {req<&ResizeArgs::id>("id"), req<&ResizeArgs::rows>("rows"), req<&ResizeArgs::cols>("cols")})
KLAVORA_RECORD_SPEC(SetFlowArgs, "SetFlowArgs", {req<&SetFlowArgs::id>("id"), req<&SetFlowArgs::paused>("paused")})
KLAVORA_RECORD_SPEC(SetVisibleArgs, "SetVisibleArgs",
                    {req<&SetVisibleArgs::id>("id"), req<&SetVisibleArgs::visible>("visible"),
                     def<&SetVisibleArgs::seq>("seq")})
KLAVORA_RECORD_SPEC(MarkActiveArgs, "MarkActiveArgs", {req<&MarkActiveArgs::id>("id")})
KLAVORA_RECORD_SPEC(RevealSnapshotArgs, "RevealSnapshotArgs",
                    {req<&RevealSnapshotArgs::id>("id"), def<&RevealSnapshotArgs::force>("force"),
                     def<&RevealSnapshotArgs::seq>("seq")})
