#pragma once
// The finishing options of a compose: the `finishing` object the user interface sends, checked
// strictly and turned into the compose request's settings and the ordered speech operations
// applied afterwards; plus the look the recording settings remember and the test that tells an
// operation that found nothing to change from a real failure. Pure functions.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace klavora::recording_takes {

using Json = nlohmann::ordered_json;

struct FinishOptions {
    Json settings = Json::object();
    std::vector<Json> operations;

    // The record of the command arguments' `finishing`, or the message for the user.
    static std::variant<FinishOptions, std::string> from_args(const Json& args);
};

std::variant<Json, std::string> camera_choice(const Json& value);
std::optional<std::string> validate_redactions(const Json& value);
// aspectRatio, background, zoom and idle as the settings keep them, or nothing.
std::optional<Json> remembered_look(const Json& value);
bool is_no_change(const Json& operation, std::string_view message);

}  // namespace klavora::recording_takes
