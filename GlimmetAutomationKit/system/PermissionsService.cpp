#include "GlimmetAutomationKit/system/PermissionsService.h"

namespace glimmet {

bool PermissionsService::checkScreenRecordingPermission() {
    if (!screenRecordingAuthorized_ && permissions_.screenCapture()) screenRecordingAuthorized_ = true;
    return screenRecordingAuthorized_;
}

bool PermissionsService::checkPostEventPermission() {
    if (!postEventAuthorized_ && permissions_.eventInput()) postEventAuthorized_ = true;
    return postEventAuthorized_;
}

PermissionsStatus PermissionsService::checkAllPermissions() {
    return {checkScreenRecordingPermission(), checkAccessibilityPermission(), checkPostEventPermission()};
}

bool PermissionsService::requestScreenRecordingPermission() {
    permissions_.requestScreenCapture();
    return checkScreenRecordingPermission();
}

bool PermissionsService::requestAccessibilityPermission() {
    permissions_.requestAccessibility();
    return checkAccessibilityPermission();
}

bool PermissionsService::requestPostEventPermission() {
    permissions_.requestEventInput();
    return checkPostEventPermission();
}

}  // namespace glimmet
