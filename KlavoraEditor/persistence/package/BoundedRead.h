#pragma once

#include <string>

namespace klavora::editor {

// A read within a byte limit: the bytes, too large, or unreadable (changed or failed).
struct BoundedRead {
    enum class Kind { data, tooLarge, unreadable };
    Kind kind = Kind::unreadable;
    std::string bytes;
};

}  // namespace klavora::editor
