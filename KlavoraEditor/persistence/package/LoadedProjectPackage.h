#pragma once

#include "KlavoraEditor/persistence/package/ProjectFormat.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace klavora::editor {

// What a package read returns. The metadata members stay JSON values here; their owners
// (the media library, the generation log, the shot notes) decode them further.
struct LoadedProjectPackage {
    ProjectFormat projectFile;
    std::optional<nlohmann::json> manifest;
    std::optional<nlohmann::json> generationLog;
    bool manifestUnreadable = false;
    bool generationLogUnreadable = false;
    std::optional<nlohmann::json> shotCatalog;
    bool shotCatalogUnreadable = false;
};

}  // namespace klavora::editor
