#pragma once
// The animation of a text clip. Owned by the text model; carried whole by the clip model.

#include "KlavoraEditor/core/model/OpaqueJson.h"

#include <nlohmann/json_fwd.hpp>

namespace klavora::editor {

class TextMotion {
public:
    TextMotion() = default;
    explicit TextMotion(const nlohmann::json& object);

    const nlohmann::json& json() const { return fields_.value(); }
    bool operator==(const TextMotion&) const = default;

private:
    OpaqueJson fields_;
};

void to_json(nlohmann::json& out, const TextMotion& motion);
void from_json(const nlohmann::json& in, TextMotion& motion);

} // namespace klavora::editor
