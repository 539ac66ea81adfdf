#pragma once

#include <string>

namespace klavora::editor {

// A metadata member the project opens without: its bytes, absent, or unreadable and left on disk.
struct OptionalMetadataRead {
    enum class Kind { loaded, absent, unreadable };
    Kind kind = Kind::absent;
    std::string name;
    std::string bytes;
};

}  // namespace klavora::editor
