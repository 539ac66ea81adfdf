#include "src/desktop/device_permissions/device_permissions.h"

#include "testsupport/commands/command_runner.h"

#include <gtest/gtest.h>

namespace klavora::device_permissions {
namespace {

TEST(DevicePermissions, ChecksAndRequestsAnswerTheDecidedConsentWithoutArguments) {
    for (const char* command : {"permissions_check_camera", "permissions_check_microphone", "permissions_request_camera",
                                "permissions_request_microphone"}) {
        auto answer = testsupport::run_command([](dispatch::CommandTable& t) { add_commands(t); }, command, nlohmann::json::object());
        EXPECT_EQ(answer["ok"], true) << command;
        EXPECT_EQ(answer["value"], "authorized") << command;
    }
}

}  // namespace
}  // namespace klavora::device_permissions
