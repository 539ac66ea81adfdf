#pragma once
// color_grade: sets the editable grade of video and image clips of the active timeline. Grade fields
// merge into each clip's grade (or into a neutral one with reset); a pasted whole grade (`color`)
// replaces it. Only "grade." effects are written; the rest of each clip's effects stay. One call is
// one undoable agent edit. A LUT path is copied into the editor's LUT library first.

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"

#include <filesystem>
#include <string>

namespace klavora::editor {

class AgentCommandRouter;
class EditorSession;

namespace AgentColorCommands {

// The stored path of a LUT: outside a recipe the file is imported into the LUT library under
// `applicationSupport`; a recipe only takes a file already there.
std::string resolveGradeLUTPath(const std::string& path, bool recipeMode, const EditorSession& session,
                                const std::filesystem::path& applicationSupport);

ToolReply colorGrade(EditorSession& session, const ToolArgs& arguments, AgentCommandRouter& router,
                     const std::filesystem::path& applicationSupport, bool recipeMode = false);

}  // namespace AgentColorCommands
}  // namespace klavora::editor
