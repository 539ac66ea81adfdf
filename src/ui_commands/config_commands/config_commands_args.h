#pragma once
// Argument record of the command that sets one field of a configuration layer.

#include "src/host/dispatch/decode.h"

#include <optional>
#include <string>

namespace klavora::config_commands {

struct ConfigSetFieldArgs {
    std::optional<std::string> project_id;
    std::string scope;  // "global", "projectLocal" or "projectShared"; checked by the command
    std::string key;    // TOML key path joined by "."
    std::optional<dispatch::Json> value;  // none removes the field
};

}  // namespace klavora::config_commands

KLAVORA_DECODE_RECORD(klavora::config_commands::ConfigSetFieldArgs);
