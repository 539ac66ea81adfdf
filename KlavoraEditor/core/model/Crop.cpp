#include "KlavoraEditor/core/model/Crop.h"

#include "KlavoraEditor/core/model/ClipJsonMembers.h"
#include "KlavoraEditor/core/model/JsonFields.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

using namespace jsonfields;

namespace {
bool unit(double v) { return std::isfinite(v) && v >= 0 && v <= 1; }
} // namespace

bool Crop::isValid() const {
    return unit(left) && unit(top) && unit(right) && unit(bottom) && left + right < 1 && top + bottom < 1;
}

CropRegion cropRegion(const Crop& crop, double width, double height) {
    if (crop.isIdentity()) return {0, 0, width, height};
    return {crop.left * width, crop.top * height,
            std::max(width * std::max(1 - crop.left - crop.right, 0.0), 1.0),
            std::max(height * std::max(1 - crop.top - crop.bottom, 0.0), 1.0)};
}

void to_json(nlohmann::json& out, const Crop& crop) {
    nlohmann::json result = nlohmann::json::object();
    JsonObjectSink sink(result);
    visitCropMembers(sink, crop);
    out = std::move(result);
}

void from_json(const nlohmann::json& in, Crop& crop) {
    const Json& obj = object(in);
    crop.left = required(obj, "left", asDouble);
    crop.top = required(obj, "top", asDouble);
    crop.right = required(obj, "right", asDouble);
    crop.bottom = required(obj, "bottom", asDouble);
}

} // namespace klavora::editor
