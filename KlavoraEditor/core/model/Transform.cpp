#include "KlavoraEditor/core/model/Transform.h"

#include "KlavoraEditor/core/model/ClipJsonMembers.h"
#include "KlavoraEditor/core/model/JsonFields.h"

#include <functional>

namespace klavora::editor {

using namespace jsonfields;

std::size_t Transform::hash() const {
    std::size_t seed = 0;
    auto mix = [&seed](std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    for (double v : {centerX, centerY, width, height, rotation}) mix(std::hash<double>{}(v == 0 ? 0.0 : v));
    mix(std::hash<bool>{}(flipHorizontal));
    mix(std::hash<bool>{}(flipVertical));
    return seed;
}

void to_json(nlohmann::json& out, const Transform& t) {
    nlohmann::json result = nlohmann::json::object();
    JsonObjectSink sink(result);
    visitTransformMembers(sink, t);
    out = std::move(result);
}

void from_json(const nlohmann::json& in, Transform& t) {
    const Json& obj = object(in);
    t.width = orDefaultNullable(obj, "width", 1.0, asDouble);
    t.height = orDefaultNullable(obj, "height", 1.0, asDouble);
    auto centre = [&](std::string_view key, std::string_view earlier, double size) {
        auto current = optional<double>(obj, key, true, asDouble);
        if (current) return *current;
        auto edge = optional<double>(obj, earlier, true, asDouble);
        return edge ? *edge + size * 0.5 : 0.5;
    };
    t.centerX = centre("centerX", "x", t.width);
    t.centerY = centre("centerY", "y", t.height);
    t.rotation = orDefaultNullable(obj, "rotation", 0.0, asDouble);
    t.flipHorizontal = orDefaultNullable(obj, "flipHorizontal", false, asBool);
    t.flipVertical = orDefaultNullable(obj, "flipVertical", false, asBool);
}

} // namespace klavora::editor
