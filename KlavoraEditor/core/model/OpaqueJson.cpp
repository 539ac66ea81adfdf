#include "KlavoraEditor/core/model/OpaqueJson.h"

#include <nlohmann/json.hpp>

namespace klavora::editor {

namespace {
const std::shared_ptr<const nlohmann::json>& emptyObject() {
    static const auto empty = std::make_shared<const nlohmann::json>(nlohmann::json::object());
    return empty;
}
} // namespace

OpaqueJson::OpaqueJson() : value_(emptyObject()) {}

OpaqueJson::OpaqueJson(const nlohmann::json& value) : value_(std::make_shared<const nlohmann::json>(value)) {}

bool OpaqueJson::operator==(const OpaqueJson& other) const {
    return value_ == other.value_ || *value_ == *other.value_;
}

} // namespace klavora::editor
