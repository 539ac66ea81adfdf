#include "KlavoraEditor/persistence/package/SequenceSurfaceState.h"

#include "KlavoraEditor/core/model/DecodingError.h"

#include <nlohmann/json.hpp>

namespace klavora::editor {

void to_json(nlohmann::json& out, const SequenceSurfaceState& state) {
    out = nlohmann::json{{"playheadFrame", state.playheadFrame}, {"scrollOffsetX", state.scrollOffsetX},
                         {"zoomScale", state.zoomScale}};
}

void from_json(const nlohmann::json& in, SequenceSurfaceState& state) {
    if (!in.is_object()) throw DecodingError("", "expected an object");
    auto number = [&](const char* key) -> const nlohmann::json& {
        auto it = in.find(key);
        if (it == in.end()) throw DecodingError(key, "required key is missing");
        if (!it->is_number()) throw DecodingError(key, "expected a number");
        return *it;
    };
    const auto& frame = number("playheadFrame");
    if (!frame.is_number_integer()) throw DecodingError("playheadFrame", "expected an integer");
    state.playheadFrame = frame.get<std::int64_t>();
    state.zoomScale = number("zoomScale").get<double>();
    state.scrollOffsetX = number("scrollOffsetX").get<double>();
}

}  // namespace klavora::editor
