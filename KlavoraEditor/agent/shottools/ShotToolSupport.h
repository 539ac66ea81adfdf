#pragma once
// What the shot and subject operations share: the reading of an identifier an agent sent.

#include <string>

namespace klavora::editor {

class EditorSession;

namespace ShotToolSupport {

// "@name" names an earlier recipe action, which these operations never have (refused); short forms
// expand to the full identifier.
std::string resolvedId(const EditorSession& session, const std::string& value);

}  // namespace ShotToolSupport
}  // namespace klavora::editor
