#include "KlavoraEditor/core/model/AxisPair.h"

#include "KlavoraEditor/core/model/JsonFields.h"

namespace klavora::editor {

using namespace jsonfields;

void to_json(nlohmann::json& out, const AxisPair& pair) {
    out = nlohmann::json{{"a", finite(pair.a, "a")}, {"b", finite(pair.b, "b")}};
}

void from_json(const nlohmann::json& in, AxisPair& pair) {
    const Json& obj = object(in);
    pair.a = required(obj, "a", asDouble);
    pair.b = required(obj, "b", asDouble);
}

} // namespace klavora::editor
