#pragma once

#include <optional>
#include <string>

namespace klavora::editor {

// What a save writes. A missing optional member leaves that member unchanged.
struct PackageSnapshot {
    std::string timeline;  // document.json
    std::optional<std::string> manifest;       // library.json
    std::optional<std::string> generationLog;  // generation-log.json
    std::optional<std::string> thumbnail;      // poster.jpg
    bool removeThumbnail = false;
    std::optional<std::string> shotCatalog;    // shot-takes.json
};

}  // namespace klavora::editor
