#include "KlavoraEditor/persistence/store/ProjectIndexFile.h"

#include "KlavoraEditor/persistence/package/FreedesktopTrash.h"

namespace klavora::editor {

std::optional<std::filesystem::path> ProjectIndexFile::trashItem(const std::filesystem::path& url) {
    std::error_code error;
    if (!std::filesystem::exists(url, error)) return std::nullopt;
    return FreedesktopTrash::moveToTrash(url);
}

}  // namespace klavora::editor
