#include "GlimmetAutomationKit/system/PermissionsService.h"

namespace glimmet {

bool PermissionsService::checkScreenRecordingPermission() {
    if (!screenRecordingAuthorized_ && permissions_.screen_capture()) screenRecordingAuthorized_ = true;
    return screenRecordingAuthorized_;
}

bool PermissionsService::checkPostEventPermission() {
    if (!postEventAuthorized_ && permissions_.event_input()) postEventAuthorized_ = true;
    return postEventAuthorized_;
}

PermissionsStatus PermissionsService::checkAllPermissions() {
    return {checkScreenRecordingPermission(), checkAccessibilityPermission(), checkPostEventPermission()};
}

bool PermissionsService::requestScreenRecordingPermission() {
    permissions_.request_screen_capture();
    return checkScreenRecordingPermission();
}

bool PermissionsService::requestAccessibilityPermission() {
    permissions_.request_accessibility();
    return checkAccessibilityPermission();
}

bool PermissionsService::requestPostEventPermission() {
    permissions_.request_event_input();
    return checkPostEventPermission();
}

}  // namespace glimmet
