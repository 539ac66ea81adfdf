#include "KlavoraEditor/engine/composer/UncomposableTimeline.h"

namespace klavora::editor {

UncomposableTimeline::UncomposableTimeline(std::string reason)
    : std::runtime_error("The timeline is not valid: " + reason), reason_(std::move(reason)) {}

}  // namespace klavora::editor
