#pragma once
// A clip id with a whole clip value: the unit of the before and after lists of clip edits.

#include "KlavoraEditor/core/model/Clip.h"

#include <string>

namespace klavora::editor {

struct ClipStateSnapshot {
    std::string id;
    Clip clip;

    bool operator==(const ClipStateSnapshot&) const = default;
};

} // namespace klavora::editor
