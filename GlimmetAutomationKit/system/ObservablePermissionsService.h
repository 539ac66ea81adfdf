#pragma once
// The permissions service behind observable states, so a user interface can show each
// permission, list what is missing with an explanation, and ask for one with a single call that
// re-checks everything. It never polls: states change only at construction and when a check or
// a request runs. One thread (the interface's) uses it.

#include "GlimmetAutomationKit/system/PermissionsService.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace glimmet {

class ObservablePermissionsService {
public:
    enum class PermissionState { NotDetermined, Denied, Authorized };
    enum class PermissionType { ScreenRecording, Accessibility, AppleScript, PostEvent };
    // What an observer is told changed.
    enum class Field { Status, ScreenRecording, Accessibility, AppleScript, PostEvent };

    struct ObservedStatus {
        bool screenRecording = false;
        bool accessibility = false;
        bool appleScript = false;  // never granted: this system has no scripting permission
        bool postEvent = false;
    };

    struct PermissionInfo {
        PermissionType type;
        PermissionState status;
        std::string displayName;
        std::string explanation;
        std::optional<std::string> settingsURL;  // this system has no per-permission settings pane
    };

    explicit ObservablePermissionsService(PermissionsService& core);

    // Observers are called at each write, in registration order.
    void observe(std::function<void(Field)> observer) { observers_.push_back(std::move(observer)); }

    const ObservedStatus& status() const { return status_; }
    PermissionState screenRecordingStatus() const { return screenRecording_; }
    PermissionState accessibilityStatus() const { return accessibility_; }
    PermissionState appleScriptStatus() const { return appleScript_; }
    PermissionState postEventStatus() const { return postEvent_; }
    bool hasAllPermissions() const { return status_.screenRecording && status_.accessibility; }
    std::vector<PermissionType> missingPermissions() const;
    std::vector<PermissionInfo> allPermissions() const;

    void checkPermissions(bool includeOptionalPermissions, bool forceScreenRecordingProbe);
    void requestScreenRecording();
    void requestAccessibility();
    void requestAppleScript();
    void requestPostEvent();

    static std::string rawValue(PermissionState state);
    static std::string displayName(PermissionState state);
    static std::optional<PermissionState> permissionState(const std::string& raw);
    static std::string rawValue(PermissionType type);
    static std::optional<PermissionType> permissionType(const std::string& raw);

private:
    void writeStatus(ObservedStatus status);
    void notify(Field field);

    PermissionsService& core_;
    ObservedStatus status_;
    PermissionState screenRecording_ = PermissionState::NotDetermined;
    PermissionState accessibility_ = PermissionState::NotDetermined;
    PermissionState appleScript_ = PermissionState::NotDetermined;
    PermissionState postEvent_ = PermissionState::NotDetermined;
    std::vector<std::function<void(Field)>> observers_;
};

}  // namespace glimmet
