#include "KlavoraEditor/core/model/KeyframeSeries.h"

#include "KlavoraEditor/core/model/JsonFields.h"

namespace klavora::editor {

using namespace jsonfields;

namespace {

nlohmann::json valueJson(double v) { return finite(v, "keyframe value"); }
nlohmann::json valueJson(const AxisPair& v) { return v; }
nlohmann::json valueJson(const Crop& v) { return v; }

void readValue(const Json& in, double& out) { out = asDouble(in); }
void readValue(const Json& in, AxisPair& out) { from_json(in, out); }
void readValue(const Json& in, Crop& out) { from_json(in, out); }

template <class V>
void write(nlohmann::json& out, const KeyframeSeries<V>& series) {
    auto keys = nlohmann::json::array();
    for (const auto& key : series.keyframes) {
        nlohmann::json k = nlohmann::json::object();
        auto& o = k.get_ref<nlohmann::json::object_t&>();
        o.emplace("frame", key.frame);
        o.emplace("value", valueJson(key.value));
        o.emplace("interpolationOut", interpolationString(key.interpolationOut));
        keys.push_back(std::move(k));
    }
    out = nlohmann::json::object();
    out.get_ref<nlohmann::json::object_t&>().emplace("keyframes", std::move(keys));
}

// Decoding keeps the keys as stored; ordering is checked by document validation.
template <class V>
void read(const nlohmann::json& in, KeyframeSeries<V>& series) {
    const Json& obj = object(in);
    series.keyframes.clear();
    required(obj, "keyframes", [&](const Json& array) {
        asArray(array);
        for (std::size_t i = 0; i < array.size(); ++i) {
            inIndex(i, [&] {
                const Json& k = object(array[i]);
                Keyframe<V> key;
                key.frame = required(k, "frame", asInt);
                required(k, "value", [&](const Json& v) { readValue(v, key.value); });
                key.interpolationOut = required(k, "interpolationOut", [](const Json& v) { return v.get<Interpolation>(); });
                series.keyframes.push_back(std::move(key));
            });
        }
    });
}

} // namespace

void to_json(nlohmann::json& out, const ScalarSeries& series) { write(out, series); }
void from_json(const nlohmann::json& in, ScalarSeries& series) { read(in, series); }
void to_json(nlohmann::json& out, const PairSeries& series) { write(out, series); }
void from_json(const nlohmann::json& in, PairSeries& series) { read(in, series); }
void to_json(nlohmann::json& out, const CropSeries& series) { write(out, series); }
void from_json(const nlohmann::json& in, CropSeries& series) { read(in, series); }

} // namespace klavora::editor
