#include "src/desktop/privacy_permissions/permissions.h"

#include "testsupport/commands/command_host.h"
#include "testsupport/env_guard.h"
#include "testsupport/temp_dir.h"

#include <gtest/gtest.h>

namespace klavora::privacy_permissions {
namespace {

TEST(PrivacyPermissions, FoldersAreAllowedMissingOrDenied) {
    testsupport::TempDir tmp;
    testsupport::EnvGuard env;
    env.set("HOME", tmp.path().string());
    std::filesystem::create_directories(tmp / "Desktop");
    std::filesystem::create_directories(tmp / "Documents");
    testsupport::CommandHost host(add_commands);
    EXPECT_EQ(host.invoke("permissions_request_folders").json, R"({"desktop":"allowed","documents":"allowed","downloads":"missing"})");
    EXPECT_EQ(host.invoke("permissions_recheck_folders", {{"folders", {"documents", "Desktop", "desktop"}}}).value(),
              nlohmann::json({{"documents", "allowed"}, {"desktop", "allowed"}}));
    EXPECT_EQ(folder_access(std::make_error_code(std::errc::permission_denied)), "denied");
    EXPECT_EQ(host.invoke("permissions_open_privacy_pane", {{"pane", "Camera"}}).error(), "Unknown privacy pane: Camera");
    EXPECT_EQ(host.invoke("permissions_open_privacy_pane", {{"pane", "camera"}}).error(),
              "Privacy settings panes are not available on this system.");
    env.unset("HOME");
    EXPECT_EQ(host.invoke("permissions_request_folders").error(), "The home folder is unavailable.");
}

}  // namespace
}  // namespace klavora::privacy_permissions
