#pragma once

#include <string>

namespace klavora::editor {

// A file-name stem from a name: trimmed, with "/" and ":" made "-"; the fallback treated the same
// way when that is empty; "Untitled" when both are.
std::string deliveryFileStem(const std::string& name, const std::string& fallback);

}  // namespace klavora::editor
