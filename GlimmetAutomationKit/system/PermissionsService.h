#pragma once
// Whether the helper may read other applications' accessibility trees, capture windows and post
// input. A grant, once seen, is trusted for the life of the process; accessibility is read afresh.

#include "platform/desktop/Desktop.h"

namespace glimmet {

struct PermissionsStatus {
    bool screenRecording = false;
    bool accessibility = false;
    bool postEvent = false;
    bool allGranted() const { return screenRecording && accessibility; }
};

class PermissionsService {
public:
    explicit PermissionsService(platform::desktop::Permissions& permissions) : permissions_(permissions) {}
    bool checkScreenRecordingPermission();
    bool checkAccessibilityPermission() { return permissions_.accessibility(); }
    bool checkPostEventPermission();
    PermissionsStatus checkAllPermissions();
    bool requestScreenRecordingPermission();
    bool requestAccessibilityPermission();
    bool requestPostEventPermission();

private:
    platform::desktop::Permissions& permissions_;
    bool screenRecordingAuthorized_ = false;
    bool postEventAuthorized_ = false;
};

}  // namespace glimmet
