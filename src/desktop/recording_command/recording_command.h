#pragma once
// `computer_use_recording`: the one command through which the Record panel, the preview and
// recordings windows and the settings drive manual screen recording. It checks the request, then
// relays the operation to the helper's recorder or does the work itself through the parts that own
// it (takes, windows, the relay).

#include "src/host/dispatch/command.h"

#include <nlohmann/json.hpp>

#include <string>

namespace klavora::recording_command {

using Json = nlohmann::ordered_json;

// Runs one operation for the window `window_label`; blocking. Throws AppError.
Json run(dispatch::Host& app, const std::string& window_label, const std::string& operation, const Json& args);

void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::recording_command
