#include "KlavoraEditor/persistence/store/ProjectRemovalChoice.h"

namespace klavora::editor {

std::string confirmationTitle(std::string_view projectName, ProjectRemovalChoice choice) {
    std::string name(projectName);
    if (choice == ProjectRemovalChoice::moveToTrash) return "Move \"" + name + "\" to the Trash?";
    return "Remove \"" + name + "\" from the list?";
}

}  // namespace klavora::editor
