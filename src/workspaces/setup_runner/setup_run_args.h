#pragma once
// The argument record of the `setup_run` command.

#include "src/host/dispatch/decode.h"

#include <string>

namespace klavora::setup_runner {

struct SetupRunArgs {
    std::string workspace_id;
    std::string project_id;
    std::string chat_id;
    std::string cwd;
};

}  // namespace klavora::setup_runner

KLAVORA_DECODE_RECORD(klavora::setup_runner::SetupRunArgs);
