#include "KlavoraEditor/core/model/KeyframedProperty.h"

#include "KlavoraEditor/core/model/EnumNames.h"

namespace klavora::editor {

std::string_view keyframedPropertyString(KeyframedProperty property) {
    switch (property) {
    case KeyframedProperty::opacity: return "opacity";
    case KeyframedProperty::position: return "position";
    case KeyframedProperty::scale: return "scale";
    case KeyframedProperty::rotation: return "rotation";
    case KeyframedProperty::crop: return "crop";
    case KeyframedProperty::volume: return "volume";
    }
    return "opacity";
}

std::optional<KeyframedProperty> keyframedPropertyFromString(std::string_view text) {
    return enumFromString(kAllKeyframedProperties, keyframedPropertyString, text);
}

std::string keyframedPropertyTitle(KeyframedProperty property) {
    std::string title(keyframedPropertyString(property));
    title[0] = static_cast<char>(title[0] - 'a' + 'A');
    return title;
}

} // namespace klavora::editor
