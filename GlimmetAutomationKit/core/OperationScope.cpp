#include "GlimmetAutomationKit/core/OperationScope.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstring>

namespace glimmet {

void to_json(nlohmann::json& j, const ApplicationProcessIdentity& identity) {
    j = {{"processIdentifier", identity.processIdentifier}, {"processStartIdentity", identity.processStartIdentity}};
}

void from_json(const nlohmann::json& j, ApplicationProcessIdentity& identity) {
    identity.processIdentifier = j.at("processIdentifier").get<std::int32_t>();
    identity.processStartIdentity = j.at("processStartIdentity").get<std::uint64_t>();
}

void from_json(const nlohmann::json& j, WindowMutationIdentity& identity) {
    identity.windowID = j.at("windowID").get<std::int64_t>();
    identity.ownerProcessIdentifier = j.at("ownerProcessIdentifier").get<std::int32_t>();
    identity.ownerProcessStartIdentity = j.at("ownerProcessStartIdentity").get<std::uint64_t>();
    identity.capturedBounds.reset();
    if (auto b = j.find("capturedBounds"); b != j.end() && !b->is_null())
        identity.capturedBounds = platform::desktop::Rect{b->at("x").get<double>(), b->at("y").get<double>(),
                                                          b->at("width").get<double>(), b->at("height").get<double>()};
    identity.isMinimized.reset();
    if (auto m = j.find("isMinimized"); m != j.end() && !m->is_null()) identity.isMinimized = m->get<bool>();
}

std::optional<ApplicationProcessIdentity> DesktopOperationScope::processIdentity() const {
    if (auto p = processPayload()) return *p;
    if (auto w = windowPayload()) return ApplicationProcessIdentity{w->ownerProcessIdentifier, w->ownerProcessStartIdentity};
    return std::nullopt;
}

void to_json(nlohmann::json& j, const DesktopOperationScope& scope) {
    if (auto p = scope.processPayload()) j = {{"process", {{"_0", *p}}}};
    else if (auto w = scope.windowPayload()) j = {{"window", {{"_0", *w}}}};
    else j = {{"global", nlohmann::json::object()}};
}

DesktopOperationScope scopeFromJson(const nlohmann::json& j) {
    if (!j.is_object()) throw ScopeDecodingError("Expected to decode a desktop operation scope object.");
    int recognised = 0;
    for (const char* key : {"global", "process", "window"}) recognised += j.contains(key) ? 1 : 0;
    if (recognised != 1) throw ScopeDecodingError("Invalid number of keys found, expected one.");
    if (j.contains("global")) {
        if (!j.at("global").is_object()) throw ScopeDecodingError("Expected to decode the global scope's object.");
        return DesktopOperationScope::global();
    }
    if (j.contains("process")) return DesktopOperationScope::process(j.at("process").at("_0").get<ApplicationProcessIdentity>());
    return DesktopOperationScope::window(j.at("window").at("_0").get<WindowMutationIdentity>());
}

namespace {
constexpr const char* kPrefix = "Desktop operation coordination failed during ";
}

DesktopOperationLaneError DesktopOperationLaneError::fileSystem(const std::string& operation, const std::string& path,
                                                                const std::string& message) {
    return {Kind::FileSystem, kPrefix + operation + " at " + path + ": " + message, path};
}

DesktopOperationLaneError DesktopOperationLaneError::systemCall(const std::string& operation, const std::string& path, int code) {
    return {Kind::SystemCall, kPrefix + operation + " at " + path + ": " + std::strerror(code), path, code};
}

DesktopOperationLaneError DesktopOperationLaneError::unsafeDirectory(const std::string& path) {
    return {Kind::UnsafeDirectory, "Desktop operation coordination directory is unsafe: " + path, path};
}

DesktopOperationLaneError DesktopOperationLaneError::unsafeLockFile(const std::string& path) {
    return {Kind::UnsafeLockFile, "Desktop operation coordination lock is not a regular file owned by the current user: " + path, path};
}

DesktopOperationLaneError DesktopOperationLaneError::lockTimeout(const std::string& path) {
    return {Kind::LockTimeout, "Timed out waiting for the desktop operation lane lock at " + path + ".", path};
}

DesktopOperationLaneError DesktopOperationLaneError::nestedAcquisition(const std::string& domain) {
    return {Kind::NestedAcquisition,
            "Desktop operation attempted a nested lane acquisition in " + domain +
                "; the execution owner must acquire once and call an owned-leaf helper",
            ""};
}

}  // namespace glimmet
