#pragma once

#include <string>

namespace klavora::editor {

// One member read: the name that was used and its outcome.
struct MemberRead {
    enum class Kind { data, missing, unreadable, tooLarge };
    Kind kind = Kind::missing;
    std::string name;
    std::string bytes;
};

}  // namespace klavora::editor
