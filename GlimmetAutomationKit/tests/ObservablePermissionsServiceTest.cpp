#include "GlimmetAutomationKit/system/ObservablePermissionsService.h"

#include <gtest/gtest.h>

namespace glimmet {
namespace {

using Service = ObservablePermissionsService;

struct Grants final : platform::desktop::Permissions {
    bool screen = true, ax = false, input = false;
    int requests = 0;
    bool accessibility() override { return ax; }
    bool screen_capture() override { return screen; }
    bool event_input() override { return input; }
    void request_accessibility() override { ++requests; }
    void request_screen_capture() override { ++requests; }
    void request_event_input() override { ++requests; }
};

TEST(ObservablePermissionsService, StatesAreDecidedAtOnceAndChangeOnlyWhenChecked) {
    Grants grants;
    PermissionsService core(grants);
    Service service(core);
    EXPECT_EQ(service.screenRecordingStatus(), Service::PermissionState::Authorized);
    EXPECT_EQ(service.accessibilityStatus(), Service::PermissionState::Denied);
    EXPECT_EQ(service.appleScriptStatus(), Service::PermissionState::Denied);
    EXPECT_EQ(service.postEventStatus(), Service::PermissionState::Denied);
    EXPECT_FALSE(service.hasAllPermissions());

    std::vector<Service::Field> told;
    service.observe([&](Service::Field f) { told.push_back(f); });
    grants.input = true;
    service.checkPermissions(false, false);
    service.checkPermissions(false, false);
    EXPECT_EQ(told, (std::vector<Service::Field>{Service::Field::Status, Service::Field::Status}));
    EXPECT_EQ(service.postEventStatus(), Service::PermissionState::Denied);  // optional permissions were not asked

    told.clear();
    grants.ax = true;
    service.requestAccessibility();
    EXPECT_EQ(told, (std::vector<Service::Field>{Service::Field::Status, Service::Field::Accessibility, Service::Field::Status}));
    EXPECT_TRUE(service.hasAllPermissions());

    told.clear();
    int before = grants.requests;
    service.requestAppleScript();
    EXPECT_EQ(told, std::vector<Service::Field>{Service::Field::Status});
    EXPECT_EQ(grants.requests, before);
    EXPECT_EQ(service.appleScriptStatus(), Service::PermissionState::Denied);
    service.requestPostEvent();
    EXPECT_EQ(service.postEventStatus(), Service::PermissionState::Authorized);
}

TEST(ObservablePermissionsService, RowsAndNamesReadAsTheInterfaceShowsThem) {
    Grants grants;
    PermissionsService core(grants);
    Service service(core);
    auto rows = service.allPermissions();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].type, Service::PermissionType::PostEvent);
    EXPECT_EQ(rows[2].displayName, "Event Synthesizing");
    EXPECT_EQ(rows[1].status, Service::PermissionState::Denied);
    EXPECT_EQ(service.missingPermissions(),
              (std::vector<Service::PermissionType>{Service::PermissionType::Accessibility, Service::PermissionType::PostEvent}));
    EXPECT_EQ(Service::displayName(Service::PermissionState::NotDetermined), "Not Determined");
    EXPECT_EQ(Service::permissionState("authorized"), Service::PermissionState::Authorized);
    EXPECT_EQ(Service::permissionState("Authorized"), std::nullopt);
    EXPECT_EQ(Service::permissionType("postEvent"), Service::PermissionType::PostEvent);
    EXPECT_EQ(Service::rawValue(Service::PermissionType::AppleScript), "appleScript");
}

}  // namespace
}  // namespace glimmet
