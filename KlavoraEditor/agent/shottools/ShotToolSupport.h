#pragma once
// What the shot and subject operations share: their schema shape as a service operation, and the
// reading of an identifier an agent sent.

#include <nlohmann/json.hpp>

#include <string>

namespace klavora::editor {

class EditorSession;

namespace ShotToolSupport {

// {"operation": <name>, "parameters": <parameters>, "context": <the service context>}, closed.
nlohmann::json operationSchema(const std::string& operation, nlohmann::json parameters);

// "@name" names an earlier recipe action, which these operations never have (refused); short forms
// expand to the full identifier.
std::string resolvedId(const EditorSession& session, const std::string& value);

}  // namespace ShotToolSupport
}  // namespace klavora::editor
