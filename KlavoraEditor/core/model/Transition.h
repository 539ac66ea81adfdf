#pragma once
// The transition on a clip's incoming edge.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::editor {

enum class TransitionKind { crossDissolve, dipToBlack, dipToWhite, blurDissolve, push, linearWipe, whipPan, crossZoom };

inline constexpr std::array<TransitionKind, 8> kAllTransitionKinds = {
    TransitionKind::crossDissolve, TransitionKind::dipToBlack, TransitionKind::dipToWhite, TransitionKind::blurDissolve,
    TransitionKind::push,          TransitionKind::linearWipe, TransitionKind::whipPan,    TransitionKind::crossZoom};

std::string_view transitionKindString(TransitionKind kind);
std::optional<TransitionKind> transitionKindFromString(std::string_view text);

struct Transition {
    TransitionKind kind = TransitionKind::crossDissolve;
    int64_t durationFrames = 0;
    std::map<std::string, double> params;

    bool operator==(const Transition&) const = default;
};

// The factor by which an entering clip's opacity is multiplied at `frame`.
double transitionProgressValue(int64_t frame, int64_t startFrame, TransitionKind kind, int64_t durationFrames);

void to_json(nlohmann::json& out, TransitionKind kind);
void from_json(const nlohmann::json& in, TransitionKind& kind);
void to_json(nlohmann::json& out, const Transition& transition);
void from_json(const nlohmann::json& in, Transition& transition);

} // namespace klavora::editor
