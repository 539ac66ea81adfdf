#pragma once

#include <string>

namespace klavora::editor {

// A random (version 4) UUID in its 36-character upper-case text form.
std::string makeUuidString();

} // namespace klavora::editor
