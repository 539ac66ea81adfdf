#include "GlimmetAutomationKit/system/ObservablePermissionsService.h"

#include <array>

namespace glimmet {
namespace {

using Service = ObservablePermissionsService;

struct TypeRow {
    Service::PermissionType type;
    const char* raw;
    const char* displayName;
    const char* explanation;
};

constexpr std::array<TypeRow, 4> kTypes = {{
    {Service::PermissionType::ScreenRecording, "screenRecording", "Screen Recording",
     "Required to capture screenshots and analyze screen content"},
    {Service::PermissionType::Accessibility, "accessibility", "Accessibility",
     "Required to interact with UI elements and send input events"},
    {Service::PermissionType::AppleScript, "appleScript", "AppleScript",
     "Legacy compatibility only; current Glimmet operations use this system's native interfaces"},
    {Service::PermissionType::PostEvent, "postEvent", "Event Synthesizing", "Required to send background hotkeys to a target process"},
}};

const TypeRow& row(Service::PermissionType type) {
    for (const auto& r : kTypes)
        if (r.type == type) return r;
    return kTypes[0];
}

Service::PermissionState stateOf(bool granted) {
    return granted ? Service::PermissionState::Authorized : Service::PermissionState::Denied;
}

}  // namespace

ObservablePermissionsService::ObservablePermissionsService(PermissionsService& core) : core_(core) {
    auto first = core_.checkAllPermissions();
    writeStatus({first.screenRecording, first.accessibility, false, first.postEvent});
}

void ObservablePermissionsService::notify(Field field) {
    for (const auto& observer : observers_) observer(field);
}

// Writes the status (always a change for its observers), then each state that now differs.
void ObservablePermissionsService::writeStatus(ObservedStatus status) {
    status_ = status;
    notify(Field::Status);
    auto update = [&](PermissionState& state, bool granted, Field field) {
        auto next = stateOf(granted);
        if (state == next) return;
        state = next;
        notify(field);
    };
    update(screenRecording_, status_.screenRecording, Field::ScreenRecording);
    update(accessibility_, status_.accessibility, Field::Accessibility);
    update(appleScript_, status_.appleScript, Field::AppleScript);
    update(postEvent_, status_.postEvent, Field::PostEvent);
}

std::vector<ObservablePermissionsService::PermissionType> ObservablePermissionsService::missingPermissions() const {
    std::vector<PermissionType> missing;
    if (!status_.screenRecording) missing.push_back(PermissionType::ScreenRecording);
    if (!status_.accessibility) missing.push_back(PermissionType::Accessibility);
    if (!status_.postEvent) missing.push_back(PermissionType::PostEvent);
    return missing;
}

std::vector<ObservablePermissionsService::PermissionInfo> ObservablePermissionsService::allPermissions() const {
    std::vector<PermissionInfo> rows;
    for (auto [type, state] : {std::pair{PermissionType::ScreenRecording, screenRecording_},
                               std::pair{PermissionType::Accessibility, accessibility_},
                               std::pair{PermissionType::PostEvent, postEvent_}}) {
        const auto& r = row(type);
        rows.push_back({type, state, r.displayName, r.explanation, std::nullopt});
    }
    return rows;
}

// There is no slow probe to force on this system: every check asks afresh.
void ObservablePermissionsService::checkPermissions(bool includeOptionalPermissions, bool) {
    ObservedStatus next = status_;
    next.screenRecording = core_.checkScreenRecordingPermission();
    next.accessibility = core_.checkAccessibilityPermission();
    if (includeOptionalPermissions) next.postEvent = core_.checkPostEventPermission();
    writeStatus(next);
}

void ObservablePermissionsService::requestScreenRecording() {
    auto next = status_;
    next.screenRecording = core_.requestScreenRecordingPermission();
    writeStatus(next);
    checkPermissions(false, true);
}

void ObservablePermissionsService::requestAccessibility() {
    auto next = status_;
    next.accessibility = core_.requestAccessibilityPermission();
    writeStatus(next);
    checkPermissions(false, true);
}

void ObservablePermissionsService::requestAppleScript() {
    auto next = status_;
    next.appleScript = false;
    writeStatus(next);
}

void ObservablePermissionsService::requestPostEvent() {
    auto next = status_;
    next.postEvent = core_.requestPostEventPermission();
    writeStatus(next);
    checkPermissions(true, true);
}

std::string ObservablePermissionsService::rawValue(PermissionState state) {
    switch (state) {
    case PermissionState::NotDetermined: return "notDetermined";
    case PermissionState::Denied: return "denied";
    case PermissionState::Authorized: return "authorized";
    }
    return "notDetermined";
}

std::string ObservablePermissionsService::displayName(PermissionState state) {
    switch (state) {
    case PermissionState::NotDetermined: return "Not Determined";
    case PermissionState::Denied: return "Denied";
    case PermissionState::Authorized: return "Authorized";
    }
    return "Not Determined";
}

std::optional<ObservablePermissionsService::PermissionState> ObservablePermissionsService::permissionState(const std::string& raw) {
    for (auto state : {PermissionState::NotDetermined, PermissionState::Denied, PermissionState::Authorized})
        if (rawValue(state) == raw) return state;
    return std::nullopt;
}

std::string ObservablePermissionsService::rawValue(PermissionType type) { return row(type).raw; }

std::optional<ObservablePermissionsService::PermissionType> ObservablePermissionsService::permissionType(const std::string& raw) {
    for (const auto& r : kTypes)
        if (raw == r.raw) return r.type;
    return std::nullopt;
}

}  // namespace glimmet
