#pragma once
// Whether an installed font carries a name, as a family, PostScript or full name (case ignored).

#include <string>

namespace klavora::editor {

class FontAvailability {
public:
    static bool isInstalled(const std::string& fontName);
};

} // namespace klavora::editor
