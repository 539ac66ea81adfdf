#pragma once
// The six animatable clip properties.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::editor {

enum class KeyframedProperty { opacity, position, scale, rotation, crop, volume };

inline constexpr std::array<KeyframedProperty, 6> kAllKeyframedProperties = {
    KeyframedProperty::opacity,  KeyframedProperty::position, KeyframedProperty::scale,
    KeyframedProperty::rotation, KeyframedProperty::crop,     KeyframedProperty::volume};

std::string_view keyframedPropertyString(KeyframedProperty property);
std::optional<KeyframedProperty> keyframedPropertyFromString(std::string_view text);
// The raw string with its first letter upper-cased: "Opacity", "Position", ...
std::string keyframedPropertyTitle(KeyframedProperty property);

} // namespace klavora::editor
