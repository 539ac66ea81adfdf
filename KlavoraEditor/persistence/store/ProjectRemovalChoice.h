#pragma once

#include <string>
#include <string_view>

namespace klavora::editor {

// The two ways of removing a listed project.
enum class ProjectRemovalChoice { moveToTrash, removeFromList };

// "Move "<name>" to the Trash?" or "Remove "<name>" from the list?".
std::string confirmationTitle(std::string_view projectName, ProjectRemovalChoice choice);

}  // namespace klavora::editor
