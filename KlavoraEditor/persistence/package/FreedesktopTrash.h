#pragma once
// Moves files and folders into the user's home Trash as the freedesktop.org Trash standard
// describes: the entry goes to $XDG_DATA_HOME/Trash/files/<name> and a matching
// info/<name>.trashinfo records where it came from and when.

#include <filesystem>

namespace klavora::editor {

class FreedesktopTrash {
public:
    // The home Trash folder; raises PackageError when there is no home.
    static std::filesystem::path homeTrash();
    // Returns the entry's place inside the Trash. Raises PackageError when the entry is missing,
    // lies on another file system than the home Trash, or cannot be moved; nothing is left behind.
    static std::filesystem::path moveToTrash(const std::filesystem::path& entry);
};

}  // namespace klavora::editor
