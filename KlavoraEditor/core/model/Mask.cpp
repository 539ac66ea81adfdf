#include "KlavoraEditor/core/model/Mask.h"

#include "KlavoraEditor/core/model/JsonFields.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace klavora::editor {

using namespace jsonfields;

namespace {

double sizeInRange(double v) { return std::isfinite(v) ? std::clamp(v, 0.001, 1.0) : 0.001; }
double unitInRange(double v) { return std::isfinite(v) ? std::clamp(v, 0.0, 1.0) : 0.0; }

} // namespace

void to_json(nlohmann::json& out, const Mask& mask) {
    out = nlohmann::json{{"shape", mask.shape == MaskShape::ellipse ? "ellipse" : "rectangle"},
                         {"centerX", finite(mask.centerX, "mask centerX")},
                         {"centerY", finite(mask.centerY, "mask centerY")},
                         {"width", finite(mask.width, "mask width")},
                         {"height", finite(mask.height, "mask height")},
                         {"feather", finite(mask.feather, "mask feather")},
                         {"inverted", mask.inverted},
                         {"strength", finite(mask.strength, "mask strength")}};
    if (mask.cornerRadius > 0) out["cornerRadius"] = finite(mask.cornerRadius, "mask cornerRadius");
}

void from_json(const nlohmann::json& in, Mask& mask) {
    const Json& obj = object(in);
    mask = Mask{};
    mask.shape = orDefault(obj, "shape", MaskShape::rectangle, [](const Json& v) {
        auto text = asString(v);
        if (text == "rectangle") return MaskShape::rectangle;
        if (text == "ellipse") return MaskShape::ellipse;
        fail("unknown mask shape \"" + text + "\"");
    });
    mask.centerX = orDefault(obj, "centerX", mask.centerX, asDouble);
    mask.centerY = orDefault(obj, "centerY", mask.centerY, asDouble);
    mask.cornerRadius = orDefault(obj, "cornerRadius", mask.cornerRadius, asDouble);
    // The centre and the corner radius are checked; the rest is brought into range.
    for (const auto& [key, value] : {std::pair<const char*, double>{"centerX", mask.centerX},
                                     {"centerY", mask.centerY},
                                     {"cornerRadius", mask.cornerRadius}}) {
        if (!(value >= 0 && value <= 1)) inKey(key, [&] { fail(std::string(key) + " must be between 0 and 1"); });
    }
    mask.width = sizeInRange(orDefault(obj, "width", mask.width, asDouble));
    mask.height = sizeInRange(orDefault(obj, "height", mask.height, asDouble));
    mask.feather = unitInRange(orDefault(obj, "feather", mask.feather, asDouble));
    mask.inverted = orDefault(obj, "inverted", mask.inverted, asBool);
    mask.strength = unitInRange(orDefault(obj, "strength", mask.strength, asDouble));
}

} // namespace klavora::editor
