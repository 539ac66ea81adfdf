#include "KlavoraEditor/core/model/Mask.h"

#include "KlavoraEditor/core/model/JsonFields.h"

namespace klavora::editor {

using namespace jsonfields;

void to_json(nlohmann::json& out, const Mask& mask) {
    out = nlohmann::json{{"shape", mask.shape == MaskShape::ellipse ? "ellipse" : "rectangle"},
                         {"centerX", finite(mask.centerX, "mask centerX")},
                         {"centerY", finite(mask.centerY, "mask centerY")},
                         {"width", finite(mask.width, "mask width")},
                         {"height", finite(mask.height, "mask height")},
                         {"feather", finite(mask.feather, "mask feather")},
                         {"inverted", mask.inverted},
                         {"strength", finite(mask.strength, "mask strength")},
                         {"cornerRadius", finite(mask.cornerRadius, "mask cornerRadius")}};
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
    mask.width = orDefault(obj, "width", mask.width, asDouble);
    mask.height = orDefault(obj, "height", mask.height, asDouble);
    mask.feather = orDefault(obj, "feather", mask.feather, asDouble);
    mask.inverted = orDefault(obj, "inverted", mask.inverted, asBool);
    mask.strength = orDefault(obj, "strength", mask.strength, asDouble);
    mask.cornerRadius = orDefault(obj, "cornerRadius", mask.cornerRadius, asDouble);
}

} // namespace klavora::editor
