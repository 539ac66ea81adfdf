#pragma once
// Whether Codex and Claude Code are installed and signed in, with account and plan, and the GitHub
// command-line tool's account. A check never fails because a program is missing or misbehaving:
// the record says so in `error`.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace klavora::providers {

struct StatusInputs {
    std::optional<std::string> program;  // none: the bare name
    std::string method;                  // "api_key" or "oauth"
    std::optional<std::string> key;
    std::optional<std::string> key_error;
    std::optional<std::string> managed_prefix;
};

nlohmann::ordered_json codex_status_blocking(const StatusInputs& in);
nlohmann::ordered_json claude_status_blocking(const StatusInputs& in);
nlohmann::ordered_json github_status_blocking(const std::optional<std::string>& managed_prefix);
// The account the GitHub command-line tool is signed in with, or none when it is not connected.
std::optional<std::string> github_login_blocking(const std::optional<std::string>& managed_prefix);

std::string mask_secret(std::string_view text);
std::optional<nlohmann::json> decode_jwt_payload(std::string_view token);
std::string capitalise(std::string_view text);
std::string prettify_plan(const std::string& text);
std::string prettify_api_provider(const std::string& text);

}  // namespace klavora::providers
