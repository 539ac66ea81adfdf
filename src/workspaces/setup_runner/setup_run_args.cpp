#include "src/workspaces/setup_runner/setup_run_args.h"

using namespace klavora::setup_runner;

KLAVORA_RECORD_SPEC(SetupRunArgs, "SetupRunArgs",
                    {req<&SetupRunArgs::workspace_id>("workspaceId"), req<&SetupRunArgs::project_id>("projectId"),
                     req<&SetupRunArgs::chat_id>("chatId"), req<&SetupRunArgs::cwd>("cwd")})
