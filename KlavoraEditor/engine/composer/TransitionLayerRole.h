#pragma once
// The part a layer plays in a transition: the clip that enters, or the handle of the clip that leaves.

#include "KlavoraEditor/core/model/Transition.h"

namespace klavora::editor {

struct TransitionLayerRole {
    enum class Kind { incoming, outgoing };
    Kind kind = Kind::incoming;
    Transition transition;

    bool operator==(const TransitionLayerRole&) const = default;
};

}  // namespace klavora::editor
