#pragma once
// The transition kinds as the editor offers them: names, categories and the parameters each kind
// takes with their ranges, defaults and choices; the values a transition resolves to; which clips take
// transitions.

#include "KlavoraEditor/core/model/Clip.h"
#include "KlavoraEditor/core/model/Transition.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

struct TransitionParamChoice {
    double value = 0;
    std::string label;
};

struct TransitionParamSpec {
    std::string key;
    std::string label;
    double lower = 0;
    double upper = 1;
    double defaultValue = 0;
    std::string unit;
    std::vector<TransitionParamChoice> choices;

    // Left, Right, Up, Down with the values 0...3.
    static const std::vector<TransitionParamChoice>& directionChoices();
};

struct TransitionDescriptor {
    TransitionKind kind = TransitionKind::crossDissolve;
    std::string category;
    std::vector<TransitionParamSpec> params;

    static const std::vector<TransitionDescriptor>& all();
    static const std::map<TransitionKind, TransitionDescriptor>& byKind();
    static TransitionDescriptor of(TransitionKind kind);
};

std::string_view transitionDisplayName(TransitionKind kind);
// Every parameter of the kind: the stored value, else the default, within the range. Keys the kind
// does not name are left out.
std::map<std::string, double> resolvedTransitionParameters(const Transition& transition);
// The value under the key, 0 without it.
double transitionParamValue(const std::map<std::string, double>& params, const std::string& key);
// Rounded half away from zero, within 0 (left) ... 3 (down).
int transitionDirectionIndex(double value);
// Video, image and retired-animation clips carry, give and take transitions.
bool clipAcceptsTransition(const Clip& clip);

} // namespace klavora::editor
