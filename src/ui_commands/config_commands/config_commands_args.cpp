#include "src/ui_commands/config_commands/config_commands_args.h"

using namespace klavora::config_commands;

KLAVORA_RECORD_SPEC(ConfigSetFieldArgs, "ConfigSetFieldArgs",
                    {opt<&ConfigSetFieldArgs::project_id>("projectId"),
                     req<&ConfigSetFieldArgs::scope>("scope"),
                     req<&ConfigSetFieldArgs::key>("key"),
                     opt<&ConfigSetFieldArgs::value>("value")})
