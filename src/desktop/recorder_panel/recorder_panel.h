#pragma once
// The Record panel's side of the main application: the recorder's meter, bubble and access lines
// forwarded to the panel, the checks of its camera bubble, camera background and start options,
// and turning its live microphone meter and camera preview off when it goes away.

#include "src/host/dispatch/events.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::recorder_panel {

using Json = nlohmann::ordered_json;

// True when `line` is one of the recorder's panel lines (whether or not it was good enough to
// forward); valid ones reach the window "recorder" as their event.
bool relay_line(dispatch::EventSink& events, std::string_view line);

// The accepted members of a camera bubble choice in the order shape, size, mirror, center, or
// nothing when any member breaks its rule.
std::optional<Json> bubble_choice(const Json& value);

struct BackgroundChoice {
    enum class Kind { None, Background, Invalid } kind = Kind::Invalid;
    Json background;   // Background only
};
BackgroundChoice background_choice(const Json& value);

// The first rule a start request breaks, as the message for the user; nothing when it may go.
std::optional<std::string> validate_start(const Json& args);

// Turns the panel's meter and camera preview off through `relay` (operation, arguments); each
// failure is only logged and the next operation is still relayed.
void stop_media(const std::function<Json(const std::string&, const Json&)>& relay);

}  // namespace klavora::recorder_panel
