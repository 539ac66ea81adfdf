#include "KlavoraEditor/core/effects/HueQualifier.h"

#include "KlavoraEditor/core/effects/EffectCatalogue.h"
#include "KlavoraEditor/core/model/Uuid.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace klavora::editor {

using nlohmann::json;

namespace {

constexpr const char* kType = "grade.hueCurves";

std::optional<HueQualifier> decodeWith(std::string_view text, const char* hue, const char* sat, const char* lum,
                                       bool required) {
    HueQualifier q;
    const CurveChannelSlot curves[] = {{hue, &q.hueVsHue}, {sat, &q.hueVsSat}, {lum, &q.hueVsLum}};
    if (!decodeCurveChannels(text, curves, required)) return std::nullopt;
    return q;
}

} // namespace

std::vector<CurvePoint>& HueQualifier::curve(Channel channel) {
    switch (channel) {
    case Channel::hue: return hueVsHue;
    case Channel::sat: return hueVsSat;
    case Channel::lum: return hueVsLum;
    }
    return hueVsHue;
}

std::string_view HueQualifier::channelName(Channel channel) {
    switch (channel) {
    case Channel::hue: return "Hue";
    case Channel::sat: return "Saturation";
    case Channel::lum: return "Luma";
    }
    return "Hue";
}

const std::vector<CurvePoint>& HueQualifier::neutralCurve() {
    static const std::vector<CurvePoint> points{{0, 0.5}, {1.0 / 6, 0.5}, {1.0 / 3, 0.5}, {0.5, 0.5}, {2.0 / 3, 0.5}, {5.0 / 6, 0.5}};
    return points;
}

double HueQualifier::value(const std::vector<CurvePoint>& curve, double x) {
    std::vector<CurvePoint> p = curve.empty() ? neutralCurve() : curve;
    std::stable_sort(p.begin(), p.end(), [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
    const CurvePoint& first = p.front();
    const CurvePoint& last = p.back();
    auto between = [](double ax, double ay, double bx, double by, double at) {
        const double span = bx - ax;
        const double t = span == 0 ? 0 : (at - ax) / span;
        return ay + (by - ay) * t;
    };
    if (x < first.x) return between(last.x - 1, last.y, first.x, first.y, x);
    for (std::size_t i = 1; i < p.size(); ++i)
        if (x <= p[i].x) return between(p[i - 1].x, p[i - 1].y, p[i].x, p[i].y, x);
    return between(last.x, last.y, first.x + 1, first.y, x);
}

bool HueQualifier::isNeutral() const {
    for (const auto* c : {&hueVsHue, &hueVsSat, &hueVsLum})
        for (const CurvePoint& p : *c)
            if (!(std::abs(p.y - 0.5) < 0.0001)) return false;
    return true;
}

std::optional<std::string> HueQualifier::encodedText() const {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    const std::pair<const char*, const std::vector<CurvePoint>*> curves[] = {
        {"hue", &hueVsHue}, {"saturation", &hueVsSat}, {"luma", &hueVsLum}};
    for (const auto& [key, points] : curves) {
        auto array = curvePointsJson(*points);
        if (!array) return std::nullopt;
        out[key] = nlohmann::ordered_json::parse(array->dump());
    }
    return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<HueQualifier> HueQualifier::decode(std::string_view text) {
    return decodeWith(text, "hue", "saturation", "luma", false);
}

std::optional<HueQualifier> HueQualifier::decodeSchemaOne(std::string_view text) {
    return decodeWith(text, "hueVsHue", "hueVsSat", "hueVsLum", true);
}

HueQualifier HueQualifier::read(const std::vector<Effect>& effects) {
    for (const Effect& e : effects) {
        if (e.type != kType) continue;
        auto shape = e.params.find("shape");
        if (shape != e.params.end() && shape->second.string)
            if (auto q = decode(*shape->second.string)) return *q;
        return {};
    }
    return {};
}

void HueQualifier::write(std::vector<Effect>& effects) const {
    auto existing = std::find_if(effects.begin(), effects.end(), [](const Effect& e) { return e.type == kType; });
    const auto text = isNeutral() ? std::nullopt : encodedText();
    if (!text) {
        if (existing != effects.end()) effects.erase(existing);
        return;
    }
    EffectSetting shape;
    shape.string = *text;
    if (existing != effects.end()) {
        existing->params["shape"] = shape;
        return;
    }
    Effect effect{makeUuidString(), kType, true, {{"shape", shape}}, 2};
    const std::size_t at = effectInsertionIndex(effects, kType);
    effects.insert(effects.begin() + static_cast<std::ptrdiff_t>(at), std::move(effect));
}

} // namespace klavora::editor
