#pragma once
// Grok Build's sign-in state and subscription usage, learned by starting it in its Agent Client
// Protocol mode (JSON-RPC over standard input and output) and asking at most three questions:
// initialize, authenticate with the cached token, and the billing extension. The application never
// reads Grok Build's tokens.

#include "platform/process/process.h"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <variant>

namespace klavora::grok_provider {

// Every Grok Build process is prepared here: API-key variables removed, API-key sign-in disabled,
// OIDC sign-in preferred, self-update and the leader process off.
platform::process::SpawnOptions oauth_command(const std::string& executable);

// A JSON value (false: not signed in; true: signed in; else the billing answer) or a message.
using QueryResult = std::variant<nlohmann::json, std::string>;
QueryResult query_native(const std::string& executable, bool with_billing);
// True or false, or a message.
std::variant<bool, std::string> probe(const std::string& executable);

// The usage record for the user interface; throws std::runtime_error with the message when the
// answer holds no allowance.
nlohmann::ordered_json parse_billing(const nlohmann::json& answer);

struct AuthStamp {
    std::uint64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const AuthStamp&) const = default;
};
// None when the saved-login file does not exist. Throws AppError.
std::optional<AuthStamp> auth_file_stamp();
// Empty when the sign-out took effect, else the message.
std::optional<std::string> verify_logout(const std::optional<AuthStamp>& before, const std::optional<AuthStamp>& after,
                                         bool still_signed_in);

}  // namespace klavora::grok_provider
