#pragma once
// What a desktop operation touches and how: the whole desktop, one process generation or one
// window, read or written. The lane coordinator turns a scope and access into locks; the mutation
// watermark ledger keys and stores its records by scope, so the JSON form here is a stored format.

#include "GlimmetAutomationKit/core/WindowMutationIdentity.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace glimmet {

struct ApplicationProcessIdentity {
    std::int32_t processIdentifier = 0;
    std::uint64_t processStartIdentity = 0;
    bool operator==(const ApplicationProcessIdentity&) const = default;
};

void to_json(nlohmann::json& j, const ApplicationProcessIdentity& identity);
void from_json(const nlohmann::json& j, ApplicationProcessIdentity& identity);
void from_json(const nlohmann::json& j, WindowMutationIdentity& identity);

class DesktopOperationScope {
public:
    struct Global {
        bool operator==(const Global&) const = default;
    };
    static DesktopOperationScope global() { return DesktopOperationScope(Global{}); }
    static DesktopOperationScope process(ApplicationProcessIdentity identity) { return DesktopOperationScope(identity); }
    static DesktopOperationScope window(WindowMutationIdentity identity) { return DesktopOperationScope(identity); }

    bool isGlobal() const { return std::holds_alternative<Global>(value_); }
    const ApplicationProcessIdentity* processPayload() const { return std::get_if<ApplicationProcessIdentity>(&value_); }
    const WindowMutationIdentity* windowPayload() const { return std::get_if<WindowMutationIdentity>(&value_); }
    // The process the scope belongs to: the process itself, or the window's owner; none for the desktop.
    std::optional<ApplicationProcessIdentity> processIdentity() const;

    // Window scopes of one window with other bounds or another minimised state differ.
    bool operator==(const DesktopOperationScope&) const = default;

private:
    explicit DesktopOperationScope(std::variant<Global, ApplicationProcessIdentity, WindowMutationIdentity> value)
        : value_(std::move(value)) {}
    std::variant<Global, ApplicationProcessIdentity, WindowMutationIdentity> value_;
};

// {"global":{}}, {"process":{"_0":{...}}} or {"window":{"_0":{...}}}.
void to_json(nlohmann::json& j, const DesktopOperationScope& scope);
// Throws ScopeDecodingError, or the JSON library's error for a malformed payload.
DesktopOperationScope scopeFromJson(const nlohmann::json& j);

class ScopeDecodingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class DesktopOperationAccess { Read, Write };

class DesktopOperationLaneError : public std::runtime_error {
public:
    enum class Kind { FileSystem, SystemCall, UnsafeDirectory, UnsafeLockFile, LockTimeout, NestedAcquisition };
    static DesktopOperationLaneError fileSystem(const std::string& operation, const std::string& path, const std::string& message);
    static DesktopOperationLaneError systemCall(const std::string& operation, const std::string& path, int code);
    static DesktopOperationLaneError unsafeDirectory(const std::string& path);
    static DesktopOperationLaneError unsafeLockFile(const std::string& path);
    static DesktopOperationLaneError lockTimeout(const std::string& path);
    static DesktopOperationLaneError nestedAcquisition(const std::string& domain);

    Kind kind;
    std::string path;
    int code = 0;

private:
    DesktopOperationLaneError(Kind kind, const std::string& description, std::string path, int code = 0)
        : std::runtime_error(description), kind(kind), path(std::move(path)), code(code) {}
};

}  // namespace glimmet
