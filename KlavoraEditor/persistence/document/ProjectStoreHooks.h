#pragma once
// The project registry as a document reaches it: recording a package saved under a new name and
// re-pointing a moved one. The program hands each document the registry's hooks when it makes it;
// a document without them records nothing.

#include <filesystem>
#include <functional>

namespace klavora::editor {

// Called on the main thread.
struct ProjectStoreHooks {
    std::function<void(const std::filesystem::path&)> recordOpened;
    std::function<void(const std::filesystem::path& previous, const std::filesystem::path& current)> relocate;
};

}  // namespace klavora::editor
