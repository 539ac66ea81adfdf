#include "src/desktop/device_permissions/device_permissions.h"

namespace klavora::device_permissions {

std::string_view authorization(Device) { return "authorized"; }

void add_commands(dispatch::CommandTable& table) {
    for (auto [name, device] : {std::pair{"permissions_check_camera", Device::Camera},
                                std::pair{"permissions_check_microphone", Device::Microphone}}) {
        table.add_inline(name, [device](dispatch::Call&) -> dispatch::Json { return authorization(device); });
    }
    // A request asks only while the consent is undecided; here it is always decided.
    for (auto [name, device] : {std::pair{"permissions_request_camera", Device::Camera},
                                std::pair{"permissions_request_microphone", Device::Microphone}}) {
        table.add_task(name, [device](dispatch::Call&) -> dispatch::Json { return authorization(device); });
    }
}

}  // namespace klavora::device_permissions
