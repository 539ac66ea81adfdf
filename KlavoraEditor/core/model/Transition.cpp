#include "KlavoraEditor/core/model/Transition.h"

#include "KlavoraEditor/core/model/JsonFields.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

using namespace jsonfields;

std::string_view transitionKindString(TransitionKind kind) {
    switch (kind) {
    case TransitionKind::crossDissolve: return "crossDissolve";
    case TransitionKind::dipToBlack: return "dipToBlack";
    case TransitionKind::dipToWhite: return "dipToWhite";
    case TransitionKind::blurDissolve: return "blurDissolve";
    case TransitionKind::push: return "push";
    case TransitionKind::linearWipe: return "linearWipe";
    case TransitionKind::whipPan: return "whipPan";
    case TransitionKind::crossZoom: return "crossZoom";
    }
    return "crossDissolve";
}

std::optional<TransitionKind> transitionKindFromString(std::string_view text) {
    return enumFromString(kAllTransitionKinds, transitionKindString, text);
}

double transitionProgressValue(int64_t frame, int64_t startFrame, TransitionKind kind, int64_t durationFrames) {
    double p = durationFrames <= 0
                   ? 1.0
                   : std::clamp(static_cast<double>(frame - startFrame) / static_cast<double>(durationFrames), 0.0, 1.0);
    switch (kind) {
    case TransitionKind::push:
    case TransitionKind::linearWipe:
    case TransitionKind::whipPan: return 1;
    case TransitionKind::crossDissolve:
    case TransitionKind::blurDissolve:
    case TransitionKind::crossZoom: return p;
    case TransitionKind::dipToBlack:
    case TransitionKind::dipToWhite: return std::clamp(2 * (p - 0.5), 0.0, 1.0);
    }
    return p;
}

void to_json(nlohmann::json& out, TransitionKind kind) { out = transitionKindString(kind); }

void from_json(const nlohmann::json& in, TransitionKind& kind) {
    kind = jsonfields::readEnum(in, kAllTransitionKinds, transitionKindString, "transition kind");
}

void to_json(nlohmann::json& out, const Transition& transition) {
    auto params = nlohmann::json::object();
    for (const auto& [name, value] : transition.params) params[name] = finite(value, "transition parameter");
    out = nlohmann::json{{"kind", transitionKindString(transition.kind)},
                         {"durationFrames", transition.durationFrames},
                         {"params", std::move(params)}};
}

void from_json(const nlohmann::json& in, Transition& transition) {
    const Json& obj = object(in);
    transition.kind = orDefault(obj, "kind", TransitionKind::crossDissolve,
                                [](const Json& v) { return v.get<TransitionKind>(); });
    transition.durationFrames = std::max<int64_t>(orDefault<int64_t>(obj, "durationFrames", 1, asInt), 1);
    transition.params.clear();
    inKey("params", [&] {
        const Json* params = find(obj, "params");
        if (params == nullptr || params->is_null()) return;
        for (const auto& [name, value] : object(*params).items()) {
            const double number = inKey(name, [&] { return asDouble(value); });
            if (std::isfinite(number)) transition.params[name] = number;
        }
    });
}

} // namespace klavora::editor
