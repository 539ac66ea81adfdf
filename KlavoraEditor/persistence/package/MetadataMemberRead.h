#pragma once

#include <string>

namespace klavora::editor {

// One metadata member read with name fallback: the name that was used and its outcome.
struct MetadataMemberRead {
    enum class Kind { found, tooLarge, unreadable, absent };
    Kind kind = Kind::absent;
    std::string name;
    std::string bytes;
};

}  // namespace klavora::editor
