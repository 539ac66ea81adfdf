#pragma once
// The camera and microphone consent the interface asks about. A desktop program on Linux is not
// gated by a per-application consent store: the devices are the user's to open, so the answer is
// "authorized" and no prompt is ever shown.

#include "src/host/dispatch/command.h"

#include <string_view>

namespace klavora::device_permissions {

enum class Device { Camera, Microphone };

// "not_determined", "authorized", "denied" or "restricted".
std::string_view authorization(Device device);

// `permissions_check_camera`, `permissions_check_microphone`, `permissions_request_camera`,
// `permissions_request_microphone`.
void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::device_permissions
