#pragma once
// The project registry as the document reaches it: recording an opened package and re-pointing
// a moved one. The registry installs its functions; without them nothing is recorded.

#include <filesystem>
#include <functional>

namespace klavora::editor {

struct ProjectStoreHooks {
    std::function<void(const std::filesystem::path&)> recordOpened;
    std::function<void(const std::filesystem::path& previous, const std::filesystem::path& current)> relocate;

    static ProjectStoreHooks& shared();  // main thread only
};

}  // namespace klavora::editor
