#pragma once
// Code editors a workspace path can be opened in: a fixed list of supported editors, named by the
// identifiers the user interface uses, found on this system through their .desktop entries, and
// the user's own editor from $VISUAL or $EDITOR.

#include "src/host/dispatch/command.h"

#include <optional>
#include <string>
#include <vector>

namespace klavora::code_editors {

// The user's own editor ($VISUAL, else $EDITOR in a terminal).
inline constexpr std::string_view kUserEditor = "user.editor";

// The list's own text for an identifier; throws AppError "not a supported code editor: {}".
std::string allowlisted_bundle_id(const std::string& bundle_id);
// The identifiers of the supported editors installed here, in the list's order.
std::vector<std::string> installed_bundle_ids();
// Throws AppError "path must be absolute: {}" and "path does not exist: {}".
std::string validated_open_path(const std::string& path);
// "data:image/png;base64,..." of the editor's 64-pixel icon; throws AppError "the app is not installed".
std::string render_icon_data_url(const std::string& bundle_id);
// Opens the path in the editor; throws AppError "the app is not installed" and launch failures.
void run_open(const std::string& bundle_id, const std::string& path);

// The words of $VISUAL or $EDITOR, split at white space (no shell); empty when neither is set.
std::vector<std::string> user_editor_command();

void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::code_editors
