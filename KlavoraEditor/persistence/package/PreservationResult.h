#pragma once

#include <string>

namespace klavora::editor {

// The outcome of copying an unreadable metadata member to a recovery copy.
struct PreservationResult {
    enum class Kind { nothingToPreserve, preserved, failed };
    Kind kind = Kind::nothingToPreserve;
    std::string recoveryName;
};

}  // namespace klavora::editor
