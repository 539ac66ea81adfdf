#pragma once

#include <filesystem>
#include <string>

namespace klavora::editor {

// A library item as far as the document carries it when the package moves.
struct LibraryAssetLocation {
    std::string id;
    std::filesystem::path url;
    std::string name;
    bool importPending = false;  // an import of the asset has not finished
};

}  // namespace klavora::editor
