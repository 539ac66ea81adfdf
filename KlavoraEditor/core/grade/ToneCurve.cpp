#include "KlavoraEditor/core/grade/ToneCurve.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace klavora::editor {

using nlohmann::json;

namespace {

std::optional<ToneCurve> decode(std::string_view text, const char* masterKey, bool keysRequired) {
    ToneCurve curve;
    const CurveChannelSlot channels[] = {
        {masterKey, &curve.master}, {"red", &curve.red}, {"green", &curve.green}, {"blue", &curve.blue}};
    if (!decodeCurveChannels(text, channels, keysRequired)) return std::nullopt;
    return curve;
}

} // namespace

bool decodeCurveChannels(std::string_view text, std::span<const CurveChannelSlot> channels, bool keysRequired) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::exception&) {
        return false;
    }
    if (!doc.is_object()) return false;
    for (const auto& [key, points] : channels) {
        const auto it = doc.find(key);
        if (keysRequired && (it == doc.end() || it->is_null())) return false;
        auto read = curvePointsFromJson(it == doc.end() ? nullptr : &*it);
        if (!read) return false;
        *points = std::move(*read);
    }
    return true;
}

const std::vector<CurvePoint>& identityCurvePoints() {
    static const std::vector<CurvePoint> points{{0, 0}, {1, 1}};
    return points;
}

std::optional<std::vector<CurvePoint>> curvePointsFromJson(const json* value) {
    std::vector<CurvePoint> points;
    if (value == nullptr || value->is_null()) return points;
    if (!value->is_array()) return std::nullopt;
    for (const json& p : *value) {
        if (!p.is_object()) return std::nullopt;
        const auto x = p.find("x"), y = p.find("y");
        if (x == p.end() || y == p.end() || !x->is_number() || !y->is_number()) return std::nullopt;
        points.push_back({x->get<double>(), y->get<double>()});
    }
    return points;
}

std::optional<json> curvePointsJson(const std::vector<CurvePoint>& points) {
    json array = json::array();
    for (const CurvePoint& p : points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
        json point = json::object();
        point["x"] = p.x;
        point["y"] = p.y;
        array.push_back(std::move(point));
    }
    return array;
}

std::optional<std::string> encodeToneCurve(const ToneCurve& curve) {
    // Written in this key order, compact; readers do not depend on it.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    const std::pair<const char*, const std::vector<CurvePoint>*> channels[] = {
        {"luma", &curve.master}, {"red", &curve.red}, {"green", &curve.green}, {"blue", &curve.blue}};
    for (const auto& [key, points] : channels) {
        auto array = curvePointsJson(*points);
        if (!array) return std::nullopt;
        out[key] = nlohmann::ordered_json::parse(array->dump());
    }
    return out.dump();
}

std::optional<ToneCurve> decodeToneCurve(std::string_view text) { return decode(text, "luma", false); }

std::optional<ToneCurve> decodeLegacyToneCurve(std::string_view text) { return decode(text, "master", true); }

bool isIdentityToneCurve(const ToneCurve& curve) {
    for (const auto* points : {&curve.master, &curve.red, &curve.green, &curve.blue})
        if (!points->empty() && *points != identityCurvePoints()) return false;
    return true;
}

double evaluateCurvePoints(const std::vector<CurvePoint>& points, double x) {
    std::vector<CurvePoint> sorted = points.empty() ? identityCurvePoints() : points;
    std::stable_sort(sorted.begin(), sorted.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
    if (x <= sorted.front().x) return sorted.front().y;
    if (x >= sorted.back().x) return sorted.back().y;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        if (x <= sorted[i].x) {
            const CurvePoint& a = sorted[i - 1];
            const CurvePoint& b = sorted[i];
            const double span = b.x - a.x;
            const double t = span == 0 ? 0 : (x - a.x) / span;
            return a.y + (b.y - a.y) * t;
        }
    }
    return sorted.back().y;
}

} // namespace klavora::editor
