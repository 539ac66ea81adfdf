#include "KlavoraEditor/core/effects/TransitionCatalogue.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {

TransitionParamSpec spec(const std::string& key) {
    if (key == "blur") return {"blur", "Blur", 0, 80, 28, "px", {}};
    if (key == "direction") return {"direction", "Direction", 0, 3, 0, "", TransitionParamSpec::directionChoices()};
    if (key == "feather") return {"feather", "Feather", 0, 0.25, 0.06, "%", {}};
    return {"intensity", "Intensity", 0.25, 2, 1, "", {}};
}

std::vector<TransitionDescriptor> makeDescriptors() {
    return {
        {TransitionKind::crossDissolve, "Dissolve", {}},
        {TransitionKind::dipToBlack, "Dissolve", {}},
        {TransitionKind::dipToWhite, "Dissolve", {}},
        {TransitionKind::blurDissolve, "Dissolve", {spec("blur")}},
        {TransitionKind::push, "Movement", {spec("direction")}},
        {TransitionKind::linearWipe, "Wipes", {spec("direction"), spec("feather")}},
        {TransitionKind::whipPan, "Movement", {spec("direction"), spec("intensity")}},
        {TransitionKind::crossZoom, "Movement", {spec("intensity")}},
    };
}

} // namespace

const std::vector<TransitionParamChoice>& TransitionParamSpec::directionChoices() {
    static const std::vector<TransitionParamChoice> choices{{0, "Left"}, {1, "Right"}, {2, "Up"}, {3, "Down"}};
    return choices;
}

const std::vector<TransitionDescriptor>& TransitionDescriptor::all() {
    static const std::vector<TransitionDescriptor> list = makeDescriptors();
    return list;
}

const std::map<TransitionKind, TransitionDescriptor>& TransitionDescriptor::byKind() {
    static const std::map<TransitionKind, TransitionDescriptor> map = [] {
        std::map<TransitionKind, TransitionDescriptor> out;
        for (const auto& d : all()) out.emplace(d.kind, d);
        return out;
    }();
    return map;
}

TransitionDescriptor TransitionDescriptor::of(TransitionKind kind) {
    const auto& map = byKind();
    auto it = map.find(kind);
    return it != map.end() ? it->second : TransitionDescriptor{kind, "Other", {}};
}

std::string_view transitionDisplayName(TransitionKind kind) {
    switch (kind) {
    case TransitionKind::crossDissolve: return "Cross Dissolve";
    case TransitionKind::dipToBlack: return "Dip to Black";
    case TransitionKind::dipToWhite: return "Dip to White";
    case TransitionKind::blurDissolve: return "Blur Dissolve";
    case TransitionKind::push: return "Push";
    case TransitionKind::linearWipe: return "Linear Wipe";
    case TransitionKind::whipPan: return "Whip Pan";
    case TransitionKind::crossZoom: return "Cross Zoom";
    }
    return "Cross Dissolve";
}

std::map<std::string, double> resolvedTransitionParameters(const Transition& transition) {
    std::map<std::string, double> values;
    for (const TransitionParamSpec& s : TransitionDescriptor::of(transition.kind).params) {
        auto it = transition.params.find(s.key);
        double v = it == transition.params.end() ? s.defaultValue : it->second;
        values[s.key] = std::min(std::max(v, s.lower), s.upper);
    }
    return values;
}

double transitionParamValue(const std::map<std::string, double>& params, const std::string& key) {
    auto it = params.find(key);
    return it == params.end() ? 0.0 : it->second;
}

int transitionDirectionIndex(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::clamp(std::round(value), 0.0, 3.0));
}

bool clipAcceptsTransition(const Clip& clip) {
    return clip.mediaType == MediaKind::video || clip.mediaType == MediaKind::image ||
           clip.mediaType == MediaKind::retiredAnimation;
}

} // namespace klavora::editor
